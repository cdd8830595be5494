#pragma once

#include "ExportTable.h"

#include <QFont>
#include <QPageLayout>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QPaintDevice;
class QPainter;
class QPrinter;
class TPageSource;

// The "Print" export: the rows of a result as the grid shows them, on landscape pages with 1 mm
// margins, fitted to the page width, in Tahoma with the rows' colours; the first page starts with
// the given text lines, every page has the caption at the top left and the date and time of
// printing at the bottom right. Every line has the same height, so the pages are known without
// painting them: a page is painted only when it is shown or printed.
class TGridPrint
{
public:
    TGridPrint(const TExportTable &table, const QString &caption, const QStringList &lines);

    static QPageLayout PageLayout();
    void Print(QPrinter &printer) const;
    int PageCount(QPrinter &printer) const;
    // The pages for a preview that paints only the page it shows. The print must outlive it.
    std::unique_ptr<TPageSource> Pages() const;

    // How the pages reach the user: a print preview; tests print into a file.
    using Output = std::function<void(const TGridPrint &print)>;
    static void Show(const TGridPrint &print);
    static Output SetOutput(Output output);

    // Where everything goes on the pages of one device.
    struct Geometry
    {
        QRectF page;               // the printable rectangle, in the device's pixels
        QFont font;
        double rowHeight = 0, charWidth = 0;
        QList<double> widths;
        int perPage = 1;           // lines on a page
        int lines = 0;             // text lines, the title row and the rows
        int pages = 1;
        QString printed;
    };
    Geometry Measure(QPaintDevice &device, const QRectF &page) const;
    void PaintPage(QPainter &painter, const Geometry &g, int page) const;

private:
    const TExportTable &m_table;
    QString m_caption;
    QStringList m_lines;
};
