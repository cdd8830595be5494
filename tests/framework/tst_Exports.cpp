/*
 * Writes datasets to CSV, DBF and XLSX and checks the results by reading them back: CSV by its
 * bytes, DBF through shapelib, sheets through LibreOffice. Most of these tests start from a
 * dataset filled in memory, which a TExportTable presents to the writers. The LibreOffice
 * conversions for the shared exports run once, when the first row of readBackBySpreadsheet needs
 * them, and later rows take their sheets from m_sheets. Other tests break or stop an export and
 * check that the old files are still there and no temporary ones remain.
 */
#include "ClientDataSet.h"
#include "CsvWriter.h"
#include "DbfWriter.h"
#include "Decimal.h"
#include "ExportTable.h"
#include "QirException.h"
#include "SafeTarget.h"
#include "SpreadsheetReader.h"
#include "WorkbookWriter.h"
#include "WorkerJob.h"

#include <QtTest>

#include <shapefil.h>

namespace {
// Combines what the formats have to quote or escape: both kinds of quotes, markup signs, a tab and
// a line break. It also has letters outside Latin-1 and a symbol that takes two UTF-16 units.
const QString Hostile = QStringLiteral("O'Neil \"Fiii\" & <SRL>\tș ț ă î â, 漢字 🚀\nrandul doi");

// Every column type, a coloured row, a hostile text, a formula-like text, a date.
void fill(TClientDataSet &ds, bool withRows)
{
    ds.AddField(QStringLiteral("Nr"), FieldType::Integer);
    ds.AddField(QStringLiteral("Mare"), FieldType::LargeInt);
    ds.AddField(QStringLiteral("Suma"), FieldType::Decimal);
    ds.AddField(QStringLiteral("Curs"), FieldType::Float);
    ds.AddField(QStringLiteral("Data"), FieldType::Date);
    ds.AddField(QStringLiteral("Moment"), FieldType::DateTime);
    ds.AddField(QStringLiteral("Ora"), FieldType::Time);
    ds.AddField(QStringLiteral("Activ"), FieldType::Boolean);
    ds.AddField(QStringLiteral("Nume"), FieldType::Text, 200);
    ds.AddField(QStringLiteral("Formula"), FieldType::Text, 50);
    ds.AddField(QStringLiteral("Color"), FieldType::Integer);
    ds.CreateDataSet();
    // The dataset is open with its columns but has no rows, so an export of it must still write
    // the titles.
    if (!withRows)
        return;
    // Writes into the current record, so it is usable only between an Append and its Post.
    const auto set = [&ds](const char *name, const QVariant &v) { ds.FieldByName(QString::fromLatin1(name))->SetValue(v); };
    // 1234567890123 doesn't fit in 32 bits, and "=1+2" has to arrive as text, not as the number 3.
    ds.Append();
    set("Nr", 1);
    set("Mare", qlonglong(1234567890123));
    set("Suma", QVariant::fromValue(*Decimal::parse(QStringLiteral("1000.50"))));
    set("Curs", 4.9765);
    set("Data", QDate(2024, 3, 5));
    set("Moment", QDateTime(QDate(2024, 3, 5), QTime(14, 30)));
    set("Ora", QTime(14, 30, 15));
    set("Activ", true);
    set("Nume", Hostile);
    set("Formula", QStringLiteral("=1+2"));
    set("Color", 14211327);
    ds.Post();
    // The second row leaves most fields null, Color among them, so it covers empty cells and a row
    // without a fill. It also sets a negative number beside a text that starts with a minus, which
    // CSV must treat differently.
    ds.Append();
    set("Nr", 2);
    set("Suma", QVariant::fromValue(*Decimal::parse(QStringLiteral("-3.25"))));
    set("Nume", QStringLiteral("-5 lei"));
    ds.Post();
}

// Finds a title whatever its case and answers -1 if it is absent. Only the part before the first
// comma is compared, so a DBF heading that comes back as "NUME9,C,254" still matches NUME9.
int columnOf(const QStringList &header, const QString &name)
{
    for (int i = 0; i < header.size(); ++i)
        if (header[i].section(u',', 0, 0).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}
} // namespace

// The exports to files, read back by the programs users open them with.
class tst_Exports : public QObject
{
    Q_OBJECT
    // Every kind's export, with rows and without, written once and read back grouped by LibreOffice's
    // import filter: one LibreOffice start per filter rather than per file.
    QTemporaryDir m_exports;
    // Filled by readAllBackOnce under the keys that sheetKey makes. An export that could not be
    // read leaves an empty entry or none, and its reason is in m_readErrors under the same key.
    QMap<QString, QList<QStringList>> m_sheets;
    QMap<QString, QString> m_readErrors;
    // Also serves as the base of the file name. Two kinds write .xlsx, so the kind has to be part
    // of it: "rapid-rows" and "formatat-rows" do not overwrite each other.
    static QString sheetKey(const QString &kind, bool withRows) { return kind + (withRows ? QStringLiteral("-rows") : QStringLiteral("-empty")); }
    // Writes one export; answers the file and LibreOffice's filter for it.
    std::pair<QString, QString> writeExport(const QString &kind, bool withRows)
    {
        const QString base = sheetKey(kind, withRows);
        TClientDataSet ds;
        fill(ds, withRows);
        QDir dir(m_exports.path());
        QString file, filter;
        QList<TExportTable::Column> columns;
        // The bar separates title levels. Nume and Formula are neighbours in the dataset, so their
        // shared upper title can become one merged cell.
        for (int i = 0; i < ds.FieldCount(); ++i)
            columns.append({i, ds.Fields(i)->FieldName() == QLatin1String("Nume")      ? QStringLiteral("Partener|Nume")
                               : ds.Fields(i)->FieldName() == QLatin1String("Formula") ? QStringLiteral("Partener|Formula")
                                                                                      : ds.Fields(i)->FieldName()});
        // Used with its titles and colours by the formatted workbook alone. The other kinds build
        // a plain table from ds, whose titles are the field names.
        TExportTable table(ds, columns);
        table.RowStyle = [&ds](int row) {
            TRowStyle s;
            // The fill depends on whether Color has a value, not on which one: the first row is
            // coloured and the second isn't.
            if (!ds.RecordValue(row, ds.FieldIndex(QStringLiteral("Color"))).isNull())
                s.fill = QColor(0xFF, 0xD8, 0xD8);
            return s;
        };
        if (kind == QLatin1String("csv")) {
            file = dir.filePath(base + QStringLiteral(".csv"));
            TCsvWriter::Write(TExportTable(ds), file);
            filter = QStringLiteral("Text - txt - csv (StarCalc):9,34,76,1");
        } else if (kind == QLatin1String("rapid")) {
            file = dir.filePath(base + QStringLiteral(".xlsx"));
            TWorkbookWriter::WriteRapid(TExportTable(ds), file);
        } else if (kind == QLatin1String("formatat")) {
            file = dir.filePath(base + QStringLiteral(".xlsx"));
            TWorkbookLayout layout;
            layout.header.left = QStringList{QStringLiteral("SC Antet & Fiii SRL")};
            TWorkbookWriter::WriteFormatted(table, layout, file);
        } else {
            // The DBF writer reports errors in its result and may produce several files. Anything
            // but one clean part is noted under the key, and the empty pair returned makes
            // readAllBackOnce leave this export out.
            const TDbfWriter::Result r = TDbfWriter::Write(TExportTable(ds), dir.filePath(base + QStringLiteral(".dbf")), {});
            if (!r.errors.isEmpty() || r.files.size() != 1) {
                m_readErrors.insert(base, QStringLiteral("DBF: %1 (%2 parts)").arg(r.errors.join(QStringLiteral("; "))).arg(r.files.size()));
                return {};
            }
            // The name comes from the result because the writer puts the part number in front of
            // the chosen one.
            file = r.files[0];
            filter = QStringLiteral("dBase:76");
        }
        return {file, filter};
    }
    void readAllBackOnce()
    {
        // The test function runs once for each data row, but only the first call writes and
        // converts the files.
        if (!m_sheets.isEmpty())
            return;
        // Both maps are filled in step: under one filter, file i and key i belong to the same
        // export. The two workbook kinds set no filter and share a group, so the eight exports
        // fall into three groups.
        QMap<QString, QStringList> filesOfFilter, keysOfFilter;
        for (const QString &kind : {QStringLiteral("csv"), QStringLiteral("rapid"), QStringLiteral("formatat"), QStringLiteral("dbf")})
            for (const bool rows : {true, false}) {
                const auto [file, filter] = writeExport(kind, rows);
                if (file.isEmpty())
                    continue;
                filesOfFilter[filter].append(file);
                keysOfFilter[filter].append(sheetKey(kind, rows));
            }
        for (auto it = filesOfFilter.cbegin(); it != filesOfFilter.cend(); ++it) {
            QString error;
            const QList<QList<QStringList>> sheets = SpreadsheetReader::ReadAll(it.value(), it.key(), &error);
            // Relies on the sheets coming back in the order of the files passed in, since the
            // index is what ties a sheet to its key.
            for (qsizetype i = 0; i < sheets.size(); ++i) {
                m_sheets.insert(keysOfFilter[it.key()][i], sheets[i]);
                // The error text covers the whole group, so it is stored only for those exports
                // whose sheet is empty.
                if (sheets[i].isEmpty() && !error.isEmpty())
                    m_readErrors.insert(keysOfFilter[it.key()][i], error);
            }
        }
    }

private slots:
    void readBackBySpreadsheet_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("withRows");
        QTest::addColumn<int>("firstDataRow");   // in the converted sheet
        QTest::addColumn<QString>("nameColumn");
        QTest::addColumn<QString>("formula");
        QTest::addColumn<QString>("date");
        for (const bool rows : {true, false}) {
            const char *suffix = rows ? "" : ", 0 rows";
            // LibreOffice reads a CSV date by its own locale; the text itself is checked in csvLinesStartWithTab
            QTest::newRow(qPrintable(QStringLiteral("csv") + suffix)) << "csv" << rows << 1 << "Nume" << "'=1+2" << QString();
            // The date is expected as text in the form that each workbook shows: padded with zeros
            // here, without them in the formatted one.
            QTest::newRow(qPrintable(QStringLiteral("xlsx rapid") + suffix)) << "rapid" << rows << 1 << "Nume" << "=1+2" << "05/03/2024";
            // Data starts at index 4 because a header line, one more row and two title rows come
            // first. The formula-like text is expected with a space in front.
            QTest::newRow(qPrintable(QStringLiteral("xlsx formatat") + suffix)) << "formatat" << rows << 4 << "Nume" << " =1+2"
                                                                               << "5/3/2024";
            // A DBF field name carries the column's position, and Nume is the ninth column of
            // fill. The empty date means that it isn't checked.
            QTest::newRow(qPrintable(QStringLiteral("dbf") + suffix)) << "dbf" << rows << 1 << "NUME9" << "=1+2" << QString();
        }
    }
    void readBackBySpreadsheet()
    {
        QFETCH(QString, kind);
        QFETCH(bool, withRows);
        QFETCH(int, firstDataRow);
        QFETCH(QString, nameColumn);
        QFETCH(QString, formula);
        QFETCH(QString, date);
        // Comes before the conversion, so nothing is exported or started on a machine without
        // LibreOffice.
        if (!SpreadsheetReader::Available())
            QSKIP("LibreOffice (soffice) is not installed: the exports cannot be read back");
        readAllBackOnce();
        const QString error = m_readErrors.value(sheetKey(kind, withRows));
        const QList<QStringList> sheet = m_sheets.value(sheetKey(kind, withRows));
        QVERIFY2(!sheet.isEmpty(), qPrintable(error));
        // The row just above the data: the only title row, or the lower of the two in the
        // formatted sheet.
        const QStringList header = sheet[firstDataRow - 1];
        const int name = columnOf(header, nameColumn);
        QVERIFY2(name >= 0, qPrintable(header.join(u'|')));
        // (the formatted sheet's summary row is empty here, and LibreOffice leaves trailing empty rows out)
        const int rows = int(sheet.size()) - firstDataRow;
        // A plain sheet with data has three rows, less one title row, which gives 2; the formatted
        // one has six, less four.
        QCOMPARE(rows, withRows ? 2 : 0);
        if (kind == QLatin1String("formatat")) {
            QCOMPARE(sheet[0][0], QStringLiteral("SC Antet & Fiii SRL"));
            // the two-level title: "Partener" once over both columns, the lower titles under it
            QCOMPARE(sheet[2][name], QStringLiteral("Partener"));
            // A merged cell keeps its text in the first cell, so the rest of it reads as empty.
            QCOMPARE(sheet[2][name + 1], QString());
            QCOMPARE(sheet[3][name], QStringLiteral("Nume"));
            QCOMPARE(sheet[3][name + 1], QStringLiteral("Formula"));
            QCOMPARE(sheet[2][0], QStringLiteral("Nr"));   // a single title spans both rows
        }
        if (!withRows)
            return;
        const QStringList first = sheet[firstDataRow];
        QCOMPARE(first[name], Hostile);
        QCOMPARE(first[name + 1], formula);
        if (!date.isEmpty()) {
            // a one-level title stands in the upper title row of a two-level block
            int column = columnOf(header, QStringLiteral("Data"));
            // In the formatted sheet the header is sheet[3] and the upper titles are sheet[2]. The
            // second condition keeps the index from going below zero for sheets with one title
            // row.
            if (column < 0 && firstDataRow >= 2)
                column = columnOf(sheet[firstDataRow - 2], QStringLiteral("Data"));
            QVERIFY(column >= 0);
            QCOMPARE(first[column], date);
        }
        // CSV has no cell types, so a text that starts with a minus gets an apostrophe in front;
        // the other formats mark the cell as text themselves.
        QCOMPARE(sheet[firstDataRow + 1][name], kind == QLatin1String("csv") ? QStringLiteral("'-5 lei") : QStringLiteral("-5 lei"));
    }

    // A part holds at most 65,000 rows. Exactly that many must not start an empty second part, one
    // row above two full parts makes a third, and a table without rows still gives one file.
    void dbfKeepsTypesAndSplitsInParts_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("split");
        QTest::addColumn<QList<int>>("parts");
        QTest::newRow("65,000 in one part") << 65000 << true << QList<int>{65000};
        QTest::newRow("130,001 in three") << 130001 << true << QList<int>{65000, 65000, 1};
        QTest::newRow("130,001 whole") << 130001 << false << QList<int>{130001};
        QTest::newRow("0 rows") << 0 << true << QList<int>{0};
    }
    void dbfKeepsTypesAndSplitsInParts()
    {
        QFETCH(int, rows);
        QFETCH(bool, split);
        QFETCH(QList<int>, parts);
        TClientDataSet ds;
        ds.AddField(QStringLiteral("Nr"), FieldType::Integer);
        ds.AddField(QStringLiteral("Valoare"), FieldType::Decimal);
        ds.AddField(QStringLiteral("DataDoc"), FieldType::Date);
        ds.AddField(QStringLiteral("Denumire"), FieldType::Text, 300);
        ds.CreateDataSet();
        // Keeps the appends, up to 130,001 of them, from notifying attached controls one by one.
        ds.DisableControls();
        for (int i = 1; i <= rows; ++i) {
            ds.Append();
            ds.Fields(0)->SetValue(i);
            // The mantissa has two decimals, so row 1 holds 1.01 and row 2 holds 2.02; each row
            // has its own value to compare.
            ds.Fields(1)->SetValue(QVariant::fromValue(Decimal::fromMantissa(i * 101, 2)));
            ds.Fields(2)->SetValue(QDate(2024, 1, 1).addDays(i % 365));
            // Only the first row has a long text, and it alone sets the width of the field. 200
            // letters of two bytes make 400 bytes, above the 254 that a DBF text field holds.
            ds.Fields(3)->SetValue(i == 1 ? QStringLiteral("ș").repeated(200) : QStringLiteral("x"));
            ds.Post();
        }
        ds.EnableControls();
        QTemporaryDir dir;
        const QString chosen = dir.filePath(QStringLiteral("Jurnal.dbf"));
        TDbfWriter::Options o;
        o.split = split;
        const TDbfWriter::Result r = TDbfWriter::Write(TExportTable(ds), chosen, o);
        QCOMPARE(r.errors, QStringList());
        QCOMPARE(r.files.size(), parts.size());
        // Counts the source rows already checked, so that the first record of a part can be
        // matched: part 2 begins with row 65,001, whose value is 65651.01.
        int row = 0;
        for (int p = 0; p < parts.size(); ++p) {
            QCOMPARE(r.files[p], dir.filePath(QStringLiteral("%1_Jurnal.dbf").arg(p + 1)));
            DBFHandle h = DBFOpen(QFile::encodeName(r.files[p]).constData(), "rb");
            QVERIFY(h);
            QCOMPARE(DBFGetRecordCount(h), parts[p]);
            // shapelib writes the field name and its ending zero into this buffer and does not
            // check its size.
            char name[12];
            int width = 0, decimals = 0;
            QCOMPARE(DBFGetFieldInfo(h, 0, name, &width, &decimals), FTInteger);
            QCOMPARE(QString::fromLatin1(name), QStringLiteral("Nr1"));
            // Without rows the writer finds no decimals to keep, and shapelib reports a narrow
            // numeric field without decimals as an integer.
            QCOMPARE(DBFGetFieldInfo(h, 1, name, &width, &decimals), rows ? FTDouble : FTInteger);
            QCOMPARE(decimals, rows ? 2 : 0);
            QCOMPARE(DBFGetNativeFieldType(h, 2), 'D');
            DBFGetFieldInfo(h, 3, name, &width, &decimals);
            QCOMPARE(width, rows ? 254 : 1);   // from the data: 200 two-byte letters cut to 254 bytes
            if (parts[p] > 0) {
                // shapelib returns text in a buffer that the next read may use again, so each
                // value below is turned into a QString at once.
                QCOMPARE(DBFReadIntegerAttribute(h, 0, 0), row + 1);
                QCOMPARE(QString::fromLatin1(DBFReadStringAttribute(h, 0, 1)).trimmed(),
                         Decimal::fromMantissa((row + 1) * 101, 2).toString());
                QCOMPARE(QString::fromLatin1(DBFReadStringAttribute(h, 0, 2)),
                         QDate(2024, 1, 1).addDays((row + 1) % 365).toString(QStringLiteral("yyyyMMdd")));
            }
            // 254 bytes hold 127 whole letters of two bytes, so the cut must not split a letter.
            if (row == 0 && parts[p] > 0)
                QCOMPARE(QString::fromUtf8(DBFReadStringAttribute(h, 0, 3)), QStringLiteral("ș").repeated(127));
            DBFClose(h);
            row += parts[p];
        }
    }

    // avg() and numeric division give more decimals than a DBF field holds: rounded, not refused.
    void dbfRoundsDecimalsToWhatTheFieldHolds()
    {
        TClientDataSet ds;
        ds.AddField(QStringLiteral("Medie"), FieldType::Decimal);
        ds.AddField(QStringLiteral("Curs"), FieldType::Float);
        ds.CreateDataSet();
        // The three values need different room: a short whole part, the longest whole part, and
        // one where rounding carries over into the whole part.
        const QStringList values{QStringLiteral("3.3333333333333333333"), QStringLiteral("123456.12345678901234567"),
                                 QStringLiteral("-0.99999999999999999999")};
        for (const QString &v : values) {
            ds.Append();
            ds.Fields(0)->SetValue(QVariant::fromValue(*Decimal::parse(v)));
            ds.Fields(1)->SetValue(v.toDouble());
            ds.Post();
        }
        QTemporaryDir dir;
        const TDbfWriter::Result r = TDbfWriter::Write(TExportTable(ds), dir.filePath(QStringLiteral("m.dbf")), {});
        QCOMPARE(r.errors, QStringList());
        DBFHandle h = DBFOpen(QFile::encodeName(r.files.value(0)).constData(), "rb");
        QVERIFY(h);
        char name[12];
        int width = 0, decimals = 0;
        DBFGetFieldInfo(h, 0, name, &width, &decimals);
        QVERIFY(width <= 20);
        // The longest value sets the scale for the whole column: 123456 takes six characters and
        // the point one, so 20 - 7 = 13 decimals are left. 3.333... gets 13 too, though it has
        // room for more.
        QCOMPARE(decimals, 13);   // 20 digits less the whole part and the point
        QCOMPARE(QString::fromLatin1(DBFReadStringAttribute(h, 0, 0)).trimmed(), QStringLiteral("3.3333333333333"));
        QCOMPARE(QString::fromLatin1(DBFReadStringAttribute(h, 1, 0)).trimmed(), QStringLiteral("123456.1234567890123"));
        // Rounding to 13 decimals carries all the way up, so the text gains a whole digit and must
        // still fit.
        QCOMPARE(QString::fromLatin1(DBFReadStringAttribute(h, 2, 0)).trimmed(), QStringLiteral("-1.0000000000000"));
        // The float column is rounded to six decimals: .123456789 becomes .123457.
        QCOMPARE(DBFReadDoubleAttribute(h, 1, 1), 123456.123457);
        DBFClose(h);
    }

    void dbfFieldNamesAreUniqueInTenCharacters()
    {
        QStringList names{QStringLiteral("X1"), QStringLiteral("AB1"), QStringLiteral("Cantitate facturată")};
        // Eight fillers after the three names above make eleven, which puts AB in twelfth place.
        for (int i = 4; i <= 11; ++i)
            names << QStringLiteral("X%1").arg(i);
        names << QStringLiteral("AB");   // 12th: "AB" + "12" is the second one's name
        names << QStringLiteral("Valoare in lei cu TVA");
        // Carries the positions into three digits, where the number takes more room from the name.
        for (int i = 14; i <= 120; ++i)
            names << QStringLiteral("Coloana lunga %1").arg(i);
        // A name is cut to eight characters, or to fewer if its position needs the room, and the
        // position is added: "Cantitat" + 3, "Valoare_" + 13, "Coloana" + 120. When the result is
        // already taken, as AB12 is for the twelfth name, a further suffix makes it unique.
        const QStringList got = TDbfWriter::FieldNames(names);
        QCOMPARE(got[1], QStringLiteral("AB12"));
        QCOMPARE(got[2], QStringLiteral("Cantitat3"));
        QCOMPARE(got[11], QStringLiteral("AB12_1"));
        QCOMPARE(got[12], QStringLiteral("Valoare_13"));
        QCOMPARE(got[119], QStringLiteral("Coloana120"));
        QCOMPARE(QSet<QString>(got.begin(), got.end()).size(), got.size());
        for (const QString &n : got)
            QVERIFY2(n.size() <= 10, qPrintable(n));
    }

    // Two rules meet in these rows. A text that starts like a formula gets an apostrophe in front,
    // and a cell with a tab, a line break or a quote is put in quotes, with inner quotes doubled.
    // The apostrophe is added before the quoting, so it ends up inside the quotes, as in the rows
    // with a leading tab or CR.
    void csvCells_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("isText");
        QTest::addColumn<QString>("cell");
        QTest::newRow("plain") << "abc" << true << "abc";
        QTest::newRow("formula") << "=SUM(A1)" << true << "'=SUM(A1)";
        QTest::newRow("plus") << "+40 721" << true << "'+40 721";
        QTest::newRow("at") << "@cmd" << true << "'@cmd";
        // Not marked as text, so the minus gets no apostrophe and a spreadsheet can still read the
        // cell as a number.
        QTest::newRow("negative number") << "-3.25" << false << "-3.25";
        QTest::newRow("tab") << "a\tb" << true << "\"a\tb\"";
        QTest::newRow("line break") << "a\r\nb" << true << "\"a\r\nb\"";
        QTest::newRow("quote") << "x\"y" << true << "\"x\"\"y\"";
        QTest::newRow("leading tab") << "\t=1+2" << true << "\"'\t=1+2\"";
        QTest::newRow("leading CR") << "\r=1+2" << true << "\"'\r=1+2\"";
    }
    void csvCells()
    {
        QFETCH(QString, value);
        QFETCH(bool, isText);
        QFETCH(QString, cell);
        QCOMPARE(TCsvWriter::Cell(value, isText), cell);
    }

    void csvLinesStartWithTab()
    {
        TClientDataSet ds;
        fill(ds, true);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("r.csv"));
        TCsvWriter::Write(TExportTable(ds), file);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray all = f.readAll();
        // The file opens with the UTF-8 byte order mark, and each line with a tab, so the first
        // real column comes second. Code that looks up a column has to go by its title.
        QVERIFY(all.startsWith("\xEF\xBB\xBF\tNr\tMare\tSuma\tCurs\tData\tMoment\tOra\tActiv\tNume\tFormula\tColor\r\n"));
        // The decimal keeps its ending zero, and true is written as 1. The line goes on with an
        // opening quote because the text contains tabs and quotes.
        QVERIFY(all.contains("\r\n\t1\t1234567890123\t1000.50\t4.9765\t05/03/2024\t05/03/2024 14:30:00\t14:30:15\t1\t\""));
        // Null fields are empty cells, never zeros: one for Mare, then five between -3.25 and the
        // guarded text.
        QVERIFY(all.endsWith("\r\n\t2\t\t-3.25\t\t\t\t\t\t'-5 lei\t\t\r\n"));
    }

    void titlesSplitIntoMergedLevels()
    {
        const auto t = TWorkbookWriter::SplitTitles({QStringLiteral("A|B"), QStringLiteral("A|C"), QStringLiteral("D"),
                                                     QStringLiteral("E|F|G")},
                                                    true);
        // The deepest title, "E|F|G", decides the number of levels; shorter titles leave empty
        // texts below them.
        QCOMPARE(t.texts.size(), 3);
        QCOMPARE(t.texts[0], (QStringList{"A", "", "D", "E"}));
        QCOMPARE(t.texts[1], (QStringList{"B", "C", "", "F"}));
        QCOMPARE(t.texts[2], (QStringList{"", "", "", "G"}));
        QList<QList<int>> merges;
        for (const auto &m : t.merges)
            merges << QList<int>{m.row1, m.col1, m.row2, m.col2};
        // The order of the merges is not part of the contract, so they are sorted before
        // comparing.
        std::sort(merges.begin(), merges.end());
        // Each entry is top row, left column, bottom row, right column. A covers two columns in
        // the first row, D runs down all three rows, and B and C run from the second row to the
        // third. E, F and G fill their own cells and need no merge.
        QCOMPARE(merges, (QList<QList<int>>{{0, 0, 0, 1}, {0, 2, 2, 2}, {1, 0, 2, 0}, {1, 1, 2, 1}}));
        QCOMPARE(TWorkbookWriter::SplitTitles({QStringLiteral("A|B")}, false).texts.size(), 1);
        QCOMPARE(TWorkbookWriter::MiddleColumn(3), 1);
        // Five columns give the same answer as three, so the result is not simply half the count.
        QCOMPARE(TWorkbookWriter::MiddleColumn(5), 1);
        QCOMPARE(TWorkbookWriter::MiddleColumn(7), 3);
        QCOMPARE(TWorkbookWriter::MiddleColumn(1), 0);
    }

    void failedExportKeepsTheOldFile()
    {
        QTemporaryDir dir;
        const QString chosen = dir.filePath(QStringLiteral("suma.dbf"));
        // The writer puts the part number before the chosen name, so the old content has to be in
        // 1_suma.dbf, the file that would be replaced.
        const QString part = TDbfWriter::PartPath(chosen, 1);
        QFile old(part);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("vechi");
        old.close();
        TClientDataSet ds;
        ds.AddField(QStringLiteral("Suma"), FieldType::Decimal);
        ds.CreateDataSet();
        ds.Append();
        // 21 whole digits don't fit in a field of 20 characters, and giving up decimals cannot
        // help, unlike in dbfRoundsDecimalsToWhatTheFieldHolds.
        ds.Fields(0)->SetValue(QVariant::fromValue(*Decimal::parse(QStringLiteral("123456789012345678901.5"))));
        ds.Post();
        const TDbfWriter::Result r = TDbfWriter::Write(TExportTable(ds), chosen, {});
        QCOMPARE(r.files, QStringList());
        QCOMPARE(r.errors.size(), 1);
        QVERIFY2(r.errors[0].startsWith(QStringLiteral("Eroare la generarea fisierului ")), qPrintable(r.errors[0]));
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("vechi"));
        // Hidden files are listed too, so a temporary file left behind under a dotted name would
        // show up.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("1_suma.dbf")});
        // more rows than a sheet holds: refused before any file is touched
        try {
            // One row more than the limit of 1,048,576, which the message writes with dots between
            // the groups.
            TWorkbookWriter::CheckRows(1048577);
            QFAIL("not refused");
        } catch (const EQirException &e) {
            QVERIFY2(e.message().contains(QStringLiteral("1.048.576")), qPrintable(e.message()));
        }
    }

    // A stop on the way, or after the last row before the file takes its name, leaves every old
    // file as it was, the first DBF part too, and no temporary file behind.
    void stoppedExportLeavesTheOldFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("atTheEnd");
        for (const char *kind : {"csv", "xlsx", "dbf"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, in the second DBF part's rows").arg(QLatin1String(kind)))) << kind << false;
            QTest::newRow(qPrintable(QStringLiteral("%1, after the last row").arg(QLatin1String(kind)))) << kind << true;
        }
    }
    void stoppedExportLeavesTheOldFiles()
    {
        QFETCH(QString, kind);
        QFETCH(bool, atTheEnd);
        // Enough for one full DBF part and the beginning of a second.
        const int rows = TDbfWriter::PartRows + 5000;
        TClientDataSet ds;
        ds.AddField(QStringLiteral("Nr"), FieldType::Integer);
        ds.AddField(QStringLiteral("Nume"), FieldType::Text, 100);
        ds.CreateDataSet();
        ds.DisableControls();
        for (int i = 1; i <= rows; ++i) {
            ds.Append();
            ds.Fields(0)->SetValue(i);
            ds.Fields(1)->SetValue(Hostile);
            ds.Post();
        }
        ds.EnableControls();
        QTemporaryDir dir;
        const QString chosen = dir.filePath(QStringLiteral("r.") + kind);
        // The DBF writer never writes to the chosen name itself, so the old content goes into the
        // two part files.
        const QStringList old = kind == QLatin1String("dbf") ? TDbfWriter::PartPaths(chosen, rows, true) : QStringList{chosen};
        QCOMPARE(old.size(), kind == QLatin1String("dbf") ? 2 : 1);
        for (const QString &file : old) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("vechi");
        }
        // The pointer returned by Snapshot is handed to a shared_ptr, which deletes it. The worker
        // reads this copy and never touches ds.
        std::shared_ptr<TClientDataSet> snapshot(ds.Snapshot());
        TWorkerJob job;
        const bool ended = job.RunAndWait([&](TWorkerJob::TControl &control) {
            TExportTable table(*snapshot);
            table.OnProgress = [&](int done, int total) {
                // Stopping from the progress callback fixes the moment by row count: either just
                // past the first DBF part, or when the last row is done. Cancel comes before
                // Progress, so the request is already in place when this call reaches the job.
                if (atTheEnd ? done == total : done > TDbfWriter::PartRows)
                    job.Cancel();
                control.Progress(done, total);
            };
            if (kind == QLatin1String("csv"))
                TCsvWriter::Write(table, chosen);
            else if (kind == QLatin1String("xlsx"))
                TWorkbookWriter::WriteRapid(table, chosen);
            else
                TDbfWriter::Write(table, chosen, {});
        });
        QVERIFY(!ended);
        QVERIFY(job.WasCancelled());
        // With DBF the first part had all its rows when the stop came in the second. It must keep
        // its old content as well, so no part may take its name until all of them are written.
        for (const QString &file : old) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("vechi"));
        }
        QStringList names;
        for (const QString &file : old)
            names << QFileInfo(file).fileName();
        names.sort();
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), names);
    }

    // The worker writes from a copy of the rows taken when the export started: what the window
    // changes afterwards (an edit, a new run closing the result) does not reach the file, and the
    // texts come back whole from the workbook.
    void exportOnAWorkerWritesItsCopy()
    {
        if (!SpreadsheetReader::Available())
            QSKIP("LibreOffice (soffice) is not installed: the exports cannot be read back");
        TClientDataSet ds;
        // The calculated column is added before fill adds the others, so it stands first. Its
        // value comes from Nume in the same record, so the copy must carry it along.
        ds.AddCalculatedField(QStringLiteral("Eticheta"), FieldType::Text, 300, [](const TRecordRef &r) {
            return QVariant(QStringLiteral("[") + r.value(QStringLiteral("Nume")).toString() + u']');
        });
        fill(ds, true);
        // Fixes the row order by Nr, so First() below lands on the row with the hostile text.
        ds.SetIndexFieldNames(QStringLiteral("Nr"));
        // Taken before the edit and the Close. If the copy shared its rows with ds, the workbook
        // would show "schimbat" or have no rows at all.
        std::shared_ptr<TClientDataSet> snapshot(ds.Snapshot());
        ds.First();
        ds.Edit();
        ds.FieldByName(QStringLiteral("Nume"))->SetValue(QStringLiteral("schimbat"));
        ds.Post();
        ds.Close();
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("r.xlsx"));
        TWorkerJob job;
        QVERIFY(job.RunAndWait([&](TWorkerJob::TControl &control) {
            TExportTable table(*snapshot);
            table.OnProgress = [&](int done, int total) { control.Progress(done, total); };
            TWorkbookWriter::WriteRapid(table, file);
        }));
        QString error;
        const QList<QStringList> sheet = SpreadsheetReader::Read(file, {}, &error);
        // One title row and two data rows.
        QVERIFY2(sheet.size() == 3, qPrintable(error));
        const int name = columnOf(sheet[0], QStringLiteral("Nume"));
        const int label = columnOf(sheet[0], QStringLiteral("Eticheta"));
        QVERIFY(name >= 0 && label >= 0);
        QCOMPARE(sheet[1][name], Hostile);
        QCOMPARE(sheet[1][label], u'[' + Hostile + u']');
        QCOMPARE(sheet[2][name], QStringLiteral("-5 lei"));
    }

    // Each refused or control character becomes one underscore, so "///" gives "___" and is not
    // treated as empty. Dots and spaces at the end are dropped, a Windows device name gets an
    // underscore in front, and an empty name becomes "export". Letters outside ASCII stay.
    void fileNamesAreCleaned_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("clean");
        QTest::newRow("slash") << "Balanta 01/2024" << "Balanta 01_2024";
        QTest::newRow("refused") << "a\\b:c*d?e\"f<g>h|i" << "a_b_c_d_e_f_g_h_i";
        QTest::newRow("control") << QStringLiteral("a\tb\x01") << "a_b_";
        QTest::newRow("trailing dot") << "Raport. " << "Raport";
        QTest::newRow("device") << "CON" << "_CON";
        QTest::newRow("empty") << "///" << "___";
        QTest::newRow("nothing") << "" << "export";
        QTest::newRow("diacritics kept") << "Situație ș ț 漢字" << "Situație ș ț 漢字";
    }
    void fileNamesAreCleaned()
    {
        QFETCH(QString, name);
        QFETCH(QString, clean);
        QCOMPARE(CleanFileName(name), clean);
    }
};

// The .moc include after this line is needed because the test class, which has Q_OBJECT, is
// defined in a .cpp.
QTEST_MAIN(tst_Exports)
#include "tst_Exports.moc"
