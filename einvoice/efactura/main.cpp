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

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        out << "Utilizare: efactura <Request>   (textul conexiunii pe intrarea standard)" << Qt::endl;
        return Exchange::BadArguments;
    }
    std::string line;
    int ch;
    while ((ch = std::getchar()) != EOF && ch != '\n' && line.size() < 8192)
        line.push_back(char(ch));
    QString connection = QString::fromUtf8(line.data(), qsizetype(line.size())).trimmed();
    if (connection.size() >= 2 && connection.startsWith(u'"') && connection.endsWith(u'"'))
        connection = connection.mid(1, connection.size() - 2);
    std::fill(line.begin(), line.end(), '\0');
    if (connection.isEmpty()) {
        out << "Eroare: textul conexiunii lipseste de pe intrarea standard" << Qt::endl;
        return Exchange::BadArguments;
    }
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
