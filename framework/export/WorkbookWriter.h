#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

class TExportTable;

// Texts above or below a table: line i of each list in row i, left in the first column, right in
// the last, centre in the middle one.
struct TWorkbookTexts
{
    QStringList left, center, right;
    QColor color;                      // invalid: no fill
    int lineCount() const { return qMax(left.size(), qMax(center.size(), right.size())); }
};

// The layout of a formatted sheet, from the top: title lines merged over the table, header,
// column titles (split into levels at "|", equal neighbours merged), data rows with their row
// style, the summary row, the footer. Invalid colours mean no fill.
struct TWorkbookLayout
{
    QStringList title;
    QColor titleColor;
    TWorkbookTexts header, footer;
    QStringList summary;               // one text per column, may be shorter
    int footerRowCount = 0;            // rows kept free between the summary row and the footer
    bool multiTitle = true;
    QColor fixedColor = QColor(0x87, 0xCE, 0xEB);   // sky blue
    QColor summaryColor = QColor(0xFF, 0xFF, 0xE1); // tool-tip yellow
    QColor dataColor;                  // fill of every data cell when the table has no row style
    QString fontName = QStringLiteral("Tahoma");
    double fontSize = 8;
};

// The one workbook writer (.xlsx, libxlsxwriter). The file is written under a temporary name and
// replaces the target only when complete; a table taller than a worksheet is refused up front.
class TWorkbookWriter
{
public:
    static constexpr int MaxRows = 1048576;

    // Titles and rows only, numbers and dates as values, streamed row by row (constant memory).
    static void WriteRapid(const TExportTable &table, const QString &path);
    // The full layout above; dates as text d/m/yyyy in text cells, a text starting with "="
    // gets a blank in front.
    static void WriteFormatted(const TExportTable &table, const TWorkbookLayout &layout, const QString &path);
    // Raises the Romanian refusal when `rows` sheet rows do not fit.
    static void CheckRows(qint64 rows);
    // The middle column (from 0) of n columns: n/2 rounded half to even, at least the first.
    static int MiddleColumn(int n);
    // Column titles split into levels: texts[level][column] and the merged ranges.
    struct Merge { int row1, col1, row2, col2; };
    struct Titles { QList<QStringList> texts; QList<Merge> merges; };
    static Titles SplitTitles(const QStringList &titles, bool multiTitle);
    // The name with ".xlsx" at its end (".xls" becomes ".xlsx").
    static QString WithExtension(const QString &path);
};
