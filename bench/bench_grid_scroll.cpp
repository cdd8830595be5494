// Scrolls a grid over a client dataset of N rows (1,000,000 by default) page by page, end to
// end, painting every page offscreen; prints the open time, the total scroll time, the pages
// painted and the worst page. Usage: bench_grid_scroll [rows]
// (server from DECLARATII_PG*, database DECLARATII_BENCH_DB or the template)
#include "Connection.h"
#include "DBGrid.h"
#include "QirClientDataSet.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <cstdio>

#include "BenchSupport.h"

using namespace bench;

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 1000000;
    Connection con;
    con.open(connectionString(env("DECLARATII_BENCH_DB", "declaratii_template")));
    TQirClientDataSet ds(nullptr, QStringLiteral("Rows"), &con);
    ds.SetSQL(QStringLiteral(
        "select g as Id, ('Partener ' || (g % 9973))::varchar(60) as Partener, "
        "round((g * 37 % 1000000)::numeric / 100, 2)::numeric(15,2) as Suma, "
        "date '2024-01-01' + (g % 366) as Data, ('Explicatie ' || g)::varchar(80) as Explicatie, g % 7 as Tip "
        "from generate_series(1, %1) g").arg(rows));
    QElapsedTimer t;
    t.start();
    ds.Open();
    const qint64 openMs = t.elapsed();

    TDBGrid grid(nullptr, QStringLiteral("Grid"));
    grid.resize(1200, 800);
    grid.setDataSet(&ds);
    grid.show();
    QApplication::processEvents();

    QScrollBar *bar = grid.verticalScrollBar();
    const int step = qMax(1, bar->pageStep());
    qint64 worstNs = 0;
    int pages = 0;
    QElapsedTimer total, frame;
    total.start();
    for (int v = 0; v <= bar->maximum(); v += step) {
        frame.start();
        bar->setValue(v);
        grid.viewport()->repaint();   // paints now, as the screen would
        worstNs = qMax(worstNs, frame.nsecsElapsed());
        ++pages;
    }
    const qint64 totalMs = total.elapsed();
    std::printf("rows %d, open %lld ms\n", ds.RecordCount(), static_cast<long long>(openMs));
    std::printf("scrolled %d pages of %d rows in %lld ms: %.3f ms a page, worst page %.3f ms\n", pages, step,
                static_cast<long long>(totalMs), pages ? double(totalMs) / pages : 0.0, worstNs / 1e6);
    return 0;
}
