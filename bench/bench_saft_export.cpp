// Exports a generated D406 declaration of about N ledger lines (default 1,000,000) and prints
// the whole export's time (the ledger's preparation included) and memory, the time of
// PostgreSQL's COPY of the same work-table rows to /dev/null in the same run, their ratio, and
// the compatible checker's time on the file. The fill builds the chunked work rows; what that
// build costs the fill is printed on its own.
// Usage: bench_saft_export [lines] [--keep] [--rebuild]   (server from DECLARATII_PG* / the scripts' defaults;
// --keep leaves the database bench_saft_export_<lines> for the next run, which then reuses it, and
// the file in the temporary folder; --rebuild times a build of the work rows as the fill makes it)
#include "Connection.h"
#include "D406SaftSource.h"
#include "Query.h"
#include "XMLGenerator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cstdio>
#include <libpq-fe.h>
#include <sys/resource.h>

#include "BenchSupport.h"

using namespace bench;

namespace {

// Memory as the ledger is written (one sample every tenth of the chunks) and the time the
// ledger's lines take.
class MemoryProgress : public D406Progress
{
public:
    void ShowProgress(int, const QString &text, bool) override
    {
        if (text == QLatin1StringView("Start export XML"))
            whole.start();
        if (text == QLatin1StringView("Write General Ledger")) {
            beforeLedgerSecs = whole.elapsed() / 1000.0;
            ledger.start();
        }
        if (text == QLatin1StringView("Finished export XML"))
            afterLedgerSecs = whole.elapsed() / 1000.0 - beforeLedgerSecs - ledgerSecs;
        if (text.startsWith(QLatin1StringView("Chunk "))) {
            ledgerSecs = ledger.elapsed() / 1000.0;
            const QStringList parts = text.mid(6).split(u'/');
            const int i = parts.value(0).toInt(), n = parts.value(1).toInt();
            if (n > 0 && (i == 1 || i == n || (i * 10 / n) != ((i - 1) * 10 / n)))
                samples << QStringLiteral("%1/%2: %3 MB").arg(i).arg(n).arg(currentRssMb());
        }
    }
    void CloseProgress() override {}
    QStringList samples;
    QElapsedTimer whole, ledger;
    double ledgerSecs = 0, beforeLedgerSecs = 0, afterLedgerSecs = 0;
};

// Times the export proper; the server validation is timed on its own before it.
class BenchSource : public D406SaftSource
{
public:
    using D406SaftSource::D406SaftSource;
    void validateData() override {}
};

// Processor time of this process so far: what the export itself computes, apart from waiting.
double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

bool run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void exec(Connection &con, const QString &sql, int id406 = 1)
{
    Query q(con, sql);
    if (q.hasParam(QStringLiteral("Id406")))
        q.setParamValue(QStringLiteral("Id406"), id406);
    q.exec();
}

double copySeconds(const QString &db)
{
    const QByteArray conninfo = QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 password=%5")
                                    .arg(env("DECLARATII_PGHOST", "127.0.0.1"), env("DECLARATII_PGPORT", "55432"), db,
                                         env("DECLARATII_PGUSER", "declaratii"), env("DECLARATII_PGPASSWORD", "declaratii"))
                                    .toUtf8();
    PGconn *c = PQconnectdb(conninfo.constData());
    QElapsedTimer t;
    t.start();
    copyToNowhere(c, "copy (select * from saft.d406GL_XML where Id406 = 1"
                     " order by Chunk, IdJournalTransaction, IdJournalTransactionLine) to stdout");
    const double s = t.elapsed() / 1000.0;
    PQfinish(c);
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int lines = 1000000;
    bool keep = false, rebuild = false;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == QLatin1StringView("--keep"))
            keep = true;
        else if (a == QLatin1StringView("--rebuild"))
            rebuild = true;
        else
            lines = a.toInt();
    }
    const QString db = QStringLiteral("bench_saft_export_%1").arg(lines);
    const QString root = QStringLiteral(DECLARATII_SOURCE_DIR);
    QElapsedTimer t;

    Connection admin;
    admin.open(connectionString(QStringLiteral("postgres")));
    Query exists(admin, QStringLiteral("select 1 from pg_database where datname = :Name"));
    exists.setParamValue(QStringLiteral("Name"), db);
    exists.open();
    const bool reuse = !exists.eof();
    if (!reuse) {
        std::printf("generating %d ledger lines into %s ...\n", lines, qPrintable(db));
        std::fflush(stdout);
        t.start();
        if (!run(QStringLiteral("bash"), {root + QStringLiteral("/scripts/create-db.sh"), db})) {
            std::fprintf(stderr, "cannot create %s\n", qPrintable(db));
            return 1;
        }
        Connection con;
        con.open(connectionString(db));
        con.setCommandTimeout(0); // generating a million lines takes longer than a statement's default
        Query gen(con, QStringLiteral("call erp.spGenerateCompany(1, date '2024-03-01', 1, :Lines)"));
        gen.setParamValue(QStringLiteral("Lines"), lines);
        gen.exec();
        exec(con, QStringLiteral("insert into saft.d406 (Id406, DataStart, DataEnd, State) values (:Id406, '2024-03-01', '2024-03-31', 0)"));
        exec(con, QStringLiteral(
            "insert into saft.d406_Header (Id406, AuditFileVersion, AuditFileCountry, AuditFileRegion, AuditFileDateCreated,"
            " SoftwareCompanyName, SoftwareID, SoftwareVersion, DefaultCurrencyCode, TaxReportingJurisdiction, CompanyEntity,"
            " SelectionStartDate, SelectionEndDate, PeriodStart, PeriodStartYear, PeriodEnd, PeriodEndYear,"
            " TaxAccountingBasis, TaxEntity, SegmentIndex, TotalSegmentsInSequence, HeaderComment, OtherCriteria)"
            " values (:Id406, '1.0', 'RO', 'RO-B', '2024-04-10', 'SC VANTORA SOFT SRL', 'QIRCONT RAPORTARE', '1.0', 'RON',"
            " 'Romania', '', '2024-03-01', '2024-03-31', 3, 2024, 3, 2024, 'A', 'Company', '1', '1', 'L', '')"));
        exec(con, QStringLiteral("call saft.spD406_FillData_Header(:Id406)"));
        exec(con, QStringLiteral("call saft.spD406_FillData_Mappings(:Id406, '2024-03-01', '2024-03-31', 1)"));
        exec(con, QStringLiteral("call saft.spD406_FillData(:Id406, '2024-03-01', '2024-03-31', 1, 'bench')"));
        std::printf("generated and filled in %.1f s\n", t.elapsed() / 1000.0);
    }

    Connection con;
    con.open(connectionString(db));
    con.setCommandTimeout(0);
    Query count(con, QStringLiteral("select count(*) from saft.d406GL_JournalTransactionLine where Id406 = 1"));
    count.open();
    std::printf("ledger lines:            %lld\n", count.value(0).toLongLong());

    // The fill leaves the work rows built; a database of an earlier build may lack them. What a
    // build costs (the fill's share) is timed on its own.
    t.start();
    exec(con, rebuild ? QStringLiteral("select saft.fnD406_GLXMLBuild(:Id406)") : QStringLiteral("call saft.spD406_GLXMLEnsure(:Id406)"));
    const double buildSecs = t.elapsed() / 1000.0;

    BenchSource source(con, 1);
    t.start();
    D406SaftSource(con, 1).validateData();
    std::printf("server validation:       %.1f s (not part of the figures below)\n", t.elapsed() / 1000.0);

    const QString file = QDir::temp().filePath(QStringLiteral("bench_saft_export_%1.xml").arg(lines));
    MemoryProgress progress;
    const long rssBefore = currentRssMb();
    TXMLGenerator gen(source, progress);
    const double cpuBefore = cpuSeconds();
    t.start();
    gen.WriteFile(file);
    const double exportSecs = t.elapsed() / 1000.0;
    const double exportCpu = cpuSeconds() - cpuBefore;
    const long peak = peakRssMb();

    t.start();
    source.prepareLedger();
    const double prepareSecs = t.elapsed() / 1000.0;
    const double copySecs = copySeconds(db);

    std::printf("file:                    %s (%.0f MB)\n", qPrintable(file), QFileInfo(file).size() / 1048576.0);
    std::printf("work rows %s %.1f s (the fill's share; kept until the ledger changes)\n",
                rebuild ? "built in:      " : "were missing: ", buildSecs);
    std::printf("export:                  %.1f s (of which the preparation %.2f s; processor time of the program %.1f s)\n",
                exportSecs, prepareSecs, exportCpu);
    std::printf("COPY of the work rows:   %.1f s\n", copySecs);
    std::printf("ratio export / COPY:     %.2f (target <= 2, preparation included)\n", exportSecs / copySecs);
    std::printf("of which the ledger:     %.1f s, %.2f x COPY; before it (header, master files) %.1f s,"
                " after it (invoices, payments) %.1f s\n",
                progress.ledgerSecs, progress.ledgerSecs / copySecs, progress.beforeLedgerSecs, progress.afterLedgerSecs);
    std::printf("peak memory:             %ld MB (before the export %ld MB; target < 200 MB)\n", peak, rssBefore);
    std::printf("memory along the ledger: %s\n", qPrintable(progress.samples.join(QStringLiteral(", "))));

    const QString checker = QCoreApplication::applicationDirPath() + QStringLiteral("/../app/saftcheck");
    const QString schemas = env("DECLARATII_SAFT_SCHEMAS", DECLARATII_SHARED_SCHEMAS);
    t.start();
    run(checker, {QStringLiteral("-v"), QStringLiteral("D406"), file, QStringLiteral("--schemas"), schemas});
    const double checkSecs = t.elapsed() / 1000.0;
    QFile result(file + QStringLiteral(".err.txt"));
    QByteArray first;
    if (result.open(QIODevice::ReadOnly))
        first = result.readLine().trimmed();
    std::printf("checker:                 %.1f s, verdict \"%s\" (target < 2 x export = %.1f s)\n", checkSecs,
                first.left(200).constData(), 2 * exportSecs);

    if (!keep) {
        QFile::remove(file);
        QFile::remove(file + QStringLiteral(".err.txt"));
    }
    if (!keep && !reuse)
        admin.execute(QStringLiteral("drop database if exists \"%1\" with (force)").arg(db));
    return 0;
}
