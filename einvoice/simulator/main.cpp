// efactura-simulator: the e-Factura service's API on 127.0.0.1, for tests, the demo and training.
#include "HttpListener.h"
#include "SimulatorService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

// Turns the command line into SimSettings, builds the service from them, then listens and runs the
// event loop. The settings must be complete before the service is constructed, as it takes them by
// value.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    QCoreApplication::setApplicationVersion(QStringLiteral("%1.%2.%3.%4").arg(DECLARATII_VERSION_MAJOR).arg(DECLARATII_VERSION_MINOR)
                                                .arg(DECLARATII_VERSION_PATCH).arg(DECLARATII_VERSION_TWEAK));
    p.setApplicationDescription("Simulator local al serviciului e-Factura: API-ul serviciului pe 127.0.0.1, pentru teste,\n"
                                "demonstratii si instruire. Scrie portul ales pe iesirea standard (\"port N\").\n\n"
                                "Stari de iesire:\n"
                                "  0  simulatorul s-a oprit normal\n"
                                "  1  optiuni gresite, sau portul nu poate fi ascultat");
    p.addHelpOption();
    p.addVersionOption();
    SimSettings s;
    // An option left out yields the default given here, which then overwrites the field in s.
    // Defaults built from s follow SimSettings; those written as literals, such as "2" for polls,
    // must be changed here as well as in the struct.
    const QList<QCommandLineOption> options = {
        {"port", "Portul (0: unul liber).", "port", "0"},
        {"schemas", "Folderul schemelor UBL 2.1 (maindoc/, common/).", "folder"},
        {"samples", "Folderul facturilor primite (XML).", "folder"},
        {"received", "Numarul de facturi primite din lista.", "n", "20"},
        {"token", "Tokenul de acces acceptat.", "text", s.token},
        {"refresh-token", "Tokenul de reinnoire acceptat.", "text", s.refreshToken},
        {"client-id", "Identificatorul clientului OAuth.", "text", s.clientId},
        {"client-secret-file", "Fisierul cu secretul clientului OAuth.", "file"},
        {"polls", "Raspunsuri \"in prelucrare\" inainte de rezultat.", "n", "2"},
        {"status-limit", "Interogari de stare pe index si zi.", "n", "100"},
        {"download-limit", "Descarcari pe id si zi.", "n", "10"},
        {"list-limit", "Liste de mesaje pe zi.", "n", "1500"},
        {"token-lifetime", "Durata unui token nou, in secunde.", "s", QString::number(s.tokenLifetimeSeconds)},
        {"page-size", "Mesaje intr-o lista (serviciul: 500); peste ele se cere lista cu paginatie.", "n", "500"},
        {"rules", "Folderul UBL al efactcheck: regulile CIUS-RO se verifica la incarcare (raspuns \"nok\" cu erorile).", "folder"},
        {"executare-cif", "CIF din registrul executarilor silite (se poate repeta).", "cif"},
        {"fault", "Defect pentru primele apeluri: 500, hang, garbage, limit (HTTP 204) inainte de inregistrare; lost, "
                  "500-after dupa; bomb, xxe la descarcari; mislabelled la PDF.", "kind"},
        {"fault-count", "Numarul de apeluri cu defect.", "n", "1"},
    };
    p.addOptions(options);
    // Ends the process itself after help or version with status 0, and on an unknown option with
    // status 1, so the code below sees only parsed options.
    p.process(app);
    s.schemaDir = p.value("schemas");
    s.samplesDir = p.value("samples");
    s.receivedCount = p.value("received").toInt();
    s.token = p.value("token");
    s.refreshToken = p.value("refresh-token");
    s.clientId = p.value("client-id");
    // The secret comes from a file, which keeps it off the command line. Trimming drops the
    // newline that editors leave at the end; without the option the default stays.
    if (p.isSet("client-secret-file")) {
        QFile f(p.value("client-secret-file"));
        if (f.open(QIODevice::ReadOnly))
            s.clientSecret = QString::fromUtf8(f.readAll()).trimmed();
    }
    s.pollsInProgress = p.value("polls").toInt();
    s.statusLimit = p.value("status-limit").toInt();
    s.downloadLimit = p.value("download-limit").toInt();
    s.listLimit = p.value("list-limit").toInt();
    s.tokenLifetimeSeconds = p.value("token-lifetime").toInt();
    // toInt gives 0 for text that is not a number, so "0", "-5" and "abc" all become a page of 1
    // message.
    s.pageSize = qMax(1, p.value("page-size").toInt());
    s.rulesDir = p.value("rules");
    s.executareCifs = p.values("executare-cif");
    // Notices go to stderr because stdout carries the address and port for whoever started the
    // program.
    if (s.schemaDir.isEmpty())
        QTextStream(stderr) << "Fara --schemas: facturile incarcate nu sunt verificate cu schema UBL 2.1\n";
    SimulatorService service(s);
    // Set before listening starts, so that the very first call can already meet the fault;
    // fault-count has no effect without fault.
    if (p.isSet("fault"))
        service.injectFault(p.value("fault"), p.value("fault-count").toInt());
    HttpListener listener(service);
    // Port 0 lets the system choose a free one, so the number printed below is read back from the
    // listener, not from the option.
    if (!listener.listen(quint16(p.value("port").toUInt()))) {
        QTextStream(stderr) << "Simulatorul nu poate asculta: " << listener.errorString() << "\n";
        return 1;
    }
    // Printed only once listening has succeeded: a program that waits for the "port N" line can
    // connect as soon as it reads it.
    QTextStream out(stdout);
    out << "Simulator e-Factura pe http://127.0.0.1:" << listener.port() << "/\n" << "port " << listener.port() << "\n";
    // exec blocks until the application quits, and unflushed text would stay in the stream's
    // buffer all that time.
    out.flush();
    return app.exec();
}
