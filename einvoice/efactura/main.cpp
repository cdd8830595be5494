// efactura <Request>: performs one e-Factura request and records its outcome in the company
// database. The connection text ("User ID=...;Password=...;Initial Catalog=...;Data Source=...")
// is read from standard input, never from the arguments or the environment, so the password
// shows in no process list.
#include "Connection.h"
#include "Exchange.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <string>

// Handles the two information options first, so they work without a connection text, then reads
// that text, opens the database and lets Exchange do the request. The result of run() becomes the
// exit code.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList args = app.arguments();
    if (args.size() == 2 && args.at(1) == QLatin1String("--help")) {
        out << "Utilizare: efactura <Request>   (textul conexiunii pe intrarea standard)\n"
               "Face o cerere de schimb e-Factura (incarcare, stare, lista de mesaje, descarcare) pregatita\n"
               "de baza de date a firmei si inregistreaza rezultatul in ea. Textul conexiunii\n"
               "(\"User ID=...;Password=...;Initial Catalog=...;Data Source=...\") se citeste de pe intrarea\n"
               "standard, niciodata din argumente, ca parola sa nu apara in lista proceselor.\n"
               "Programul Declaratii il porneste singur; nu e nevoie sa fie rulat de mana.\n\n"
               "Optiuni:\n"
               "  --help      afiseaza acest text si iese\n"
               "  --version   afiseaza versiunea si iese\n\n"
               "Stari de iesire:\n"
               "  0  cererea a fost facuta si rezultatul inregistrat\n"
               "  1  cererea nu a reusit (rezultatul, cand se poate, e inregistrat in baza de date)\n"
               "  2  argumente gresite sau textul conexiunii lipseste"
            << Qt::endl;
        return Exchange::Recorded;
    }
    if (args.size() == 2 && args.at(1) == QLatin1String("--version")) {
        out << QStringLiteral("efactura (Declaratii) %1.%2.%3.%4")
                   .arg(DECLARATII_VERSION_MAJOR).arg(DECLARATII_VERSION_MINOR).arg(DECLARATII_VERSION_PATCH).arg(DECLARATII_VERSION_TWEAK)
            << Qt::endl;
        return Exchange::Recorded;
    }
    // A missing or surplus argument ends here, before standard input is read, so a wrong call
    // never waits for input.
    if (args.size() != 2) {
        out << "Utilizare: efactura <Request>   (textul conexiunii pe intrarea standard)" << Qt::endl;
        return Exchange::BadArguments;
    }
    std::string line;
    // An int, not a char, so that EOF stays distinct from each possible byte.
    int ch;
    // Reads one line of at most 8192 bytes; an end of input without a newline also ends it.
    while ((ch = std::getchar()) != EOF && ch != '\n' && line.size() < 8192)
        line.push_back(char(ch));
    QString connection = QString::fromUtf8(line.data(), qsizetype(line.size())).trimmed();
    // Accepts the text wrapped in double quotes. The length test keeps a lone quote, which both
    // starts and ends the text, from being taken for a pair.
    if (connection.size() >= 2 && connection.startsWith(u'"') && connection.endsWith(u'"'))
        connection = connection.mid(1, connection.size() - 2);
    // Overwrites the bytes read, which hold the password, as soon as they are converted.
    std::fill(line.begin(), line.end(), '\0');
    if (connection.isEmpty()) {
        out << "Eroare: textul conexiunii lipseste de pe intrarea standard" << Qt::endl;
        return Exchange::BadArguments;
    }
    // A failure to open the database or an exception from the request gives exit code 1, while 2
    // stays for a bad call.
    try {
        Connection db;
        db.open(connection);
        connection.fill(u' ');
        Exchange exchange(db, out);
        return exchange.run(args.at(1));
    } catch (const std::exception &e) {
        out << "Eroare: " << QString::fromUtf8(e.what()) << Qt::endl;
        return Exchange::Failed;
    }
}
