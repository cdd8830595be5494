// Measures a month of about N generated ledger lines (default 1,000,000) as a user meets it: on a
// new database, the first fill ("Readuce toate datele") and the first export right after it,
// then the same export again, a second declaration's fill in the now analysed database, and the
// compatible checker on the file. Each export is printed with the time of PostgreSQL's COPY of
// the same work rows to /dev/null and their ratio, beside the program's memory. The fill and the
// exports run as a person's role; only the database's creation runs as the administrator.
// Nothing is asked on a terminal: the company administrator's password, when not given in
// the demo users' (the database is made with them), so nothing is asked on a terminal.
// Usage: bench_saft_export [lines] [--keep] [--rebuild] [--once]   (server from DECLARATII_PG* /
// the scripts' defaults; --keep leaves the database bench_saft_export_<lines> and the file for a
// next run, which then measures that kept database instead of a new one; --rebuild times a build
// of the export's work rows as the fill makes it; --once measures only the first fill and the
// first export, for the largest books, where each repeat takes long)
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
#include <QProcessEnvironment>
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
        if (text == QLatin1StringView("Saving XML file"))
            savingFrom = whole.elapsed() / 1000.0;
        if (text == QLatin1StringView("Finished export XML")) {
            savingSecs = whole.elapsed() / 1000.0 - savingFrom;
            afterLedgerSecs = savingFrom - beforeLedgerSecs - ledgerSecs;
        }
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
    double ledgerSecs = 0, beforeLedgerSecs = 0, afterLedgerSecs = 0, savingFrom = 0, savingSecs = 0;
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

bool run(const QString &program, const QStringList &args, const QProcessEnvironment &environment = {})
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (!environment.isEmpty())
        p.setProcessEnvironment(environment);
    p.start(program, args);
    p.closeWriteChannel();   // a question on standard input gets an end of file, never a wait
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void exec(Connection &con, const QString &sql, int id406 = 1)
{
    Query q(con, sql);
    if (q.hasParam(QStringLiteral("Id406")))
        q.setParamValue(QStringLiteral("Id406"), id406);
    q.exec();
}

double copySeconds(const QString &db, int id406)
{
    PGconn *c = PQconnectdb(personConnInfo(db).constData());
    QElapsedTimer t;
    t.start();
    copyToNowhere(c, QStringLiteral("copy (select * from saft.d406GL_XML where Id406 = %1"
                                    " order by Chunk, IdJournalTransaction, IdJournalTransactionLine) to stdout")
                         .arg(id406).toUtf8().constData());
    const double s = t.elapsed() / 1000.0;
    PQfinish(c);
    return s;
}

// A new declaration of March 2024 with its header and mappings, as the window makes one.
void newDeclaration(Connection &con, int id406)
{
    exec(con, QStringLiteral("insert into saft.d406 (Id406, DataStart, DataEnd, State) values (:Id406, '2024-03-01', '2024-03-31', 0)"),
         id406);
    exec(con, QStringLiteral("call saft.spD406_FillData_Header(:Id406)"), id406);
    exec(con, QStringLiteral("call saft.spD406_FillData_Mappings(:Id406, '2024-03-01', '2024-03-31', 1)"), id406);
}

// "Readuce toate datele": answers the seconds and prints the fill's log with its times.
double fill(Connection &con, int id406)
{
    const QString logId = QStringLiteral("{BENCH-%1}").arg(id406);
    QElapsedTimer t;
    t.start();
    Query q(con, QStringLiteral("call saft.spD406_FillData(:Id406, '2024-03-01', '2024-03-31', 1, :LogId)"));
    q.setParamValue(QStringLiteral("Id406"), id406);
    q.setParamValue(QStringLiteral("LogId"), logId);
    q.exec();
    const double secs = t.elapsed() / 1000.0;
    Query log(con, QStringLiteral("select LogText, extract(epoch from lead(Moment) over (order by id) - Moment) as Secs"
                                  " from saft.d406_Log where LogId = :LogId order by id"));
    log.setParamValue(QStringLiteral("LogId"), logId);
    std::printf("    (each row of the fill's log with the time until the next)\n");
    for (log.open(); !log.eof(); log.next())
        if (!log.isNull(1))
            std::printf("    %-45s %6.1f s\n", qPrintable(log.value(0).toString()), log.value(1).toDouble());
    return secs;
}

struct ExportFigures
{
    double secs = 0, cpu = 0, copy = 0, ledger = 0, before = 0, after = 0, saving = 0, validation = 0;
    double peak = 0, before_rss = 0;
    QStringList samples;
};

// One export of the declaration as the window makes it (the server validation timed apart).
ExportFigures exportOnce(Connection &con, const QString &db, int id406, const QString &file)
{
    ExportFigures f;
    QElapsedTimer t;
    t.start();
    D406SaftSource(con, id406).validateData();
    f.validation = t.elapsed() / 1000.0;

    BenchSource source(con, id406);
    MemoryProgress progress;
    f.before_rss = currentRssMb();
    TXMLGenerator gen(source, progress);
    const double cpuBefore = cpuSeconds();
    t.start();
    gen.WriteFile(file);
    f.secs = t.elapsed() / 1000.0;
    f.cpu = cpuSeconds() - cpuBefore;
    f.peak = peakRssMb();
    f.ledger = progress.ledgerSecs;
    f.before = progress.beforeLedgerSecs;
    f.after = progress.afterLedgerSecs;
    f.saving = progress.savingSecs;
    f.samples = progress.samples;
    f.copy = copySeconds(db, id406);
    return f;
}

void print(const char *title, const ExportFigures &f)
{
    std::printf("%s\n", title);
    std::printf("  server validation:       %.1f s (not part of the figures below)\n", f.validation);
    std::printf("  export:                  %.1f s (processor time of the program %.1f s)\n", f.secs, f.cpu);
    std::printf("  COPY of the work rows:   %.1f s\n", f.copy);
    std::printf("  ratio export / COPY:     %.2f (target <= 2)\n", f.secs / f.copy);
    std::printf("  of which the ledger:     %.1f s, %.2f x COPY; before it (header, master files) %.1f s,"
                " after it (invoices, payments) %.1f s, the file's sync to disk %.1f s\n",
                f.ledger, f.ledger / f.copy, f.before, f.after, f.saving);
    std::printf("  peak memory:             %.0f MB (before the export %.0f MB; target < 200 MB)\n", f.peak, f.before_rss);
    std::printf("  memory along the ledger: %s\n", qPrintable(f.samples.join(QStringLiteral(", "))));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int lines = 1000000;
    bool keep = false, rebuild = false, once = false;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == QLatin1StringView("--keep"))
            keep = true;
        else if (a == QLatin1StringView("--rebuild"))
            rebuild = true;
        else if (a == QLatin1StringView("--once"))
            once = true;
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
    // A kept database is measured only when asked for: the first run is what a user meets.
    const bool reuse = keep && !exists.eof();
    exists.close();
    double firstFill = -1;
    if (!reuse) {
        std::printf("generating %d ledger lines into a new database %s ...\n", lines, qPrintable(db));
        std::fflush(stdout);
        t.start();
        // The demo's persons: the fill and the export run as the demo administrator's own role.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (!run(QStringLiteral("bash"),
                 {root + QStringLiteral("/scripts/create-db.sh"), db, QStringLiteral("--demo-users"), QStringLiteral("--replace")},
                 environment)) {
            std::fprintf(stderr, "cannot create %s\n", qPrintable(db));
            return 1;
        }
        {
            Connection owner;
            owner.open(connectionString(db));
            owner.setCommandTimeout(0); // generating a million lines takes longer than a statement's default
            Query gen(owner, QStringLiteral("call erp.spGenerateCompany(1, date '2024-03-01', 1, :Lines)"));
            gen.setParamValue(QStringLiteral("Lines"), lines);
            gen.exec();
        }
        std::printf("generated in %.1f s\n", t.elapsed() / 1000.0);
    }

    Connection con;
    con.open(personConnectionString(db));
    con.setCommandTimeout(0);
    if (!reuse) {
        newDeclaration(con, 1);
        std::printf("first fill, new database (as a person's role):\n");
        firstFill = fill(con, 1);
        std::printf("  fill:                    %.1f s (target < 60 s at 1,000,000 lines)\n", firstFill);
    }
    Query count(con, QStringLiteral("select count(*) from saft.d406GL_JournalTransactionLine where Id406 = 1"));
    count.open();
    std::printf("ledger lines:              %lld\n", count.value(0).toLongLong());
    count.close();

    // The fill leaves the work rows built; a kept database of an earlier build may lack them.
    t.start();
    exec(con, rebuild ? QStringLiteral("select saft.fnD406_GLXMLBuild(:Id406)") : QStringLiteral("call saft.spD406_GLXMLEnsure(:Id406)"));
    const double buildSecs = t.elapsed() / 1000.0;
    if (rebuild || buildSecs > 1)
        std::printf("work rows built in:        %.1f s (the fill's share; kept until the ledger changes)\n", buildSecs);

    const QString file = QDir::temp().filePath(QStringLiteral("bench_saft_export_%1.xml").arg(lines));
    const ExportFigures first = exportOnce(con, db, 1, file);
    print(reuse ? "export on the kept database:" : "first export, right after the first fill:", first);
    std::printf("  file:                    %s (%.0f MB)\n", qPrintable(file), QFileInfo(file).size() / 1048576.0);
    ExportFigures again;
    if (!once) {
        again = exportOnce(con, db, 1, file);
        print("the same export again:", again);
    }

    if (!reuse && !once) {
        newDeclaration(con, 2);
        std::printf("fill of a second declaration in the analysed database:\n");
        const double secondFill = fill(con, 2);
        std::printf("  fill:                    %.1f s (the first: %.1f s)\n", secondFill, firstFill);
        exec(con, QStringLiteral("delete from saft.d406 where Id406 = :Id406"), 2);
    }

    const QString checker = QCoreApplication::applicationDirPath() + QStringLiteral("/../app/saftcheck");
    const QString schemas = env("DECLARATII_SAFT_SCHEMAS", DECLARATII_SHARED_SCHEMAS);
    t.start();
    run(checker, {QStringLiteral("-v"), QStringLiteral("D406"), file, QStringLiteral("--schemas"), schemas});
    const double checkSecs = t.elapsed() / 1000.0;
    QFile result(file + QStringLiteral(".err.txt"));
    QByteArray verdict;
    if (result.open(QIODevice::ReadOnly))
        verdict = result.readLine().trimmed();
    std::printf("checker:                   %.1f s, verdict \"%s\" (target < 2 x export = %.1f s)\n", checkSecs,
                verdict.left(200).constData(), 2 * first.secs);
    if (once)
        std::printf("summary: first fill %.1f s; first export / COPY %.2f\n", firstFill, first.secs / first.copy);
    else
        std::printf("summary: first fill %.1f s; first export / COPY %.2f; again %.2f\n", firstFill,
                    first.secs / first.copy, again.secs / again.copy);

    if (!keep) {
        QFile::remove(file);
        QFile::remove(file + QStringLiteral(".err.txt"));
        con.close();
        admin.execute(QStringLiteral("drop database if exists \"%1\" with (force)").arg(db));
        // The company's groups are the server's: they go with it.
        for (const char *g : {"persoane", "administratori", "efactura"})
            admin.execute(QStringLiteral("drop role if exists \"%1_%2\"").arg(db, QLatin1String(g)));
    }
    return 0;
}
