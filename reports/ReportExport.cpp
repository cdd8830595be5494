/*
 * Writes an open report result as an Excel workbook, CSV or DBF file, and prepares the texts that
 * go with it. Write refuses an inactive result, wraps the dataset with Table and hands it to the
 * writer for the chosen kind. The Excel kinds take the columns the caller passes as shown, while
 * CSV and DBF take the whole result. Rows are coloured by a callback that reads the dataset when
 * asked, so the dataset must stay alive and open while the table is in use.
 */
#include "ReportExport.h"

#include "ClientDataSet.h"
#include "CsvWriter.h"
#include "Query.h"
#include "QirException.h"
#include "ReportParams.h"
#include "SafeTarget.h"

#include <QRegularExpression>

QStringList TReportExport::KindCaptions()
{
    return {QStringLiteral("Excel (rapid)"), QStringLiteral("Excel (formatat)"), QStringLiteral("Print"),
            QStringLiteral("CSV"), QStringLiteral("DBF"), QStringLiteral("DBF intreg")};
}

// Red is the low byte: 255 gives pure red and 16711680 (0xFF0000) pure blue. Bits above the low 24
// are dropped.
QColor TReportExport::FromWindowsColor(qint64 c) { return QColor(int(c & 0xff), int((c >> 8) & 0xff), int((c >> 16) & 0xff)); }

TRowStyle TReportExport::RowStyle(const TClientDataSet &ds, int row)
{
    TRowStyle s;
    if (const int c = ds.FieldIndex(QStringLiteral("Color")); c >= 0) {
        const QVariant v = ds.RecordValue(row, c);
        bool ok = false;
        const qint64 n = v.toLongLong(&ok);
        // A null can convert to 0 with ok set, which would paint the row black, hence the separate
        // null test.
        if (!v.isNull() && ok)
            s.fill = FromWindowsColor(n);
    }
    if (const int f = ds.FieldIndex(QStringLiteral("Font")); f >= 0) {
        const QString font = ds.RecordValue(row, f).toString();
        // Each pattern captures up to the next semicolon or the end of the text:
        // "Color=255;Style=Bold Italic;" yields "255" and "Bold Italic". Matching is
        // case-sensitive.
        static const QRegularExpression color(QStringLiteral("Color=([^;]*)"));
        static const QRegularExpression style(QStringLiteral("Style=([^;]*)"));
        if (const auto m = color.match(font); m.hasMatch()) {
            bool ok = false;
            const qint64 n = m.captured(1).trimmed().toLongLong(&ok);
            if (ok)
                s.font = FromWindowsColor(n);
        }
        if (const auto m = style.match(font); m.hasMatch()) {
            s.bold = m.captured(1).contains(QLatin1String("Bold"));
            s.italic = m.captured(1).contains(QLatin1String("Italic"));
        }
    }
    return s;
}

TExportTable TReportExport::Table(const TClientDataSet &result, const QList<TExportTable::Column> &columns)
{
    TExportTable t = columns.isEmpty() ? TExportTable(result) : TExportTable(result, columns);
    // The callback is set only when there is a column to read. It holds a reference to the result,
    // not a copy.
    if (result.FieldIndex(QStringLiteral("Color")) >= 0 || result.FieldIndex(QStringLiteral("Font")) >= 0)
        t.RowStyle = [&result](int row) { return RowStyle(result, row); };
    return t;
}

QString TReportExport::Antet(Connection &con)
{
    Query q(con, QStringLiteral("select Valoare from _Initializari where Nume = :Nume"));
    q.setParamValue(QStringLiteral("Nume"), QStringLiteral("Antet"));
    q.open();
    // Only a missing row is refused; a row with a null value gives an empty text.
    if (q.eof())
        RaiseError(QStringLiteral("Nu s-a putut lua valoarea pentru %1 !").arg(QStringLiteral("Antet")));
    return q.value(0).toString();
}

TWorkbookLayout TReportExport::FormattedLayout(const QString &antet)
{
    TWorkbookLayout l;
    l.header.left = QStringList{antet};
    l.header.color = QColor(0xBF, 0xCD, 0xDB);   // inactive caption
    l.fixedColor = QColor(0x87, 0xCE, 0xEB);
    l.fontName = QStringLiteral("Tahoma");
    l.fontSize = 8;
    return l;
}

QString TReportExport::ParametersText(const TReportParams &params)
{
    // Params, Dates, Values and Multi are parallel: index i means the same parameter in each of
    // them.
    QString text;
    for (int i = 0; i < params.Count(); ++i) {
        const TProcParams &p = params.Params[size_t(i)];
        QString value;
        if (p.Kind == TParamKind::Date) {
            const QDate d = params.Dates.value(i);
            if (!d.isValid())
                continue;
            value = d.toString(QStringLiteral("dd/MM/yyyy"));
        } else {
            const TField *f = params.Values.Active() ? params.Values.Fields(i) : nullptr;
            if (p.Kind == TParamKind::Multi) {
                const auto m = params.Multi.value(i);
                // A multi-select without a choice, or with everything chosen, does not filter and
                // is left out. Otherwise the text carries the session number of the keys, not the
                // keys themselves.
                if (!m || m->All)
                    continue;
                value = QString::number(m->Session);
            } else if (!f || f->IsNull()) {
                continue;
            } else if (p.Kind == TParamKind::Check) {
                value = f->AsString() != QLatin1String("0") ? QStringLiteral("Da") : QStringLiteral("Nu");
            } else if (p.Kind == TParamKind::Lookup && params.LookupOf(i) && params.LookupOf(i)->Active()
                       && params.LookupOf(i)->FieldCount() > 1) {
                // The text the combo box shows for the chosen key.
                const TClientDataSet *list = params.LookupOf(i);
                // The key stays as the value when the list has no matching row. Column 0 holds the
                // key and column 1 the text, which is why a list with fewer than two fields is not
                // searched.
                value = f->AsString();
                for (int r = 0; r < list->RecordCount(); ++r)
                    if (list->RecordValue(r, 0).toString() == f->AsString()) {
                        value = list->RecordValue(r, 1).toString();
                        break;
                    }
            } else {
                value = f->AsString();
            }
        }
        text += QStringLiteral("\r\n\t\t") + p.Caption + QStringLiteral(" = ") + value;
    }
    return text;
}

QString TReportExport::FileName(const QString &reportName) { return CleanFileName(reportName); }

void TReportExport::CheckData(const TClientDataSet &result)
{
    // An active result with no rows passes.
    if (!result.Active())
        RaiseError(QStringLiteral("Pentru export, trebuie sa aveti date in lista!"));
}

QStringList TReportExport::Write(Kind kind, const TClientDataSet &result, const QList<TExportTable::Column> &shown,
                                 const QString &path, const QString &antet, const TDbfWriter::Options &dbfOptions,
                                 TDbfWriter::Result *dbf, const std::function<void(int, int)> &progress)
{
    CheckData(result);
    // An empty column list selects every field, as the CSV and DBF cases use it.
    const auto table = [&](const QList<TExportTable::Column> &columns) {
        TExportTable t = Table(result, columns);
        t.OnProgress = progress;
        return t;
    };
    switch (kind) {
    case Kind::ExcelRapid: {
        // The name after WithExtension is both written and returned, so the caller learns the real
        // path.
        const QString book = TWorkbookWriter::WithExtension(path);
        TWorkbookWriter::WriteRapid(table(shown), book);
        return {book};
    }
    case Kind::ExcelFormatted: {
        const QString book = TWorkbookWriter::WithExtension(path);
        TWorkbookWriter::WriteFormatted(table(shown), FormattedLayout(antet), book);
        return {book};
    }
    case Kind::Csv:
        TCsvWriter::Write(table({}), path);
        return {path};
    case Kind::Dbf:
    case Kind::DbfWhole: {
        TDbfWriter::Options o = dbfOptions;
        // The kind decides about splitting, whatever the caller's options say.
        o.split = kind == Kind::Dbf;
        const TDbfWriter::Result r = TDbfWriter::Write(table({}), path, o);
        // With `dbf` given, errors are left for the caller to inspect; without it they are raised,
        // after the writer has already run.
        if (dbf)
            *dbf = r;
        else if (!r.errors.isEmpty())
            RaiseError(r.errors.join(QStringLiteral("\r\n")));
        return r.files;
    }
    case Kind::Print:
        break;
    }
    // Reached by Print alone among the listed kinds. There is no return after it, so RaiseError
    // has to throw.
    RaiseError(QStringLiteral("Tiparirea nu scrie un fisier."));
}
