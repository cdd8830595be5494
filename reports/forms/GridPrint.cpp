#include "GridPrint.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>

namespace {
TGridPrint::Output &output()
{
    static TGridPrint::Output o = [](const TGridPrint &print) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setFullPage(true);
        printer.setPageLayout(TGridPrint::PageLayout());
        QPrintPreviewDialog preview(&printer);
        QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, [&print](QPrinter *p) { print.Print(*p); });
        preview.exec();
    };
    return o;
}
constexpr int MeasuredRows = 200;
} // namespace

TGridPrint::TGridPrint(const TExportTable &table, const QString &caption, const QStringList &lines)
    : m_table(table), m_caption(caption), m_lines(lines)
{
}

QPageLayout TGridPrint::PageLayout()
{
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(1, 1, 1, 1), QPageLayout::Millimeter);
}

void TGridPrint::Show(const TGridPrint &print) { output()(print); }

TGridPrint::Output TGridPrint::SetOutput(Output o)
{
    Output previous = output();
    output() = std::move(o);
    return previous;
}

void TGridPrint::Print(QPrinter &printer) const { paint(printer, true); }

int TGridPrint::PageCount(QPrinter &printer) const { return paint(printer, false); }

int TGridPrint::paint(QPrinter &printer, bool draw) const
{
    QPainter p;
    if (draw && !p.begin(&printer))
        return 0;
    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(qMax(8, printer.resolution() / 9));   // about 8 points
    const QFontMetricsF fm(font, &printer);
    const double rowHeight = fm.height() * 1.3;
    const int n = m_table.columnCount();
    // Column widths from titles and the first rows, scaled to the page width.
    QList<double> widths(n, 0);
    double total = 0;
    for (int c = 0; c < n; ++c) {
        double w = fm.horizontalAdvance(m_table.column(c).title);
        for (int r = 0; r < qMin(MeasuredRows, m_table.rowCount()); ++r)
            w = qMax(w, fm.horizontalAdvance(TExportTable::Text(m_table.type(c), m_table.value(r, c))));
        widths[c] = w + fm.averageCharWidth();
        total += widths[c];
    }
    const double scale = total > 0 ? page.width() / total : 1;
    for (double &w : widths)
        w *= scale;
    const QString printed = QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("dd/MM/yyyy hh:mm:ss"));
    int pages = 1;
    double y = page.top();
    const auto pageFrame = [&] {
        if (!draw)
            return;
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QRectF(page.left(), page.top(), page.width(), rowHeight), Qt::AlignLeft | Qt::AlignVCenter, m_caption);
        p.drawText(QRectF(page.left(), page.bottom() - rowHeight, page.width(), rowHeight), Qt::AlignRight | Qt::AlignVCenter,
                   printed);
    };
    const auto newPage = [&] {
        if (draw)
            printer.newPage();
        ++pages;
        pageFrame();
        y = page.top() + rowHeight * 1.5;
    };
    const double bottom = page.bottom() - rowHeight * 1.5;
    const auto drawRow = [&](const QStringList &cells, const TRowStyle &style, bool title) {
        if (y + rowHeight > bottom)
            newPage();
        if (!draw) {
            y += rowHeight;
            return;
        }
        QFont f = font;
        f.setBold(title || style.bold);
        f.setItalic(style.italic);
        p.setFont(f);
        double x = page.left();
        for (int c = 0; c < n; ++c) {
            const QRectF cell(x, y, widths[c], rowHeight);
            if (title)
                p.fillRect(cell, QColor(0x87, 0xCE, 0xEB));
            else if (style.fill.isValid())
                p.fillRect(cell, style.fill);
            p.setPen(QColor(0x80, 0x80, 0x80));
            p.drawRect(cell);
            p.setPen(style.font.isValid() ? style.font : QColor(Qt::black));
            const bool number = !title && TExportTable::IsNumeric(m_table.type(c));
            p.drawText(cell.adjusted(fm.averageCharWidth() / 2, 0, -fm.averageCharWidth() / 2, 0),
                       (number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                       fm.elidedText(cells[c], Qt::ElideRight, cell.width() - fm.averageCharWidth()));
            x += widths[c];
        }
        y += rowHeight;
    };
    pageFrame();
    y = page.top() + rowHeight * 1.5;
    for (const QString &line : m_lines) {
        if (y + rowHeight > bottom)
            newPage();
        if (draw) {
            p.setFont(font);
            p.setPen(Qt::black);
            QString shown = line;
            p.drawText(QRectF(page.left(), y, page.width(), rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                       shown.replace(u'\t', QStringLiteral("    ")));
        }
        y += rowHeight;
    }
    QStringList titles;
    for (int c = 0; c < n; ++c)
        titles << m_table.column(c).title;
    drawRow(titles, {}, true);
    QStringList cells(n);
    for (int r = 0; r < m_table.rowCount(); ++r) {
        for (int c = 0; c < n; ++c)
            cells[c] = TExportTable::Text(m_table.type(c), m_table.value(r, c));
        drawRow(cells, m_table.RowStyle ? m_table.RowStyle(r) : TRowStyle{}, false);
    }
    if (draw)
        p.end();
    return pages;
}
