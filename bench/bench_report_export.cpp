// The exports of a report's result: 1,000,000 rows x 15 columns (or the count given) to CSV,
// to DBF in parts of 65,000 rows, to "Excel (rapid)", and 100,000 rows to "Excel (formatat)",
// with the same writers as the report window. Prints each time against its target and the
// memory held beyond the result itself; then that a sheet taller than 1,048,576 rows is refused.
// Usage: bench_report_export [rows] [folder]
#include "ClientDataSet.h"
#include "CsvWriter.h"
#include "DbfWriter.h"
#include "Decimal.h"
#include "QirException.h"
#include "ReportExport.h"
#include "WorkbookWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

#include "BenchSupport.h"

using namespace bench;

namespace {

// 15 columns of every kind a report gives, some rows coloured.
void build(TClientDataSet &ds, int rows)
{
    // The order of the AddField calls fixes the indexes used in the loop below: 0 to 2 integers, 3
    // the large integer, 4 to 7 decimals, 8 the float, 9 to 11 dates, 12 and 13 texts, 14 the
    // colour. A field inserted in the middle shifts all that follow.
    const char *ints[] = {"Nr", "IdPartener", "Cantitate"};
    for (const char *n : ints)
        ds.AddField(QString::fromLatin1(n), FieldType::Integer);
    ds.AddField(QStringLiteral("IdDocument"), FieldType::LargeInt);
    for (const char *n : {"Valoare", "TVA", "Total", "Rest"})
        ds.AddField(QString::fromLatin1(n), FieldType::Decimal);
    ds.AddField(QStringLiteral("Curs"), FieldType::Float);
    ds.AddField(QStringLiteral("Data"), FieldType::Date);
    ds.AddField(QStringLiteral("Scadenta"), FieldType::Date);
    ds.AddField(QStringLiteral("Modificat"), FieldType::DateTime);
    ds.AddField(QStringLiteral("Partener"), FieldType::Text, 100);
    ds.AddField(QStringLiteral("Explicatie"), FieldType::Text, 200);
    ds.AddField(QStringLiteral("Color"), FieldType::Integer);
    ds.CreateDataSet();
    // Paired with EnableControls after the loop, so the fill is bracketed as a whole and not row
    // by row.
    ds.DisableControls();
    const QDate start(2024, 1, 1);
    for (int i = 0; i < rows; ++i) {
        ds.Append();
        ds.Fields(0)->SetValue(i + 1);
        ds.Fields(1)->SetValue(i % 5000);
        ds.Fields(2)->SetValue(i % 97);
        ds.Fields(3)->SetValue(qlonglong(1000000000LL + i));
        // The mantissa counts hundredths: i = 100 gives 13700, that is 137.00. The cast to qint64
        // comes before the multiplication because i * 163 would pass the range of int at about 13
        // million rows.
        ds.Fields(4)->SetValue(QVariant::fromValue(Decimal::fromMantissa(qint64(i) * 137 % 10000000, 2)));
        ds.Fields(5)->SetValue(QVariant::fromValue(Decimal::fromMantissa(qint64(i) * 26 % 1900000, 2)));
        ds.Fields(6)->SetValue(QVariant::fromValue(Decimal::fromMantissa(qint64(i) * 163 % 11900000, 2)));
        // Rows 0, 3, 6 and so on leave Rest unset, so the writers also meet empty cells.
        if (i % 3)
            ds.Fields(7)->SetValue(QVariant::fromValue(Decimal::fromMantissa(qint64(i) % 50000, 2)));
        ds.Fields(8)->SetValue(4.9 + (i % 100) / 1000.0);
        // 2024 is a leap year, so 366 offsets cover it exactly: i = 365 gives 31 December 2024,
        // and the due date 30 days later is 30 January 2025.
        ds.Fields(9)->SetValue(start.addDays(i % 366));
        ds.Fields(10)->SetValue(start.addDays(i % 366 + 30));
        ds.Fields(11)->SetValue(QDateTime(start.addDays(i % 366), QTime(i % 24, i % 60)));
        // The texts carry letters outside ASCII, an apostrophe and an ampersand, so encoding and
        // escaping are part of the measured work.
        ds.Fields(12)->SetValue(QStringLiteral("Partener %1 SRL ș ț").arg(i % 5000));
        ds.Fields(13)->SetValue(QStringLiteral("Factura %1 din data, O'Neil & Fiii").arg(i));
        if (i % 10 == 0)
            ds.Fields(14)->SetValue(14211327);
        ds.Post();
    }
    ds.EnableControls();
}

qint64 size(const QStringList &files)
{
    // A file that does not exist counts as 0 bytes, so the sizes must be taken before the files
    // are removed.
    qint64 total = 0;
    for (const QString &f : files)
        total += QFileInfo(f).size();
    return total;
}

void report(const char *what, qint64 ms, double targetS, const QStringList &files, double baseMb)
{
    // A ratio below 1 meets the target: 7,500 ms against 10 s prints 0.75.
    std::printf("%-34s %8.2f s  target %5.1f s  ratio %.2f  %3lld file(s) %8.1f MB  peak +%.0f MB over the result\n", what,
                ms / 1000.0, targetS, ms / 1000.0 / targetS, static_cast<long long>(files.size()), size(files) / 1e6,
                peakRssMb() - baseMb);
    // Flushed so that each finished line shows at once, even into a pipe, while the next export
    // runs.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 1000000;
    // Removed with its contents when main returns; a folder given by the user stays, which is why
    // each export's files are also deleted one by one.
    QTemporaryDir tmp;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : tmp.path();
    const double startMb = currentRssMb();
    TClientDataSet ds;
    QElapsedTimer t;
    t.start();
    build(ds, rows);
    std::printf("result: %d rows x %d columns built in %.2f s, %.0f MB\n", rows, ds.FieldCount(), t.elapsed() / 1000.0,
                currentRssMb() - startMb);
    // Read after the build, so that the later peaks show only what the exports add to it.
    const double baseMb = peakRssMb();

    try {
        t.restart();
        const QStringList csv = TReportExport::Write(TReportExport::Kind::Csv, ds, {}, QDir(folder).filePath(QStringLiteral("r.csv")));
        // The elapsed time is taken before report() looks at the files, and the removal follows
        // because report() needs their sizes.
        report("CSV", t.elapsed(), 10, csv, baseMb);
        QFile::remove(csv.value(0));

        t.restart();
        const QStringList dbf = TReportExport::Write(TReportExport::Kind::Dbf, ds, {}, QDir(folder).filePath(QStringLiteral("r.dbf")));
        report(qPrintable(QStringLiteral("DBF in %1 parts").arg(dbf.size())), t.elapsed(), 20, dbf, baseMb);
        for (const QString &f : dbf) {
            QFile::remove(f);
            // Each part's .cpg companion is named from the part itself; the copy is needed because
            // replace() changes the string in place.
            QFile::remove(QString(f).replace(QLatin1String(".dbf"), QLatin1String(".cpg")));
        }

        t.restart();
        const QStringList rapid = TReportExport::Write(TReportExport::Kind::ExcelRapid, ds, {},
                                                       QDir(folder).filePath(QStringLiteral("r.xlsx")));
        report("Excel (rapid)", t.elapsed(), 30, rapid, baseMb);
        QFile::remove(rapid.value(0));

        // The formatted sheet of the first 100,000 rows.
        TClientDataSet part;
        // The filter is set on a second cursor, so ds keeps its own view. Nr starts at 1, so the
        // condition keeps rows 1 to 100,000, or all of them in a smaller result; the clock
        // restarts only after this setup.
        part.CloneCursor(&ds, true);
        part.SetFilter(QStringLiteral("Nr <= 100000"));
        part.SetFiltered(true);
        t.restart();
        const QStringList formatted = TReportExport::Write(TReportExport::Kind::ExcelFormatted, part, {},
                                                           QDir(folder).filePath(QStringLiteral("f.xlsx")),
                                                           QStringLiteral("SC Bench SRL"));
        report(qPrintable(QStringLiteral("Excel (formatat), %1 rows").arg(part.RecordCount())), t.elapsed(), 10, formatted, baseMb);
        QFile::remove(formatted.value(0));
    } catch (const EQirException &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    try {
        // One row above the sheet's limit. Only the count is passed, so no such table has to be
        // built; here the exception is the expected outcome, and a normal return ends the program
        // with code 1.
        TWorkbookWriter::CheckRows(1048577);
        std::printf("1,048,577 rows: NOT refused\n");
        return 1;
    } catch (const EQirException &e) {
        std::printf("1,048,577 rows: refused: %s\n", qPrintable(e.message()));
    }
    std::printf("peak memory %.0f MB, of which the result %.0f MB\n", peakRssMb(), baseMb - startMb);
    return 0;
}
