#pragma once

#include <QList>
#include <QMap>
#include <QPageLayout>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class QPagedPaintDevice;
class QPainter;
class TClientDataSet;

// A printed layout of the program's own (docs/report-layouts.md): bands of fixed height in
// millimetres holding texts, fields by column name, totals and lines.
struct TLayoutItem
{
    enum Type { Text, Field, Sum, Count, Line };
    Type type = Text;
    QString text;          // Text: with {page}, {pages}, {date}, {param:@Name}
    QString name;          // Field, Sum: the column
    QString format;        // numbers: "###,###,###,##0.00"; dates: "dd/MM/yyyy"
    double x = 0, y = 0, w = 0, h = 0;
    Qt::Alignment align = Qt::AlignLeft;
    bool bold = false, italic = false;
    double size = 0;       // points; 0: the layout's
};

struct TLayoutBand
{
    bool present = false;
    double height = 0;
    QList<TLayoutItem> items;
};

struct TLayoutGroup
{
    QString field;
    TLayoutBand header, footer;
};

class TReportLayout
{
public:
    // Reads a layout file; a file that is not a layout raises a Romanian message.
    static TReportLayout Load(const QString &path);
    static TReportLayout Parse(const QByteArray &xml, const QString &path = {});

    QString routine;           // the routine that gives the rows (document layouts)
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    double margin = 12;        // mm
    QString fontFamily = QStringLiteral("DejaVu Sans");
    double fontSize = 9;
    TLayoutBand title, pageHeader, detail, summary, pageFooter;
    QList<TLayoutGroup> groups;   // outermost first

    QStringList Columns() const;  // every column the layout names
};

// Lays a result out on pages and paints them. Pages are laid out as far as they are asked for,
// so the first page of a long result is ready at once.
class TLayoutRenderer
{
public:
    TLayoutRenderer(const TReportLayout &layout, const TClientDataSet &data, QMap<QString, QString> params = {});
    ~TLayoutRenderer();

    // Raises when the layout names a column the result lacks.
    void Check() const;
    void SetPageSize(const QSizeF &mm) { m_pageMm = mm; reset(); }
    int PageCount();                                    // lays out every page
    bool HasPage(int page);                             // from 0; lays out up to it
    int LaidOutPages() const { return int(m_pages.size()); }
    bool Done() const { return m_done; }                // every page laid out
    // With wholeCount false, a "{pages}" not yet known is shown as "..." instead of laying out
    // every page first (a preview whose pages are still being laid out).
    void RenderPage(QPainter &painter, int page, double dotsPerMm, bool wholeCount = true);
    // Every page on a printer or a PDF writer (its page layout is set from the layout's).
    void Print(QPagedPaintDevice &device);
    void WritePdf(const QString &path);
    QPageLayout PageLayout() const;

private:
    struct Placement { const TLayoutBand *band; int group; int first; int last; double y; };
    void reset();
    bool layoutNextPage();
    double bodyBottom() const;
    QString valueText(const TLayoutItem &item, int row, int first, int last) const;
    QString fieldText(int column, const QVariant &v, const QString &format) const;
    QString groupValue(int group, int row) const;

    const TReportLayout &m_layout;
    const TClientDataSet &m_data;
    QMap<QString, QString> m_params;
    QSizeF m_pageMm{210, 297};
    QMap<QString, int> m_columns;
    std::vector<std::vector<Placement>> m_pages;
    // Where the lay-out stopped: the next row and the open groups' first rows.
    int m_nextRow = 0;
    bool m_titleDone = false, m_done = false;
    QList<int> m_groupStart;
    int m_pendingFooters = 0;   // footers still to place before the next row (innermost counted)
};
