// A report of N rows (1,000,000 by default) x 15 columns run the way the report window runs it:
// the routine on a worker thread over a connection of its own, read into the client dataset,
// then shown in a grid; against a COPY of the same rows in the same run. Prints the time to
// completion, the longest stall of the window's event loop (and how long showing the rows took of it),
// the memory against the COPY text;
// then, with the longest stall of the event loop (a tick every 10 ms) against the 200 ms target,
// the print preview of 130,001 rows (rows read, first page shown, all pages laid out), the grid's
// "Print" of them and the export of the whole result to each format; and WriteKeys of 50,000 keys. Usage: bench_report_run [rows]
// (server from DECLARATII_PG*, database DECLARATII_BENCH_DB or the template)
#include "ClientDataSet.h"
#include "Connection.h"
#include "DBGrid.h"
#include "ReportKeys.h"
#include "ReportLayout.h"
#include "ReportRun.h"
#include "FPagePreview.h"
#include "GridPrint.h"
#include "JobProgress.h"
#include "PageLayoutJob.h"
#include "Query.h"
#include "ReportExport.h"
#include "ReportPrinting.h"
#include "Session.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <malloc.h>

#include "BenchSupport.h"

using namespace bench;

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 1000000;
    const QString db = env("DECLARATII_BENCH_DB", "declaratii_template");

    Connection con;
    con.open(connectionString(db));
    con.setCommandTimeout(0);
    Session::instance().setConnection(&con);
    Session::instance().idPersoana = 1;

    QElapsedTimer t;
    t.start();
    const qint64 copyBytes = copyToNowhere(
        con.handle(), QStringLiteral("copy (select * from qir_rep_VolumTest(%1)) to stdout").arg(rows).toUtf8().constData());
    const qint64 copyMs = t.elapsed();
    if (copyBytes <= 0) {
        std::fprintf(stderr, "COPY failed\n");
        return 1;
    }

    // The run: its own connection, the worker, the event loop ticking every 10 ms meanwhile.
    auto own = con.duplicate();
    own->open();
    own->setCommandTimeout(0);
    TReportRun run(*own);
    TClientDataSet result;
    result.ReadOnly = true;
    TDBGrid grid;
    grid.resize(1200, 700);
    grid.show();
    const double rssBefore = currentRssMb();
    qint64 maxGap = 0, last = 0, maxGapEnd = 0;   // where the longest stall ended, on the loop's clock
    QElapsedTimer loop;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = loop.elapsed();
        if (now - last > maxGap) {
            maxGap = now - last;
            maxGapEnd = now;
        }
        last = now;
    });
    QString error;
    qint64 runMs = 0, attachMs = 0, formatMs = 0, sizeMs = 0, finishedAt = 0;
    QObject::connect(&run, &TReportRun::Finished, [&](const QString &e) {
        error = e;
        // What the window does at completion: attach the grid, format, size the columns.
        finishedAt = loop.elapsed();
        QElapsedTimer step;
        step.start();
        grid.setDataSet(&result);
        attachMs = step.restart();
        for (int i = 0; i < result.FieldCount(); ++i)
            if (result.Fields(i)->DataType() == FieldType::Decimal)
                result.Fields(i)->SetDisplayFormat(QStringLiteral("###,###,###,##0.00"));
        grid.refreshColumns();
        formatMs = step.restart();
        AutoSizeGridColumns(&grid, 25);
        sizeMs = step.restart();
        runMs = t.elapsed();
        QTimer::singleShot(50, &app, &QApplication::quit);
    });
    t.restart();
    loop.start();
    tick.start();
    run.Start(QStringLiteral("qir_rep_VolumTest"), {{QStringLiteral("@Randuri"), rows}}, &result);
    app.exec();
    if (!error.isEmpty()) {
        std::fprintf(stderr, "run failed: %s\n", qPrintable(error));
        return 1;
    }
    const qint64 runGap = maxGap;   // the later phases measure their own stalls
    const qint64 runGapEnd = maxGapEnd - finishedAt;
    const double rssMb = currentRssMb() - rssBefore;
    // The server's text of every row passed through libpq's result on the way; glibc keeps that
    // freed heap until asked to give it back.
    malloc_trim(0);
    const double heldMb = currentRssMb() - rssBefore;
    const double copyMb = double(copyBytes) / (1024.0 * 1024.0);

    // The print preview's first page of that result.
    const QByteArray xml = R"(<layout orientation="landscape" size="7">
      <title height="10"><text w="270" size="12" bold="1">Volum</text></title>
      <pageHeader height="6"><text w="20">Nr</text><text x="20" w="50">Partener</text><text x="200" w="30">Total</text></pageHeader>
      <group field="Cont"><groupFooter height="5"><sum name="Total" x="200" w="30" align="right"/></groupFooter></group>
      <detail height="4.5"><field name="Nr" w="20"/><field name="Partener" x="20" w="50"/><field name="Data" x="72" w="20"/>
        <field name="Cont" x="95" w="20"/><field name="Explicatie" x="117" w="80"/><field name="Total" x="200" w="30" align="right"/></detail>
      <summary height="6"><sum name="Total" x="200" w="30" align="right"/></summary>
      <pageFooter height="6"><text w="270" align="right">Pagina {page}</text></pageFooter></layout>)";
    // The print preview as the user gets it, over 130,001 rows: the rows read on a worker behind
    // the progress window, the window shows the first page, the other pages are laid out on a
    // worker; the event loop keeps ticking all along.
    QTemporaryDir layouts;
    const QString layoutFile = layouts.filePath(QStringLiteral("Volum.xml"));
    {
        QByteArray withRoutine = xml;
        withRoutine.replace("<layout ", "<layout routine=\"qir_rep_VolumTest\" ");
        QFile f(layoutFile);
        f.open(QIODevice::WriteOnly);
        f.write(withRoutine);
    }
    qint64 firstPageMs = 0, allPagesMs = 0, previewGap = 0;
    int previewPages = 0;
    const auto preview = [&](TPageSource &pages, qint64 &firstMs, qint64 &allMs, int &count) {
        TFPagePreview window(pages, QStringLiteral("Volum"));
        window.show();
        firstMs = t.elapsed();
        if (window.Job().IsRunning()) {
            QEventLoop wait;
            QObject::connect(&window.Job(), &TPageLayoutJob::Finished, &wait, &QEventLoop::quit);
            wait.exec();
        }
        allMs = t.elapsed();
        count = window.Job().Pages();
    };
    TReportPrint::SetRunner([](const QString &label, TWorkerJob::TWork work) { return RunWithProgress(nullptr, label, std::move(work)); });
    TReportPrint::SetOutput([&](TReportPrint &print, const QString &, bool) {
        auto pages = print.Pages();
        preview(*pages, firstPageMs, allPagesMs, previewPages);
    });
    maxGap = 0;
    last = loop.elapsed();
    t.restart();
    TReportPrint::PrintDocumentReport(layoutFile, {QStringLiteral("@Randuri")}, {QStringLiteral("130001")});
    previewGap = std::max(maxGap, loop.elapsed() - last);
    TReportPrint::SetOutput(nullptr);
    TClientDataSet printed;
    {
        Query q(*own, QStringLiteral("select * from qir_rep_VolumTest(130001)"));
        q.setForwardOnly(true);
        q.open();
        LoadResult(printed, q);
    }
    // The grid's "Print" export of the same rows.
    qint64 gridFirstMs = 0, gridAllMs = 0, gridGap = 0, gridStart = 0, gridGapEnd = 0;
    int gridPages = 0;
    const TExportTable printedTable(printed);
    const TGridPrint gridPrint(printedTable, QStringLiteral("Volum"), {QStringLiteral("Filtre:")});
    {
        auto pages = gridPrint.Pages();
        maxGap = 0;
        last = loop.elapsed();
        gridStart = last;
        t.restart();
        preview(*pages, gridFirstMs, gridAllMs, gridPages);
        gridGap = std::max(maxGap, loop.elapsed() - last);
        gridGapEnd = maxGapEnd - gridStart;
    }

    // Exports of the whole result, as the window writes them: a copy of the rows taken on the
    // interface thread, written on a worker behind the progress window.
    QTemporaryDir dir;
    struct ExportFigure { const char *name; TReportExport::Kind kind; const char *suffix; qint64 ms = 0, gap = 0, copyMs = 0; };
    QList<ExportFigure> exports{{"csv", TReportExport::Kind::Csv, "csv"},
                                {"xlsx", TReportExport::Kind::ExcelRapid, "xlsx"},
                                {"dbf", TReportExport::Kind::Dbf, "dbf"}};
    for (ExportFigure &e : exports) {
        maxGap = 0;
        last = loop.elapsed();
        t.restart();
        const QString path = dir.filePath(QStringLiteral("volum.") + QLatin1String(e.suffix));
        const TReportExport::Kind kind = e.kind;
        std::shared_ptr<TClientDataSet> snapshot(result.Snapshot());
        e.copyMs = t.elapsed();
        RunWithProgress(nullptr, QStringLiteral("Export"), [snapshot = std::move(snapshot), kind, path](TWorkerJob::TControl &control) mutable {
            const std::shared_ptr<TClientDataSet> rows = std::move(snapshot);
            TReportExport::Write(kind, *rows, {}, path, {}, {}, nullptr,
                                 [&control](int done, int total) { control.Progress(done, total); });
        });
        e.gap = std::max(maxGap, loop.elapsed() - last);
        e.ms = t.elapsed();
    }

    // WriteKeys of 50,000 chosen keys, then their removal.
    QStringList keys;
    for (int i = 0; i < 50000; ++i)
        keys << QStringLiteral("Cheie %1 ș'\"").arg(i);
    t.restart();
    const int idLog = TReportKeys::LogRun(con, QStringLiteral("Benchmark"), QStringLiteral("qir_rep_VolumTest"), QString());
    const int session = 990000 + int(QDateTime::currentSecsSinceEpoch() % 9999);
    TReportKeys::WriteKeys(con, {{session, keys}}, idLog);
    const qint64 keysMs = t.elapsed();
    TReportKeys::DeleteKeys(con, {session});

    std::printf("rows: %d x %d columns\n", result.RecordCount(), result.FieldCount());
    std::printf("COPY of the same rows:       %8lld ms, %.1f MB of text\n", copyMs, copyMb);
    std::printf("report run into the grid:    %8lld ms  (ratio %.2f, target <= 2)\n", runMs, double(runMs) / double(copyMs));
    std::printf("longest event-loop stall:    %8lld ms  (ratio %.2f to the 200 ms target)\n", runGap, double(runGap) / 200.0);
    std::printf("  it ended %lld ms after the rows were read; showing them: grid attached %lld ms, columns formatted %lld ms, "
                "sized %lld ms\n", runGapEnd, attachMs, formatMs, sizeMs);
    std::printf("memory held by the result:   %8.1f MB (ratio %.2f to the COPY text, target <= 2)\n", heldMb, heldMb / copyMb);
    std::printf("  before the freed heap went back: %.1f MB (ratio %.2f)\n", rssMb, rssMb / copyMb);
    std::printf("print preview of 130,001 rows (%d pages; rows read, first page shown %lld ms, all pages laid out %lld ms): "
                "longest event-loop stall %lld ms (ratio %.2f to the 200 ms target)\n", previewPages, firstPageMs, allPagesMs,
                previewGap, double(previewGap) / 200.0);
    std::printf("grid \"Print\" of 130,001 rows (%d pages; first page shown %lld ms, all pages %lld ms): "
                "longest event-loop stall %lld ms (ratio %.2f to the 200 ms target)\n", gridPages, gridFirstMs, gridAllMs, gridGap,
                double(gridGap) / 200.0);
    std::printf("  it ended %lld ms after the preview was asked for\n", gridGapEnd);
    for (const ExportFigure &e : exports)
        std::printf("export %-4s of %d rows: %8lld ms (copy of the rows %lld ms), longest event-loop stall %lld ms "
                    "(ratio %.2f to the 200 ms target)\n", e.name, result.RecordCount(), e.ms, e.copyMs, e.gap, double(e.gap) / 200.0);
    std::printf("WriteKeys of 50,000 keys:    %8lld ms  (target <= 2000)\n", keysMs);
    return 0;
}
