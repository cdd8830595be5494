#pragma once

#include "DbfWriter.h"
#include "ExportTable.h"
#include "WorkbookWriter.h"

#include <QString>
#include <QStringList>
#include <functional>

class Connection;
class TClientDataSet;
class TReportParams;

// The exports of a report's result, without windows: the report window and the command line use
// them. A result's hidden Color column fills its row; its Font column ("Color=n;Style=Bold
// Italic;") gives the row's font colour and style.
class TReportExport
{
public:
    enum class Kind { ExcelRapid, ExcelFormatted, Print, Csv, Dbf, DbfWhole };
    static QStringList KindCaptions();   // as the "Export" choice lists them, in Kind order

    // The row style of a result from its Color and Font columns.
    static TRowStyle RowStyle(const TClientDataSet &result, int row);
    // A Windows colour number (blue-green-red from the high byte down).
    static QColor FromWindowsColor(qint64 color);
    // Every field of the result (CSV and DBF), or the given columns (what the grid shows), with
    // the rows' styles.
    static TExportTable Table(const TClientDataSet &result, const QList<TExportTable::Column> &columns = {});

    // The "Antet" initialisation value; refused when the database has none.
    static QString Antet(Connection &con);
    // The formatted sheet: "Antet" as the header's left text, Tahoma 8, sky-blue titles.
    static TWorkbookLayout FormattedLayout(const QString &antet);
    // "\r\n\t\tCaption = value" for each parameter with a value, in order.
    static QString ParametersText(const TReportParams &params);
    // The file name proposed for a report: its name made safe for a file system.
    static QString FileName(const QString &reportName);

    // Writes a file export; answers the files written (DBF: one per part, errors in `dbf`).
    // Refuses an inactive result with "Pentru export, trebuie sa aveti date in lista!".
    static QStringList Write(Kind kind, const TClientDataSet &result, const QList<TExportTable::Column> &shown,
                             const QString &path, const QString &antet = {},
                             const TDbfWriter::Options &dbfOptions = {}, TDbfWriter::Result *dbf = nullptr,
                             const std::function<void(int done, int total)> &progress = {});
    static void CheckData(const TClientDataSet &result);
};
