#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Reads a file back the way a user's spreadsheet program does: LibreOffice headless converts it
// to CSV (UTF-8, comma, quotes) with a profile of this test run's own, so parallel runs do not
// share one. Available() is false where LibreOffice is not installed; tests then skip.
namespace SpreadsheetReader {

bool Available();
// inputFilter: LibreOffice's import filter with its options ("dBase:76"), empty to let it guess.
// Answers the rows; an empty list with *error set when the conversion failed.
QList<QStringList> Read(const QString &file, const QString &inputFilter, QString *error);
// Several files of one filter in one LibreOffice start (most of a conversion's time); their base
// names must differ. Answers each file's rows, in order; an empty list for a file not converted.
QList<QList<QStringList>> ReadAll(const QStringList &files, const QString &inputFilter, QString *error);
// One CSV text into rows (quotes and doubled quotes, line breaks inside quotes).
QList<QStringList> ParseCsv(const QString &text, QChar separator = u',');

} // namespace SpreadsheetReader
