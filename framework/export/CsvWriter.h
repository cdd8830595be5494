#pragma once

#include <QString>

class TExportTable;

// The one CSV writer: tab-separated, UTF-8 with a byte-order mark, lines ending CR LF, every line
// starting with a tab. A value holding a tab, a line break or a quote is quoted (quotes doubled);
// a text (not a number) starting with "=", "+", "-" or "@" gets an apostrophe in front, so a
// spreadsheet program shows it rather than running it as a formula.
class TCsvWriter
{
public:
    static void Write(const TExportTable &table, const QString &path);
    static QString Cell(const QString &text, bool isText);
};
