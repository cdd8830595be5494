// Runs a query of N rows (1,000,000 by default) of mixed columns through the SQL console into its
// grid, and the same query through psql's \copy to /dev/null in the same run; prints the time to
// the first rows shown and to the end, the memory the grid holds against the COPY text, and the
// ratios. Usage: bench_sql_console [rows]
// (server from DECLARATII_PG*, database DECLARATII_BENCH_DB or the template)
#include "BatchRunnerModel.h"
#include "Connection.h"
#include "FSQLRun.h"
#include "Session.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTableView>
#include <Qsci/qsciscintilla.h>
#include <cstdio>
#include <libpq-fe.h>

#include "BenchSupport.h"

using namespace bench;

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 1000000;
    const QString db = env("DECLARATII_BENCH_DB", "declaratii_template");
    const QString query = QStringLiteral(
        "select g as id, 'Partener ' || (g % 9973) as partener, round((g * 37 % 1000000)::numeric / 100, 2) as suma, "
        "date '2024-01-01' + (g % 366) as data, g % 7 = 0 as activ, now()::timestamp(0) as moment "
        "from generate_series(1, %1) g").arg(rows);

    Connection con;
    con.open(connectionString(db));
    con.setCommandTimeout(0);
    Session::instance().setConnection(&con);
    Session::instance().idPersoana = 1;

    // psql's \copy of the same query, the password through the environment only
    QProcess psql;
    QProcessEnvironment penv = QProcessEnvironment::systemEnvironment();
    penv.insert(QStringLiteral("PGPASSWORD"), env("DECLARATII_PGPASSWORD", "declaratii"));
    psql.setProcessEnvironment(penv);
    const QString psqlPath = env("DECLARATII_PG_BIN", "/usr/lib/postgresql/15/bin") + QStringLiteral("/psql");
    const QString host = env("DECLARATII_PGHOST", "127.0.0.1");
    QElapsedTimer t;
    t.start();
    psql.start(psqlPath, {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-h"), host, QStringLiteral("-p"),
                          env("DECLARATII_PGPORT", "55432"), QStringLiteral("-U"), env("DECLARATII_PGUSER", "declaratii"),
                          QStringLiteral("-d"), db, QStringLiteral("-c"),
                          QStringLiteral("\\copy (%1) to '/dev/null'").arg(query)});
    if (!psql.waitForFinished(-1) || psql.exitCode() != 0) {
        std::fprintf(stderr, "psql failed: %s\n", psql.readAllStandardError().constData());
        return 1;
    }
    const qint64 psqlMs = t.elapsed();
    const qint64 copyBytes = copyToNowhere(con.handle(), QStringLiteral("copy (%1) to stdout").arg(query).toUtf8().constData());

    std::unique_ptr<TFFSQLRun> w(TFFBaseForm::Create<TFFSQLRun>(nullptr, nullptr));
    w->resize(1200, 800);
    w->show();
    QApplication::processEvents();
    w->SynEditCommand->setText(query);
    const double rssBefore = currentRssMb();
    qint64 firstMs = -1;
    QObject::connect(w->ResultModel(), &BatchRunnerModel::rowsArrived, w.get(), [&] {
        if (firstMs < 0) {
            firstMs = t.elapsed();
            w->DBGridEh1->viewport()->repaint();   // the first rows painted, as the user sees them
        }
    });
    QEventLoop loop;
    QObject::connect(w.get(), &TFFSQLRun::RunFinished, &loop, &QEventLoop::quit);
    t.restart();
    w->acRunScript->trigger();
    loop.exec();
    const qint64 totalMs = t.elapsed();
    w->DBGridEh1->viewport()->repaint();
    const double rssDelta = currentRssMb() - rssBefore;
    const int shown = w->ResultModel()->rowCount();
    const double held = (w->ResultModel()->dataBytes() + qint64(shown) * w->ResultModel()->columnCount() * 4) / 1048576.0;
    const double copyMb = copyBytes / 1048576.0;

    std::printf("rows %d (grid %d), COPY text %.1f MB\n", rows, shown, copyMb);
    std::printf("psql \\copy to /dev/null: %lld ms\n", static_cast<long long>(psqlMs));
    std::printf("console: first rows shown after %lld ms, all rows after %lld ms\n", static_cast<long long>(firstMs),
                static_cast<long long>(totalMs));
    std::printf("time ratio console / psql: %.2f (target within 2x)\n", psqlMs ? double(totalMs) / psqlMs : 0.0);
    std::printf("grid rows held %.1f MB, process grew %.1f MB; memory ratio to COPY text: %.2f held, %.2f process "
                "(target within 2x)\n", held, rssDelta, copyMb > 0 ? held / copyMb : 0.0, copyMb > 0 ? rssDelta / copyMb : 0.0);
    w->close();
    return 0;
}
