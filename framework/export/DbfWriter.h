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
        // Asked when a part's file exists; false stops the export without a word.
        std::function<bool(const QString &file)> AskReplace;
    };
    struct Result
    {
        QStringList files;                          // parts written
        QStringList errors;                         // one message per part that failed
        bool stopped = false;                       // the user kept an existing file
    };

    // A part that fails is told in `errors` and the next part goes on.
    static Result Write(const TExportTable &table, const QString &chosenPath, const Options &options);
    static int PartCount(int rows, bool split);
    static QString PartPath(const QString &chosenPath, int part);
    static QStringList FieldNames(const QStringList &names);
};
