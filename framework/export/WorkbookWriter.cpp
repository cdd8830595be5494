/*
 * Writes an export table as an .xlsx workbook with one sheet, in two ways. WriteRapid() streams a
 * title row and typed cells with little memory; WriteFormatted() builds a laid-out report with
 * title lines, header, multi-level column titles, styled rows, summary and footer. Both check the
 * row count before touching the disk, fill a Book on the temporary file of a TSafeTarget, close
 * it, report the last progress and then commit. The Book must be closed before the commit, since
 * libxlsxwriter puts the workbook file together on closing.
 */
#include "WorkbookWriter.h"

#include "ClientDataSet.h"
#include "Decimal.h"
#include "ExportTable.h"
#include "QirException.h"
#include "SafeTarget.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QLocale>
#include <cmath>

#include <xlsxwriter.h>

namespace {

// Widths from the titles and the first rows, since the sheet is written before all rows are seen.
constexpr int MeasuredRows = 1000;
constexpr int MaxCellText = 32767;

// libxlsxwriter refuses a string above the limit of a cell and would leave the cell out, so the
// text is cut instead. The limit is in characters, hence the cut before the conversion to bytes.
QByteArray utf8(const QString &s) { return (s.size() > MaxCellText ? s.left(MaxCellText) : s).toUtf8(); }

// 1048576 as "1.048.576".
QString grouped(qint64 n)
{
    QString s = QString::number(n);
    // Working from the right keeps the positions still to come valid: 1048576 has seven digits, so
    // points go in at 4 and then at 1.
    for (qsizetype i = s.size() - 3; i > 0; i -= 3)
        s.insert(i, u'.');
    return s;
}

lxw_color_t rgb(const QColor &c) { return lxw_color_t((c.red() << 16) | (c.green() << 8) | c.blue()); }

// Owns the workbook until it is closed; a failure leaves the temporary file to TSafeTarget.
class Book
{
public:
    // With constantMemory the library writes a row out as soon as a later one begins, so cells
    // must come in row order and no earlier row can be touched again. Without it the sheet stays
    // in memory until the close.
    Book(const QString &file, bool constantMemory)
    {
        lxw_workbook_options options = {};
        options.constant_memory = constantMemory ? LXW_TRUE : LXW_FALSE;
        options.use_zip64 = LXW_TRUE;   // very large sheets
        m_name = QFile::encodeName(file);
        m_wb = workbook_new_opt(m_name.constData(), &options);
        if (!m_wb)
            RaiseError(QStringLiteral("Nu se poate crea fisierul ") + QDir::toNativeSeparators(file));
        m_ws = workbook_add_worksheet(m_wb, nullptr);
    }
    // Reached with an open workbook only when an exception passes through. workbook_close is also
    // what frees the library's memory. The Book is declared after the TSafeTarget in both writers,
    // so the file is closed before it is deleted.
    ~Book()
    {
        if (m_wb)
            workbook_close(m_wb);
    }
    void close(const QString &file)
    {
        // workbook_close frees the workbook even when it reports an error, so the pointer is
        // cleared before the result is tested; otherwise the destructor would close it again.
        const lxw_error e = workbook_close(m_wb);
        m_wb = nullptr;
        if (e != LXW_NO_ERROR)
            RaiseError(QStringLiteral("Nu se poate scrie fisierul ") + QDir::toNativeSeparators(file) + QStringLiteral(": ")
                       + QString::fromUtf8(lxw_strerror(e)));
    }
    lxw_workbook *wb() const { return m_wb; }
    lxw_worksheet *ws() const { return m_ws; }

private:
    QByteArray m_name;
    lxw_workbook *m_wb = nullptr;
    lxw_worksheet *m_ws = nullptr;
};

// The width is the longest text plus 2, held between 6 and 60: 3 characters give 6, 20 give 22 and
// 100 give 60. Lengths are those of TExportTable::Text(), whatever number format the cell gets. A
// row beyond the measured ones may hold a longer text and does not widen its column.
void setWidths(lxw_worksheet *ws, const TExportTable &t, const QList<int> &titleChars)
{
    const int rows = qMin(t.rowCount(), MeasuredRows);
    for (int c = 0; c < t.columnCount(); ++c) {
        int chars = c < titleChars.size() ? titleChars[c] : 0;
        for (int r = 0; r < rows; ++r)
            chars = qMax(chars, int(TExportTable::Text(t.type(c), t.value(r, c)).size()));
        worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), qBound(6, chars + 2, 60), nullptr);
    }
}

void progress(const TExportTable &t, int row, int rows) { t.Progress(row, rows); }

} // namespace

// "a.xls" becomes "a.xlsx", while any other ending is kept and added to: "a.csv" becomes
// "a.csv.xlsx".
QString TWorkbookWriter::WithExtension(const QString &path)
{
    if (path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        return path;
    // A workbook named ".xls" makes spreadsheet programs warn that content and name disagree.
    if (path.endsWith(QLatin1String(".xls"), Qt::CaseInsensitive))
        return path + u'x';
    return path + QStringLiteral(".xlsx");
}

// Takes the rows of the whole sheet, titles and surrounding lines included. The callers add them
// up as qint64, so the sum cannot overflow before it is compared.
void TWorkbookWriter::CheckRows(qint64 rows)
{
    if (rows > MaxRows)
        RaiseError(QStringLiteral("Rezultatul are prea multe randuri pentru o foaie Excel: %1 randuri, iar o foaie are cel "
                                  "mult %2. Exportati in CSV sau DBF.")
                       .arg(grouped(rows), grouped(MaxRows)));
}

int TWorkbookWriter::MiddleColumn(int n)
{
    // 1-based n/2 with a half rounded to the even neighbour, never before the first column.
    const int oneBased = int(std::nearbyint(n / 2.0));
    return qMax(1, oneBased) - 1;
}

void TWorkbookWriter::WriteRapid(const TExportTable &t, const QString &path)
{
    const int rows = t.rowCount();
    // One more for the title row.
    CheckRows(qint64(rows) + 1);
    TSafeTarget target(path);
    {
        // Constant memory works here because the title row and then the data rows are written
        // strictly from top to bottom.
        Book book(target.tempPath(), true);
        lxw_worksheet *ws = book.ws();
        lxw_format *bold = workbook_add_format(book.wb());
        format_set_bold(bold);
        lxw_format *date = workbook_add_format(book.wb());
        format_set_num_format(date, "dd/mm/yyyy");
        lxw_format *stamp = workbook_add_format(book.wb());
        format_set_num_format(stamp, "dd/mm/yyyy hh:mm:ss");
        lxw_format *time = workbook_add_format(book.wb());
        format_set_num_format(time, "hh:mm:ss");
        QList<int> titleChars;
        for (int c = 0; c < t.columnCount(); ++c)
            titleChars << int(t.column(c).title.size());
        setWidths(ws, t, titleChars);
        for (int c = 0; c < t.columnCount(); ++c)
            worksheet_write_string(ws, 0, lxw_col_t(c), utf8(t.column(c).title).constData(), bold);
        QList<FieldType> types;
        for (int c = 0; c < t.columnCount(); ++c)
            types << t.type(c);
        for (int r = 0; r < rows; ++r) {
            progress(t, r, rows);
            const lxw_row_t row = lxw_row_t(r + 1);
            for (int c = 0; c < t.columnCount(); ++c) {
                const QVariant v = t.value(r, c);
                // An empty cell is simply not written; there is no border or fill to keep.
                if (v.isNull() || !v.isValid())
                    continue;
                const lxw_col_t col = lxw_col_t(c);
                switch (types[c]) {
                case FieldType::Integer:
                case FieldType::LargeInt:
                case FieldType::Float:
                    worksheet_write_number(ws, row, col, v.toDouble(), nullptr);
                    break;
                case FieldType::Decimal:
                    worksheet_write_number(ws, row, col,
                                           v.metaType() == QMetaType::fromType<Decimal>() ? v.value<Decimal>().toDouble() : v.toDouble(),
                                           nullptr);
                    break;
                case FieldType::Boolean:
                    worksheet_write_boolean(ws, row, col, v.toBool(), nullptr);
                    break;
                case FieldType::Date: {
                    const QDate d = v.toDate();
                    lxw_datetime dt = {d.year(), d.month(), d.day(), 0, 0, 0};
                    worksheet_write_datetime(ws, row, col, &dt, date);
                    break;
                }
                case FieldType::DateTime: {
                    const QDateTime d = v.toDateTime();
                    // Milliseconds travel as a fraction of the second: 5 s and 250 ms are 5.25.
                    lxw_datetime dt = {d.date().year(), d.date().month(), d.date().day(), d.time().hour(), d.time().minute(),
                                       d.time().second() + d.time().msec() / 1000.0};
                    worksheet_write_datetime(ws, row, col, &dt, stamp);
                    break;
                }
                case FieldType::Time: {
                    const QTime d = v.toTime();
                    // With year, month and day at 0 the library stores the time alone, as a
                    // fraction of a day: 06:00:00 is 0.25.
                    lxw_datetime dt = {0, 0, 0, d.hour(), d.minute(), d.second() + d.msec() / 1000.0};
                    worksheet_write_datetime(ws, row, col, &dt, time);
                    break;
                }
                default:
                    worksheet_write_string(ws, row, col, utf8(TExportTable::Text(types[c], v)).constData(), nullptr);
                }
            }
        }
        // Closed explicitly because a failed write raises from here, while the destructor has no
        // way to report it.
        book.close(target.tempPath());
    }
    t.Progress(t.rowCount(), t.rowCount());
    target.commit();
}

// Splits captions at "|" into title rows, one level per round. "Date|Nume", "Date|Cod" and "Total"
// give the rows "Date", "", "Total" and "Nume", "Cod", "", with "Date" merged over two columns and
// "Total" over two rows. The text of a merged area is in its top left cell. Without multiTitle
// there is one row, no merge, and "|" stays in the text.
TWorkbookWriter::Titles TWorkbookWriter::SplitTitles(const QStringList &titles, bool multiTitle)
{
    Titles out;
    const int n = int(titles.size());
    out.texts << titles;
    // Spreadsheet programs reject a sheet whose merged ranges overlap. Columns 0-1 and then 1-2 of
    // one row become 0-2. After each join the search starts again, because the larger area may now
    // touch one that was already passed.
    const auto addMerge = [&out](Merge m) {
        // Overlapping merges are one merged area.
        for (bool joined = true; joined;) {
            joined = false;
            for (int i = 0; i < out.merges.size(); ++i) {
                const Merge &o = out.merges[i];
                if (o.row1 <= m.row2 && m.row1 <= o.row2 && o.col1 <= m.col2 && m.col1 <= o.col2) {
                    // The union is computed before removeAt(), which ends the life of the
                    // reference o.
                    m = {qMin(m.row1, o.row1), qMin(m.col1, o.col1), qMax(m.row2, o.row2), qMax(m.col2, o.col2)};
                    out.merges.removeAt(i);
                    joined = true;
                    break;
                }
            }
        }
        out.merges << m;
    };
    if (!multiTitle)
        return out;
    // Each round with a split takes one "|" out of every caption that still has one, so the loop
    // ends. The round that finds none removes the empty row it had added.
    for (int t = 0;; ++t) {
        out.texts << QStringList(QList<QString>(n));
        // Taken after the row is appended, since appending may move the rows; nothing may be added
        // to out.texts while these references are in use.
        QStringList &upper = out.texts[t];
        QStringList &lower = out.texts[t + 1];
        QString group;
        bool split = false;
        for (int x = 0; x < n; ++x) {
            const qsizetype bar = upper[x].indexOf(u'|');
            if (bar < 0)
                continue;
            split = true;
            lower[x] = upper[x].mid(bar + 1);
            upper[x] = upper[x].left(bar);
            // Joins a column to its left neighbour when both are split at this level and share the
            // upper text. A joined text is cleared, so for a third equal column upper[x - 1] is
            // already empty and group supplies the comparison.
            if (x > 0 && !lower[x - 1].isEmpty() && (upper[x] == upper[x - 1] || upper[x] == group)) {
                group = upper[x];
                upper[x].clear();
                addMerge({t, x - 1, t, x});
            }
        }
        if (!split) {
            out.texts.removeLast();
            return out;
        }
        // A column with nothing below takes the cell under it into its own area. On deeper levels
        // these pairs overlap and grow together, so "Total" beside "A|B|C" covers three rows.
        for (int x = 0; x < n; ++x)
            if (lower[x].isEmpty())
                addMerge({t, x, t + 1, x});
    }
}

// Goes down the sheet with row as the next free line; each block is written from row and then
// moves it on. The line counts worked out at the top serve both the row check and these moves, so
// a changed block has to change them too.
void TWorkbookWriter::WriteFormatted(const TExportTable &t, const TWorkbookLayout &l, const QString &path)
{
    const int n = t.columnCount();
    const int rows = t.rowCount();
    QStringList captions;
    for (int c = 0; c < n; ++c)
        captions << t.column(c).title;
    const Titles titles = SplitTitles(captions, l.multiTitle);
    // Without columns there is no title row, although SplitTitles() still returns one.
    const int titleRows = n > 0 ? int(titles.texts.size()) : 0;
    // A block that has lines is followed by one blank line; an empty block takes no space.
    const int titleLines = l.title.isEmpty() ? 0 : int(l.title.size()) + 1;
    const int headerLines = l.header.lineCount() ? l.header.lineCount() + 1 : 0;
    // The single row added is the summary; footerRowCount are the rows left between it and the
    // footer. Checked before the target exists, so a refusal leaves no temporary file.
    CheckRows(qint64(titleLines) + headerLines + titleRows + rows + 1 + l.footerRowCount + l.footer.lineCount());

    TSafeTarget target(path);
    {
        // Kept in memory because cells are not written in row order: a merged title may reach into
        // a lower row before the plain titles of the row above are written.
        Book book(target.tempPath(), false);
        lxw_workbook *wb = book.wb();
        lxw_worksheet *ws = book.ws();
        const QByteArray fontName = l.fontName.toUtf8();
        const auto fontOf = [&](lxw_format *f) {
            format_set_font_name(f, fontName.constData());
            format_set_font_size(f, l.fontSize);
            return f;
        };
        // An invalid colour leaves the cell without a fill.
        const auto fill = [](lxw_format *f, const QColor &c) {
            if (c.isValid())
                format_set_bg_color(f, rgb(c));
            return f;
        };
        const auto write = [ws](int r, int c, const QString &s, lxw_format *f) {
            worksheet_write_string(ws, lxw_row_t(r), lxw_col_t(c), utf8(s).constData(), f);
        };
        int row = 0;

        // Title lines, each merged over the table.
        lxw_format *titleFormat = fill(fontOf(workbook_add_format(wb)), l.titleColor);
        format_set_align(titleFormat, LXW_ALIGN_CENTER);
        for (int i = 0; i < l.title.size(); ++i) {
            // The library refuses to merge a single cell, so a table of one column gets a plain
            // cell.
            if (n > 1)
                worksheet_merge_range(ws, lxw_row_t(row + i), 0, lxw_row_t(row + i), lxw_col_t(n - 1),
                                      utf8(l.title[i]).constData(), titleFormat);
            else
                write(row + i, 0, l.title[i], titleFormat);
        }
        row += titleLines;

        // Writes up to three texts per line: left in the first column, right in the last, center
        // in the middle one. The last write to a cell wins: with one column the three share it,
        // and with two the center text falls on the left one.
        const auto texts = [&](const TWorkbookTexts &item, int at) {
            lxw_format *left = fill(fontOf(workbook_add_format(wb)), item.color);
            lxw_format *right = fill(fontOf(workbook_add_format(wb)), item.color);
            format_set_align(right, LXW_ALIGN_RIGHT);
            lxw_format *center = fill(fontOf(workbook_add_format(wb)), item.color);
            format_set_align(center, LXW_ALIGN_CENTER);
            const int last = qMax(0, n - 1);
            for (int i = 0; i < item.lineCount(); ++i) {
                if (i < item.left.size())
                    write(at + i, 0, item.left[i], left);
                if (i < item.right.size())
                    write(at + i, last, item.right[i], right);
                if (i < item.center.size())
                    write(at + i, MiddleColumn(n), item.center[i], center);
            }
        };
        texts(l.header, row);
        row += headerLines;

        // Column titles.
        QList<int> titleChars(n, 0);
        // Merged areas go first and note their cells in inMerge. worksheet_merge_range has already
        // filled and formatted the whole area, so writing those cells again as plain titles would
        // overwrite its text and format.
        if (titleRows > 0) {
            lxw_format *plain = fill(fontOf(workbook_add_format(wb)), l.fixedColor);
            format_set_border(plain, LXW_BORDER_THIN);
            format_set_text_wrap(plain);
            lxw_format *merged = fill(fontOf(workbook_add_format(wb)), l.fixedColor);
            format_set_border(merged, LXW_BORDER_THIN);
            format_set_text_wrap(merged);
            format_set_align(merged, LXW_ALIGN_CENTER);
            format_set_align(merged, LXW_ALIGN_VERTICAL_CENTER);
            QSet<QPair<int, int>> inMerge;
            for (const Merge &m : titles.merges) {
                worksheet_merge_range(ws, lxw_row_t(row + m.row1), lxw_col_t(m.col1), lxw_row_t(row + m.row2),
                                      lxw_col_t(m.col2), utf8(titles.texts[m.row1][m.col1]).constData(), merged);
                for (int r = m.row1; r <= m.row2; ++r)
                    for (int c = m.col1; c <= m.col2; ++c)
                        inMerge.insert({r, c});
            }
            for (int r = 0; r < titleRows; ++r)
                for (int c = 0; c < n; ++c) {
                    if (!titles.merges.isEmpty() && inMerge.contains({r, c}))
                        continue;
                    write(row + r, c, titles.texts[r][c], plain);
                    // Captions inside merged areas do not count towards the column width, as those
                    // cells are skipped above.
                    if (!titles.texts[r][c].isEmpty())
                        titleChars[c] = qMax(titleChars[c], int(titles.texts[r][c].size()));
                }
        }
        row += titleRows;
        setWidths(ws, t, titleChars);

        // Data rows: one format per distinct row style and kind of cell.
        QHash<quint64, lxw_format *> formats;
        // Formats belong to the workbook and live until it is closed, so one per cell would pile
        // up; equal styles share one. A shared format must not be changed after it is handed out,
        // because the cells using it would change as well.
        const auto formatOf = [&](const TRowStyle &s, char kind) {
            // The parts of the key use separate bits: kind in 0-1, bold in 4, italic in 5, font
            // from 6 to 30, fill from 32 to 56. An invalid colour is 0x1000000, one above the
            // largest 24-bit colour, which keeps "no colour" apart from black.
            const quint64 key = (quint64(s.fill.isValid() ? s.fill.rgb() & 0xFFFFFF : 0x1000000) << 32)
                              ^ (quint64(s.font.isValid() ? s.font.rgb() & 0xFFFFFF : 0x1000000) << 6)
                              ^ (quint64(s.bold) << 4) ^ (quint64(s.italic) << 5)
                              ^ quint64(kind == 's' ? 0 : kind == 't' ? 1 : kind == 'd' ? 2 : 3);
            if (lxw_format *f = formats.value(key))
                return f;
            lxw_format *f = workbook_add_format(wb);
            format_set_border(f, LXW_BORDER_THIN);
            fill(f, s.fill);
            if (s.font.isValid())
                format_set_font_color(f, rgb(s.font));
            if (s.bold)
                format_set_bold(f);
            if (s.italic)
                format_set_italic(f);
            if (kind == 't')
                format_set_num_format(f, "@");
            else if (kind == 'd')
                format_set_num_format(f, "#,##0.00");
            else if (kind == 'i')
                format_set_num_format(f, "#,##0");
            formats.insert(key, f);
            return f;
        };
        QList<FieldType> types;
        for (int c = 0; c < n; ++c)
            types << t.type(c);
        for (int r = 0; r < rows; ++r) {
            progress(t, r, rows);
            TRowStyle style;
            // A style from the callback replaces the layout's data colour entirely: when its fill
            // is invalid, the row has no fill.
            if (t.RowStyle)
                style = t.RowStyle(r);
            else
                style.fill = l.dataColor;
            const lxw_row_t at = lxw_row_t(row + r);
            for (int c = 0; c < n; ++c) {
                const QVariant v = t.value(r, c);
                const lxw_col_t col = lxw_col_t(c);
                // Unlike WriteRapid(), the cell is written, so that border and row colour run on
                // without a gap.
                if (v.isNull() || !v.isValid()) {
                    worksheet_write_blank(ws, at, col, formatOf(style, 's'));
                    continue;
                }
                switch (types[c]) {
                case FieldType::Integer:
                case FieldType::LargeInt:
                    worksheet_write_number(ws, at, col, v.toDouble(), formatOf(style, 'i'));
                    break;
                case FieldType::Float:
                    worksheet_write_number(ws, at, col, v.toDouble(), formatOf(style, 'd'));
                    break;
                case FieldType::Decimal:
                    worksheet_write_number(ws, at, col,
                                           v.metaType() == QMetaType::fromType<Decimal>() ? v.value<Decimal>().toDouble() : v.toDouble(),
                                           formatOf(style, 'd'));
                    break;
                case FieldType::Date:
                case FieldType::DateTime: {
                    // Day/month/year as text, the time of day dropped.
                    const QDate d = types[c] == FieldType::Date ? v.toDate() : v.toDateTime().date();
                    // No leading zeros, unlike TExportTable::Text(): 5 March 2024 is "5/3/2024".
                    // The 't' format marks the cell as text.
                    worksheet_write_string(ws, at, col,
                                           QStringLiteral("%1/%2/%3").arg(d.day()).arg(d.month()).arg(d.year()).toUtf8().constData(),
                                           formatOf(style, 't'));
                    break;
                }
                // Booleans and times arrive here too and are stored as text, "1" or "0" and
                // hh:mm:ss, where WriteRapid() writes typed cells.
                default: {
                    QString s = TExportTable::Text(types[c], v);
                    // "=A1" is stored as " =A1"; WriteRapid() leaves such a text unchanged.
                    if (s.startsWith(u'='))
                        s.prepend(u' ');
                    worksheet_write_string(ws, at, col, utf8(s).constData(), formatOf(style, 's'));
                }
                }
            }
        }
        row += rows;

        // Summary row, written also when no column has a summary text.
        lxw_format *summary = fill(fontOf(workbook_add_format(wb)), l.summaryColor);
        format_set_border(summary, LXW_BORDER_THIN);
        // A summary list shorter than the table is filled up with empty cells, so the border and
        // colour reach the last column.
        for (int c = 0; c < n; ++c)
            write(row, c, c < l.summary.size() ? l.summary[c] : QString(), summary);
        row += 1 + l.footerRowCount;
        texts(l.footer, row);
        book.close(target.tempPath());
    }
    // Last chance to stop: an exception raised here skips the commit, and the target's destructor
    // removes the finished temporary file.
    t.Progress(t.rowCount(), t.rowCount());
    target.commit();
}
