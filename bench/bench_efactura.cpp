// e-Factura against the simulator on loopback: sends 300 invoices and reads their status with
// the exchange program (time per invoice, p50 and p95), the answer of the one in the middle lost
// after the service registered it (found in the message list, never sent twice), generates the XML of a 50-line invoice
// on the server, stores a 500-entry message list; then the window's business object opens a list
// of 10,000 issued invoices (each with its stored XML and answer) and downloads 100 received
// invoices with progress. Prints each figure with its target.
// Usage: bench_efactura [invoices]   (server from DECLARATII_PG* / the scripts' defaults; the
// database bench_efactura is made afresh from the template DECLARATII_TEMPLATE_DB)
#include "BOeInvoice.h"
#include "Connection.h"
#include "ServiceClient.h"
#include "MessageDialog.h"
#include "Query.h"
#include "Session.h"
#include "Util.h"

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <algorithm>
#include <cstdio>

using namespace bench;

namespace {

// run() drops the database of this name and makes it again each time, so it must not name one
// whose data is to be kept.
const QString Db = QStringLiteral("bench_efactura");

// Nearest rank on a sorted copy, the caller's order being kept: for 300 values and p = 0.95 the
// index is 284.05 + 0.5, cut to 284. With p = 1 it gives the maximum, and an empty list gives 0.
double percentile(QList<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(std::min<qsizetype>(v.size() - 1, qsizetype(p * (v.size() - 1) + 0.5)));
}

// First column of the first row, or an empty string without rows, which toInt() in the callers
// turns into 0. The text is run as it stands, without parameters, and some callers use it just to
// run a statement.
QString value(Connection &c, const QString &sql)
{
    Query q(c, sql);
    q.open();
    return q.eof() ? QString() : q.value(0).toString();
}

// One run of the exchange program; answers milliseconds, or -1 when it failed.
double exchange(const QString &request, const QByteArray &conn)
{
    // Started before the process, so the figure includes the program's start and end as well as
    // its work with the database and the service.
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(QStringLiteral(EFACTURA_PROGRAM), {request});
    p.waitForStarted();
    // The connection text goes in through standard input. Closing the channel afterwards gives the
    // program an end of input, without which a reader waiting for one would hang.
    p.write(conn);
    p.closeWriteChannel();
    p.waitForFinished(120000);
    return p.exitCode() == 0 ? t.nsecsElapsed() / 1e6 : -1;
}

// A test control of the simulator whose API address is api.
HttpAnswer simControl(const QString &api, const QString &path, bool post)
{
    ServiceClient c(5);
    // The controls live beside the API on the same port: the part /prod/FCTEL/rest/ becomes /sim/,
    // so the path "uploads?id=BENCH-7" is asked at /sim/uploads. The replacement depends on the
    // address ending that startSimulator builds.
    const QString url = QString(api).replace(QStringLiteral("/prod/FCTEL/rest/"), QStringLiteral("/sim/")) + path;
    return post ? c.post(url, QByteArray(), "text/plain") : c.get(url);
}

// Starts the simulator; answers its API address.
QString startSimulator(QProcess &sim, const QStringList &args)
{
    // The caller's arguments follow the common ones. The caller also owns the QProcess and must
    // keep it alive while the address is in use, since its destructor kills the simulator.
    sim.start(QStringLiteral(EFACTURA_SIMULATOR),
              QStringList{"--schemas", DECLARATII_UBL_SCHEMAS, "--samples", DECLARATII_EFACT_SAMPLES, "--polls", "0",
                          "--download-limit", "100000", "--status-limit", "100000"} + args);
    sim.waitForStarted();
    QByteArray out;
    // Output can arrive in pieces, so it is gathered until the port line shows. Ten seconds of
    // silence, or the end of the process, also end the loop.
    while (!out.contains("\nport ") && sim.waitForReadyRead(10000))
        out += sim.readAllStandardOutput();
    // The 6 is the length of "\nport " with its line break; trimmed() then drops the break after
    // the number.
    const QString port = QString::fromUtf8(out.mid(out.indexOf("\nport ") + 6)).trimmed();
    return QStringLiteral("http://127.0.0.1:%1/prod/FCTEL/rest/").arg(port);
}

// Times come in milliseconds and the target in seconds for the whole list. 300 calls of 100 ms
// make 30 s, which against a target of 45 s gives a ratio of 0.67; up to 1 the target is met.
void report(const char *what, const QList<double> &ms, double targetTotalS)
{
    double total = 0;
    for (double m : ms)
        total += m;
    std::printf("%-34s %4lld: total %7.2f s (tinta %5.1f s, raport %.2f), p50 %6.1f ms, p95 %6.1f ms\n", what,
                static_cast<long long>(ms.size()), total / 1000, targetTotalS, total / 1000 / targetTotalS,
                percentile(ms, 0.5), percentile(ms, 0.95));
}

// The window's business object over 10,000 issued invoices: the list must not read the stored
// XML, answers or messages, whatever their size.
void benchInvoiceList(Connection &owner, Connection &c)
{
    // Invoices already there count towards the 10,000: with 310 present, 9,690 are added. With
    // 10,000 or more, the series from 1 to 0 is empty and nothing is inserted.
    const int have = value(c, "select count(*) from _eFact_Invoice").toInt();
    // The copies take their fields from a demo invoice and their XML from {B1}, so run() must have
    // made that one first; without either, the join yields no rows. The made-up answer is 1,000
    // md5 values, 16,000 bytes that compress badly. It goes to g % 4 below 2, the rows that later
    // become ok or nok. Keep the space after the modulo sign: arg() would read %36 as a place
    // marker.
    owner.execute(QStringLiteral(
        "insert into _eFact_Invoice (IdDocument, NumarFactura, DataFactura, DataScadenta, CodFactura, Valuta, AdresaVanzator, "
        "LocalitateVanzator, CodJudetVanzator, CodTaraVanzator, NumeVanzator, EmailVanzator, ContactVanzator, TelefonVanzator, "
        "CodFiscalVanzator, AdresaCumparator, LocalitateCumparator, CodJudetCumparator, CodTaraCumparator, NumeCumparator, "
        "CodFiscalCumparator, ExecutionStatus, IndexIncarcare, IndexDescarcare, DataResponse, Valoare, Note, Invoice, "
        "LastMessage, Response) "
        "select '{M' || g || '}', 'M/2024/' || g, s.DataFactura - (g % 365) * interval '1 day', s.DataScadenta, s.CodFactura, "
        "s.Valuta, s.AdresaVanzator, s.LocalitateVanzator, s.CodJudetVanzator, s.CodTaraVanzator, s.NumeVanzator, "
        "s.EmailVanzator, s.ContactVanzator, s.TelefonVanzator, s.CodFiscalVanzator, s.AdresaCumparator || ' ' || g, "
        "s.LocalitateCumparator, s.CodJudetCumparator, s.CodTaraCumparator, s.NumeCumparator || ' ' || (g % 700), "
        "s.CodFiscalCumparator, null, '5001' || g, "
        "case when g % 4 < 2 then '3001' || g end, case when g % 4 < 2 then s.DataFactura end, 100 + g % 997, "
        "'Nota ' || g, x.Invoice, repeat('Mesaj ', 200) || g, case when g % 4 < 2 then r.zip end "
        "from _eFact_Invoice s, (select Invoice from _eFact_Invoice where IdDocument = '{B1}') x, "
        "(select decode(string_agg(md5(i::text), ''), 'hex') as zip from generate_series(1, 1000) i) r, "
        "generate_series(1, %1) g where s.IdDocument = '{EF000001-0000-4000-8000-000000000008}';"
        "insert into _eFact_InvoiceDetail (IdDocument, IdDetail, Produs, CodUM, Cantitate, PretNet, CotaTVA, CatTVA, "
        "ValoareNeta, ValoareBruta) select '{M' || g || '}', '{M' || g || '-' || l || '}', 'Produs ' || l, 'H87', l, 10.5, 19, "
        "'S', l * 10.5, round(l * 10.5 * 1.19, 2) from generate_series(1, %1) g, generate_series(1, 2) l;"
        // The states once the lines are in: a sent invoice takes no new line.
        "update _eFact_Invoice i set ExecutionStatus = (array['ok', 'nok', '0', null])[1 + g % 4] "
        "from generate_series(1, %1) g where i.IdDocument = '{M' || g || '}';"
        "analyze _eFact_Invoice; analyze _eFact_InvoiceDetail")
                      .arg(std::max(0, 10000 - have)));
    // Each length has its own coalesce, since one null column would otherwise make the whole row's
    // sum null and drop its other sizes from the total.
    const QString heavy = value(c, "select pg_size_pretty(sum(coalesce(octet_length(Invoice), 0) + coalesce(octet_length(LastMessage), 0) "
                                   "+ coalesce(octet_length(Response), 0))) from _eFact_Invoice");

    QList<double> create, reopen;
    int rows = 0;
    QStringList read;
    // A new object in each of five rounds times the creation five times. The median is then the
    // third value, which one slow first round does not move, and the maximum still shows that
    // round.
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        // Opened on the administrator's connection, as the program's user would, while the rows
        // were inserted through the owner's.
        auto bo = TFBO::Create<TFBOeInvoice>(&c);
        create << t.nsecsElapsed() / 1e6;
        t.restart();
        bo->RefreshCurrentInvoice();
        reopen << t.nsecsElapsed() / 1e6;
        rows = bo->Master.RecordCount();
        // A heavy column that the list fetched would be found among the fields of Master. The
        // names add up over the rounds, so one such column is printed five times.
        for (const char *blob : {"Invoice", "Response", "LastMessage"})
            if (bo->Master.FindField(QLatin1String(blob)))
                read << QLatin1String(blob);
    }
    std::printf("Lista facturilor emise: %d facturi (XML, mesaje si raspunsuri stocate: %s); coloane grele citite de lista: %s\n",
                rows, qPrintable(heavy), read.isEmpty() ? "niciuna" : qPrintable(read.join(QStringLiteral(", "))));
    std::printf("  obiectul ferestrei creat si deschis  p50 %6.1f ms, max %6.1f ms (tinta 1000 ms, raport %.2f)\n",
                percentile(create, 0.5), percentile(create, 1), percentile(create, 0.5) / 1000);
    std::printf("  lista recitita (RefreshCurrentInvoice) p50 %6.1f ms, max %6.1f ms (tinta 1000 ms, raport %.2f)\n",
                percentile(reopen, 0.5), percentile(reopen, 1), percentile(reopen, 0.5) / 1000);
}

// 100 received invoices listed and downloaded through the business object, with progress.
bool benchReceived(Connection &owner, Connection &c)
{
    QProcess sim;
    // The list still holds the 500 entries of an earlier simulator, already stopped, so it is
    // emptied. Both addresses move to the new simulator, which is running by the time the
    // statement is sent, as its address is part of the text.
    owner.execute(QStringLiteral("delete from _eFact_In_List; select _eFact_SetConf('ApiUrl', '%1'), _eFact_SetConf('PdfUrl', '%1')")
                      .arg(startSimulator(sim, {"--received", "100"})));
    auto bo = TFBO::Create<TFBOeInvoice>(&c);
    QElapsedTimer t;
    t.start();
    bo->DownloadMessageList(60);
    const double listMs = t.nsecsElapsed() / 1e6;
    // The same 60 days as the download above, so that the filter does not hide entries just
    // listed.
    bo->FilterReceived(QDate::currentDate().addDays(-60), QDate::currentDate());
    const int listed = bo->qFacturiPrimite.RecordCount();
    QList<int> steps;
    t.restart();
    // The callback keeps the percentages in order of arrival. The last but one is printed too, to
    // show how far progress had come before the final step; -1 stands for a missing step.
    bo->DownloadAllReceived([&steps](int p) { steps << p; });
    const double ms = t.nsecsElapsed() / 1e6;
    // Counted in the table, not taken from the object: an invoice counts when its Partener is
    // filled in, so a row without one is not taken as downloaded.
    const int downloaded = value(c, "select count(*) from _eFact_In_Invoice where coalesce(Partener, '') <> ''").toInt();
    std::printf("Facturi primite: lista de %d in %.1f ms; %d descarcate in %.2f s (tinta 20 s, raport %.2f), %.1f ms pe factura; "
                "progres: %lld pasi, ultimul inainte de sfarsit %d%%, la sfarsit %d%%\n",
                listed, listMs, downloaded, ms / 1000, ms / 1000 / 20, ms / std::max(1, listed),
                static_cast<long long>(steps.size()), steps.size() > 1 ? steps.at(steps.size() - 2) : -1,
                steps.isEmpty() ? -1 : steps.last());
    sim.kill();
    sim.waitForFinished();
    // The counts decide the result; a slow download still passes.
    return listed == 100 && downloaded == 100;
}

} // namespace

int run(int n);

int main(int argc, char **argv)
{
    CacheLocalTimeZone();   // as the program does
    QCoreApplication app(argc, argv);
    try {
        // atoi gives 0 for text that is not a number and max raises it to 1, so there is at least
        // the invoice {B1}, on which later steps depend.
        return run(argc > 1 ? std::max(1, atoi(argv[1])) : 300);   // the simulators stop with their QProcess
    } catch (const std::exception &e) {
        std::fprintf(stderr, "Eroare: %s\n", e.what());
        return 1;
    }
}

int run(int n)
{
    {
        Connection admin;
        // A database cannot be dropped from within, so this goes through postgres. The force
        // option ends sessions left from an earlier run, which would otherwise block the drop.
        admin.open(connectionString(QStringLiteral("postgres")));
        admin.execute(QStringLiteral("drop database if exists %1 with (force)").arg(Db));
        admin.execute(QStringLiteral("create database %1 template %2 owner declaratii_owner")
                          .arg(Db, env("DECLARATII_TEMPLATE_DB", "declaratii_template")));
    }
    Connection owner;
    owner.open(connectionString(Db));
    // From here the statements on this connection run with the rights of the database's owner; the
    // connection c below logs in as administrator.
    owner.execute(QStringLiteral("set role declaratii_owner"));
    QFile demo(QStringLiteral(DECLARATII_SOURCE_DIR "/server/demo/350_efact_demo.sql"));
    demo.open(QIODevice::ReadOnly);
    // Loaded before anything else because the inserts below copy invoices of this script. An
    // insert that does not find its source invoice adds no rows and raises no error.
    owner.execute(QString::fromUtf8(demo.readAll()));

    QProcess sim;
    const QString api = startSimulator(sim, {"--received", "0"});
    // A lost answer waits for the time-out: a short one, as the figure is the exchange's.
    owner.execute(QStringLiteral("select _eFact_SetConf('ApiUrl', '%1'), _eFact_SetConf('PdfUrl', '%1'), "
                                 "_eFact_SetConf('Timeout', '3')").arg(api));

    // n copies of a demo invoice, two lines each, with their XML.
    owner.execute(QStringLiteral(
        "insert into _eFact_Invoice (IdDocument, NumarFactura, DataFactura, DataScadenta, CodFactura, Valuta, AdresaVanzator, "
        "LocalitateVanzator, CodJudetVanzator, CodTaraVanzator, NumeVanzator, CodFiscalVanzator, AdresaCumparator, "
        "LocalitateCumparator, CodJudetCumparator, CodTaraCumparator, NumeCumparator, CodFiscalCumparator) "
        "select '{B' || g || '}', 'BENCH-' || g, DataFactura, DataScadenta, CodFactura, Valuta, AdresaVanzator, "
        "LocalitateVanzator, CodJudetVanzator, CodTaraVanzator, NumeVanzator, CodFiscalVanzator, AdresaCumparator, "
        "LocalitateCumparator, CodJudetCumparator, CodTaraCumparator, NumeCumparator, CodFiscalCumparator "
        "from _eFact_Invoice, generate_series(1, %1) g where IdDocument = '{EF000001-0000-4000-8000-000000000008}';"
        "insert into _eFact_InvoiceDetail (IdDocument, IdDetail, Produs, CodUM, Cantitate, PretNet, CotaTVA, CatTVA, "
        "ValoareNeta, ValoareBruta) select '{B' || g || '}', '{B' || g || '-' || l || '}', 'Produs ' || l, 'H87', l, 10.5, 19, "
        "'S', l * 10.5, round(l * 10.5 * 1.19, 2) from generate_series(1, %1) g, generate_series(1, 2) l;"
        "select count(*) from generate_series(1, %1) g, lateral _eFact_GenereazaXML('{B' || g || '}') x").arg(n));

    Connection c;
    c.open(QStringLiteral("Data Source=%1:%2;Initial Catalog=%3;User ID=administrator;Password=%4")
               .arg(env("DECLARATII_PGHOST", "127.0.0.1"), env("DECLARATII_PGPORT", "55432"), Db,
                    QStringLiteral("admin")));
    // Same server, database and login as c, in the quoted one-line form handed to the exchange
    // program, so that c reads what the program writes.
    const QByteArray conn = QStringLiteral("\"User ID=administrator;Password=%1;Initial Catalog=%2;Data Source=%3:%4\"\n")
                                .arg(QStringLiteral("admin"), Db,
                                     env("DECLARATII_PGHOST", "127.0.0.1"), env("DECLARATII_PGPORT", "55432")).toUtf8();
    QList<double> sends, reads;
    int failures = 0;
    // The middle one, rounded up: 150 of 300, and 1 when there is a single invoice, so it lies
    // within the loop for any n.
    const int lost = (n + 1) / 2;
    double lostMs = 0;
    for (int g = 1; g <= n; ++g) {
        // Asked for just before the invoice it is meant for, and for one fault, so the next upload
        // meets it and the others do not.
        if (g == lost)
            simControl(api, QStringLiteral("fault?mode=lost&count=1"), true);
        // The request is read before exchange() starts its clock, so that query is not part of the
        // time.
        const double ms = exchange(value(c, QStringLiteral("select Request from _eFact_getInvoiceRequest('{B%1}')").arg(g)), conn);
        // Kept out of the list because its time includes the wait for the time-out, which would
        // distort the total and p95. Its failure is judged further down.
        if (g == lost)
            lostMs = ms;
        else
            ms < 0 ? ++failures : (sends << ms, 0);
    }
    for (int g = 1; g <= n; ++g) {
        const double ms = exchange(value(c, QStringLiteral("select Request from _eFact_getStatusRequest('{B%1}')").arg(g)), conn);
        // The comma expression gives both branches the type int, as the conditional operator
        // needs; its 0 is not used.
        ms < 0 ? ++failures : (reads << ms, 0);
    }
    const int ok = value(c, "select count(*) from _eFact_Invoice where IdDocument like '{B%' and ExecutionStatus = 'ok' "
                            "and Response is not null").toInt();
    // The targets are set per 200 invoices and scaled with n: 300 invoices get 45 s for sending
    // and 30 s for the status.
    report("Trimitere (efactura upload)", sends, 30.0 * n / 200);
    report("Stare + raspuns (efactura status)", reads, 20.0 * n / 200);
    std::fflush(stdout);
    std::printf("Facturi cu stare ok si raspuns stocat: %d din %d; esecuri: %d\n", ok, n, failures);
    int twice = 0;
    // Asks the simulator how many times it took each invoice number. Any count but 1 is added, so
    // an invoice that never arrived counts here as well as one sent twice, and so does an answer
    // without a count.
    for (int g = 1; g <= n; ++g)
        twice += QJsonDocument::fromJson(simControl(api, QStringLiteral("uploads?id=BENCH-%1").arg(g), false).body)
                     .object().value(QLatin1String("count")).toInt() != 1;
    std::printf("Raspuns pierdut dupa inregistrare (factura %d): gasita in lista de mesaje in %.1f ms (cu asteptarea de 3 s), "
                "stare %s; facturi primite de serviciu de alt numar de ori decat o data: %d\n",
                lost, lostMs, qPrintable(value(c, QStringLiteral("select ExecutionStatus from _eFact_Invoice where IdDocument = '{B%1}'").arg(lost))),
                twice);
    // Both checks together add one failure at most, enough to change the exit code.
    if (lostMs < 0 || twice)
        ++failures;

    // A 50-line invoice.
    owner.execute(QStringLiteral(
        "insert into _eFact_Invoice (IdDocument, NumarFactura, DataFactura, CodFactura, Valuta, AdresaVanzator, LocalitateVanzator, "
        "CodJudetVanzator, CodTaraVanzator, NumeVanzator, CodFiscalVanzator, AdresaCumparator, LocalitateCumparator, "
        "CodJudetCumparator, CodTaraCumparator, NumeCumparator, CodFiscalCumparator) select '{L50}', 'L50', DataFactura, "
        "CodFactura, Valuta, AdresaVanzator, LocalitateVanzator, CodJudetVanzator, CodTaraVanzator, NumeVanzator, "
        "CodFiscalVanzator, AdresaCumparator, LocalitateCumparator, CodJudetCumparator, CodTaraCumparator, NumeCumparator, "
        "CodFiscalCumparator from _eFact_Invoice where IdDocument = '{EF000001-0000-4000-8000-000000000001}';"
        "insert into _eFact_InvoiceDetail (IdDocument, IdDetail, Produs, CodCPV, CodNC, CodUM, Cantitate, PretNet, CotaTVA, "
        "CatTVA, ValoareNeta, ValoareBruta, IdProdus) select '{L50}', '{L50-' || l || '}', 'Produs & <linie> ' || l, "
        "'30192000-1', '48025620', 'H87', l, 3.33, (array[19, 9, 5, 0])[1 + l % 4], case when l % 4 = 3 then 'E' else 'S' end, "
        "l * 3.33, round(l * 3.33 * 1.19, 2), 'P' || l from generate_series(1, 50) l"));
    QList<double> xml;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer t;
        t.start();
        // Asking for the length makes the server build the whole XML but send back one number, so
        // the time is nearly all generation.
        value(c, "select length(xml) from _eFact_GenereazaXML('{L50}')");
        xml << t.nsecsElapsed() / 1e6;
    }
    std::printf("XML factura cu 50 de linii         p50 %6.1f ms, p95 %6.1f ms (tinta 50 ms, raport %.2f)\n",
                percentile(xml, 0.5), percentile(xml, 0.95), percentile(xml, 0.5) / 50);

    // The list of 500 received invoices, from a simulator without uploads (the service refuses more than 500).
    QProcess listSim;
    // Moves the API address away from the first simulator, so it must come after the sends and
    // status reads. The upload counts above go straight to api and do not use this setting.
    owner.execute(QStringLiteral("select _eFact_SetConf('ApiUrl', '%1')").arg(startSimulator(listSim, {"--received", "500"})));
    QElapsedTimer t;
    t.start();
    value(c, "call _eFact_getLastMessages_ANAF(60)");
    const double listMs = t.nsecsElapsed() / 1e6;
    std::printf("Lista de mesaje (%s intrari stocate): %.1f ms\n",
                qPrintable(value(c, "select count(*) from _eFact_In_List where Id like '41%'")), listMs);
    // Both can stop here, as benchReceived starts a simulator of its own and sets the addresses to
    // it.
    for (QProcess *p : {&sim, &listSim}) {
        p->kill();
        p->waitForFinished();
    }
    std::fflush(stdout);

    // The window's business object, on the program's connection; every question answered Yes.
    Session::instance().setConnection(&c);
    Session::instance().idPersoana = 1;
    // There are no windows under QCoreApplication, so questions asked through the message dialog
    // are answered here without a user.
    SetMessageDialogHandler([](const QString &, MsgDlgType, int, int) { return int(MrResult::Yes); });
    // Runs after the sends because it copies the XML of {B1} and fills up to 10,000 from the
    // invoices already made.
    benchInvoiceList(owner, c);
    std::fflush(stdout);
    const bool received = benchReceived(owner, c);
    // Failed exchanges, the lost-answer check and the two received counts decide the exit code;
    // the time targets are printed and do not affect it.
    return failures == 0 && received ? 0 : 1;
}
