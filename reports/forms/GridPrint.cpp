/*
 * Prints a table as a run of equally high lines: the text lines, one title row, then the data
 * rows. Measure works out fonts, column widths and page count for one device, and PaintPage draws
 * any single page from that result without changing it. Print uses the pair directly on a printer,
 * while the preview measures once at a fixed resolution and scales each painted page. Show passes
 * the print to a replaceable output function.
 */
#include "GridPrint.h"

#include "FPagePreview.h"
#include "PageLayoutJob.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPrinter>

namespace {
// Holds the current output in a static created on first use, and returns a reference so that
// SetOutput can replace it. In the default, exec() blocks until the preview closes, so pages and
// print stay alive as long as it needs them.
TGridPrint::Output &output()
{
    static TGridPrint::Output o = [](const TGridPrint &print) {
        std::unique_ptr<TPageSource> pages = print.Pages();
        TFPagePreview preview(*pages, QString());
        preview.exec();
    };
    return o;
}
// Only the first 200 rows can widen a column; longer text further down is cut with an ellipsis in
// PaintPage.
constexpr int MeasuredRows = 200;
constexpr double ReferenceDpi = 300;

// The grid's pages measured once on a page of 300 dpi and painted at any scale.
class TGridPages : public TPageSource
{
public:
    // The one-pixel image is never painted on; it only gives the font metrics a resolution. 300 /
    // 0.0254 + 0.5 truncates to 11811 dots per metre, which reads back as 300 dpi.
    explicit TGridPages(const TGridPrint &print) : m_print(print)
    {
        m_reference = QImage(1, 1, QImage::Format_RGB32);
        m_reference.setDotsPerMeterX(int(ReferenceDpi / 0.0254 + 0.5));
        m_reference.setDotsPerMeterY(int(ReferenceDpi / 0.0254 + 0.5));
        m_geometry = print.Measure(m_reference, TGridPrint::PageLayout().paintRectPixels(int(ReferenceDpi)));
    }
    QPageLayout PageLayout() const override { return TGridPrint::PageLayout(); }
    // The page count is already known, so this only advances a counter. The result tells whether
    // pages remain: for three pages it is true, true, false, and further calls stay at false.
    bool LayoutNextPage() override
    {
        if (m_laidOut < m_geometry.pages)
            ++m_laidOut;
        return m_laidOut < m_geometry.pages;
    }
    int PagesLaidOut() const override { return m_laidOut; }
    void PaintPage(QPainter &painter, int page, double dotsPerMm, bool) override
    {
        painter.save();
        // Converts reference pixels to the target's. At 96 dpi dotsPerMm is about 3.78, the
        // reference has about 11.81, and the scale is 0.32.
        const double scale = dotsPerMm / (ReferenceDpi / 25.4);
        painter.scale(scale, scale);
        m_print.PaintPage(painter, m_geometry, page);
        painter.restore();
    }

private:
    const TGridPrint &m_print;
    QImage m_reference;
    TGridPrint::Geometry m_geometry;
    int m_laidOut = 0;
};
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

// Returns the replaced output so that the caller can put it back.
TGridPrint::Output TGridPrint::SetOutput(Output o)
{
    Output previous = output();
    output() = std::move(o);
    return previous;
}

std::unique_ptr<TPageSource> TGridPrint::Pages() const { return std::make_unique<TGridPages>(*this); }

TGridPrint::Geometry TGridPrint::Measure(QPaintDevice &device, const QRectF &page) const
{
    Geometry g;
    g.page = page;
    const int resolution = device.logicalDpiY();
    g.font = QFont(QStringLiteral("Tahoma"));
    g.font.setPixelSize(qMax(8, resolution / 9));   // about 8 points
    const QFontMetricsF fm(g.font, &device);
    g.rowHeight = fm.height() * 1.3;
    g.charWidth = fm.averageCharWidth();
    const int n = m_table.columnCount();
    // Column widths from titles and the first rows, scaled to the page width.
    g.widths = QList<double>(n, 0);
    double total = 0;
    for (int c = 0; c < n; ++c) {
        double w = fm.horizontalAdvance(m_table.column(c).title);
        for (int r = 0; r < qMin(MeasuredRows, m_table.rowCount()); ++r)
            w = qMax(w, fm.horizontalAdvance(TExportTable::Text(m_table.type(c), m_table.value(r, c))));
        // One average character is added as padding; PaintPage leaves half of it free on either
        // side of the text.
        g.widths[c] = w + g.charWidth;
        total += g.widths[c];
    }
    // Widths grow as well as shrink to fill the page: 100 and 300 on a page of 800 become 200 and
    // 600. Without columns the total is zero and the division is skipped.
    const double scale = total > 0 ? g.page.width() / total : 1;
    for (double &w : g.widths)
        w *= scale;
    // Every line has the same height: the lines of a page and the number of pages follow.
    const double top = g.page.top() + g.rowHeight * 1.5, bottom = g.page.bottom() - g.rowHeight * 1.5;
    // One and a half rows are kept free at the top for the caption and at the bottom for the time.
    // The small addend stops a quotient such as 29.9999999999 from losing a line, and the minimum
    // of 1 keeps the next division valid.
    g.perPage = qMax(1, int((bottom - top) / g.rowHeight + 1e-9));
    g.lines = int(m_lines.size()) + 1 + m_table.rowCount();
    // Rounds up: 61 lines at 30 a page give (61 + 29) / 30 = 3 pages.
    g.pages = qMax(1, (g.lines + g.perPage - 1) / g.perPage);
    // Taken once here, so the pages of one print carry the same time.
    g.printed = QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("dd/MM/yyyy hh:mm:ss"));
    return g;
}

void TGridPrint::PaintPage(QPainter &p, const Geometry &g, int page) const
{
    const QRectF &area = g.page;
    const QFontMetricsF fm(g.font, p.device());
    const int n = m_table.columnCount();
    p.setFont(g.font);
    p.setPen(Qt::black);
    p.drawText(QRectF(area.left(), area.top(), area.width(), g.rowHeight), Qt::AlignLeft | Qt::AlignVCenter, m_caption);
    p.drawText(QRectF(area.left(), area.bottom() - g.rowHeight, area.width(), g.rowHeight), Qt::AlignRight | Qt::AlignVCenter,
               g.printed);
    const auto drawRow = [&](double y, const QStringList &cells, const TRowStyle &style, bool title) {
        QFont f = g.font;
        f.setBold(title || style.bold);
        f.setItalic(style.italic);
        p.setFont(f);
        double x = area.left();
        for (int c = 0; c < n; ++c) {
            const QRectF cell(x, y, g.widths[c], g.rowHeight);
            if (title)
                p.fillRect(cell, QColor(0x87, 0xCE, 0xEB));
            else if (style.fill.isValid())
                p.fillRect(cell, style.fill);
            p.setPen(QColor(0x80, 0x80, 0x80));
            p.drawRect(cell);
            p.setPen(style.font.isValid() ? style.font : QColor(Qt::black));
            const bool number = !title && TExportTable::IsNumeric(m_table.type(c));
            p.drawText(cell.adjusted(g.charWidth / 2, 0, -g.charWidth / 2, 0),
                       (number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                       fm.elidedText(cells[c], Qt::ElideRight, cell.width() - g.charWidth));
            x += g.widths[c];
        }
    };
    const int textLines = int(m_lines.size());
    const int first = page * g.perPage, last = qMin(g.lines, first + g.perPage);
    QStringList cells(n);
    for (int line = first; line < last; ++line) {
        const double y = area.top() + g.rowHeight * 1.5 + (line - first) * g.rowHeight;
        if (line < textLines) {
            p.setFont(g.font);
            p.setPen(Qt::black);
            // A copy, because replace() changes the string in place and m_lines is const here.
            QString shown = m_lines[line];
            p.drawText(QRectF(area.left(), y, area.width(), g.rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                       shown.replace(u'\t', QStringLiteral("    ")));
        } else if (line == textLines) {
            for (int c = 0; c < n; ++c)
                cells[c] = m_table.column(c).title;
            drawRow(y, cells, {}, true);
        } else {
            const int r = line - textLines - 1;
            for (int c = 0; c < n; ++c)
                cells[c] = TExportTable::Text(m_table.type(c), m_table.value(r, c));
            drawRow(y, cells, m_table.RowStyle ? m_table.RowStyle(r) : TRowStyle{}, false);
        }
    }
}

void TGridPrint::Print(QPrinter &printer) const
{
    QPainter p;
    if (!p.begin(&printer))
        return;
    const Geometry g = Measure(printer, printer.pageLayout().paintRectPixels(printer.resolution()));
    for (int page = 0; page < g.pages; ++page) {
        // A printer starts on its first page, so a break before page 0 would put out an empty
        // sheet.
        if (page > 0)
            printer.newPage();
        PaintPage(p, g, page);
    }
    p.end();
}

int TGridPrint::PageCount(QPrinter &printer) const
{
    return Measure(printer, printer.pageLayout().paintRectPixels(printer.resolution())).pages;
}
