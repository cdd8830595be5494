#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class TExportTable;

// The one DBF writer (shapelib): every field of the table, in parts of at most 65,000 rows named
// "1_name.dbf", "2_name.dbf"... beside the chosen name, or whole in "1_name.dbf". Text is UTF-8
// (a .cpg beside each table says so) with sizes from the data, at most 254; numbers keep their
// exact digits; dates are date fields. Field names are unique within their 10 characters.
class TDbfWriter
{
public:
    static constexpr int PartRows = 65000;

    struct Options
    {
        bool split = true;                          // "DBF"; false: "DBF intreg"
    };
    struct Result
    {
        QStringList files;                          // parts written
        QStringList errors;                         // one message per part that failed
    };

    // A part that fails is told in `errors` and the next part goes on. The parts take their names
    // together at the end: an export stopped on the way (its progress raising) replaces none.
    static Result Write(const TExportTable &table, const QString &chosenPath, const Options &options);
    // The files an export of `rows` rows writes, to ask about those that exist before it starts.
    static QStringList PartPaths(const QString &chosenPath, int rows, bool split);
    static int PartCount(int rows, bool split);
    static QString PartPath(const QString &chosenPath, int part);
    static QStringList FieldNames(const QStringList &names);
};
