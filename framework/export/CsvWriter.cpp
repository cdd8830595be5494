/*
 * Streams an export table into a text file through a byte buffer. Write() encodes the titles and
 * then row after row into that buffer, and hands it to the file in blocks of about a megabyte;
 * text values first pass through Cell(), which adds the apostrophe and the quotes. The bytes go to
 * the temporary file of a TSafeTarget, and commit() gives it the final name once the file is
 * closed and the last progress call has returned.
 */
#include "CsvWriter.h"

#include "ExportTable.h"
#include "QirException.h"
#include "SafeTarget.h"

#include <QDir>
#include <QFile>

// The apostrophe goes in before the search for characters to quote, so it ends up inside the
// quotes: =a"b becomes '=a"b and then "'=a""b".
QString TCsvWriter::Cell(const QString &text, bool isText)
{
    QString s = text;
    if (isText && !s.isEmpty()) {
        const QChar first = s.front();
        // A spreadsheet also takes a formula after a leading tab or carriage return.
        if (first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t' || first == u'\r')
            s.prepend(u'\'');
    }
    bool quote = false;
    for (const QChar ch : std::as_const(s))
        if (ch == u'\t' || ch == u'\n' || ch == u'\r' || ch == u'"') {
            quote = true;
            break;
        }
    if (quote)
        s = u'"' + s.replace(u'"', QStringLiteral("\"\"")) + u'"';
    return s;
}

void TCsvWriter::Write(const TExportTable &t, const QString &path)
{
    TSafeTarget target(path);
    {
        QFile file(target.tempPath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            RaiseError(QStringLiteral("Nu se poate scrie fisierul ") + QDir::toNativeSeparators(path) + QStringLiteral(": ")
                       + file.errorString());
        // The mark is the buffer's first content, so it reaches the file ahead of the titles, also
        // when there are no rows.
        QByteArray buffer("\xEF\xBB\xBF");
        const auto flush = [&] {
            if (file.write(buffer) != buffer.size())
                RaiseError(QStringLiteral("Nu se poate scrie fisierul ") + QDir::toNativeSeparators(path) + QStringLiteral(": ")
                           + file.errorString());
            buffer.clear();
        };
        const int n = t.columnCount();
        QString line;
        for (int c = 0; c < n; ++c)
            line += u'\t' + Cell(t.column(c).title, true);
        buffer += line.toUtf8() + "\r\n";
        QList<FieldType> types;
        QList<bool> text;
        for (int c = 0; c < n; ++c) {
            types << t.type(c);
            text << (types[c] == FieldType::Text || types[c] == FieldType::Unknown || types[c] == FieldType::Blob);
        }
        const int rows = t.rowCount();
        for (int r = 0; r < rows; ++r) {
            t.Progress(r, rows);
            line.clear();
            for (int c = 0; c < n; ++c) {
                line += u'\t';
                const QString value = TExportTable::Text(types[c], t.value(r, c));
                // Numbers, dates and flags hold nothing to quote or to neutralise.
                line += text[c] ? Cell(value, true) : value;
            }
            buffer += line.toUtf8() + "\r\n";
            if (buffer.size() > (1 << 20))
                flush();
        }
        flush();
        // QFile has a buffer of its own, so a full disk may show only here; close() returns no
        // result to test.
        if (!file.flush())
            RaiseError(QStringLiteral("Nu se poate scrie fisierul ") + QDir::toNativeSeparators(path) + QStringLiteral(": ")
                       + file.errorString());
        file.close();
    }
    t.Progress(t.rowCount(), t.rowCount());
    target.commit();
}
