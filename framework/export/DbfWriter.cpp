/*
 * Writes an export table as one or more DBF files through shapelib. A DBF fixes its field widths
 * before the first record, so Write() first has measure() read the data and choose type, width and
 * decimals, and has FieldNames() make the short names; the parts share that one structure. Each
 * part is then filled under a temporary name and kept aside, and the commits follow when the last
 * part is done. PartCount() and PartPath() decide how many files there are and what they are
 * called.
 */
#include "DbfWriter.h"

#include "ClientDataSet.h"
#include "Decimal.h"
#include "ExportTable.h"
#include "QirException.h"
#include "SafeTarget.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <memory>
#include <vector>

#include <shapefil.h>

namespace {

// Counted in UTF-8 bytes, not in characters.
constexpr int MaxText = 254;
// Positions of a number field, the sign and the decimal point included.
constexpr int MaxNumber = 20;

// The defaults describe a text field one byte wide, which is what a text column without rows or
// with empty values gets.
struct DbfField
{
    char type = 'C';
    int width = 1;
    int decimals = 0;
};

// A number as plain digits: decimals exact, floats without an exponent. With `decimals` given,
// rounded to that many, as the field holds them.
QString numberText(FieldType type, const QVariant &v, int decimals = -1)
{
    // Measuring looks at six decimals. Trailing zeros go, then a bare point: 2.500000 gives 2.5
    // and 3.000000 gives 3. The test for a point protects whole numbers, so 100 keeps its zeros.
    if (type == FieldType::Float) {
        QString s = QString::number(v.toDouble(), 'f', decimals < 0 ? 6 : qMin(decimals, 15));
        while (s.contains(u'.') && (s.endsWith(u'0') || s.endsWith(u'.')))
            s.chop(1);
        return s;
    }
    if (decimals >= 0 && type == FieldType::Decimal && v.metaType() == QMetaType::fromType<Decimal>())
        return v.value<Decimal>().rounded(decimals).toString();
    return TExportTable::Text(type, v);
}

// Whole digits (sign included) and decimals of the plain text of a number.
std::pair<int, int> digits(const QString &s)
{
    // -12.50 gives 3 whole positions and 2 decimals.
    const qsizetype dot = s.indexOf(u'.');
    return {int(dot < 0 ? s.size() : dot), dot < 0 ? 0 : int(s.size() - dot - 1)};
}

QByteArray textBytes(const QString &s, int width)
{
    QByteArray b = s.toUtf8();
    if (b.size() <= width)
        return b;
    // Cut on a character boundary.
    int end = width;
    // b[end] is the first byte dropped. While it is a UTF-8 continuation byte (10xxxxxx), its
    // character began earlier and must go as a whole: "abă" is four bytes, and at width 3 the cut
    // moves back to 2 and leaves "ab".
    while (end > 0 && (uchar(b[end]) & 0xC0) == 0x80)
        --end;
    return b.left(end);
}

// Reads the whole column for numbers, and a second time when decimals have to be cut. The widths
// must hold for the values Write() formats later, so both use numberText() and
// TExportTable::Text().
QList<DbfField> measure(const TExportTable &t)
{
    QList<DbfField> fields;
    const int rows = t.rowCount();
    for (int c = 0; c < t.columnCount(); ++c) {
        const FieldType type = t.type(c);
        DbfField f;
        switch (type) {
        case FieldType::Integer:
        case FieldType::LargeInt:
        case FieldType::Decimal:
        case FieldType::Float: {
            f.type = 'N';
            int whole = 1;
            for (int r = 0; r < rows; ++r) {
                const QVariant v = t.value(r, c);
                if (v.isNull() || !v.isValid())
                    continue;
                const auto [w, d] = digits(numberText(type, v));
                whole = qMax(whole, w);
                f.decimals = qMax(f.decimals, d);
            }
            if (type == FieldType::Decimal)
                f.decimals = qMax(f.decimals, t.field(c).Scale());   // the server's scale, also without rows
            // avg() and numeric division give more decimals than a field holds: the values are
            // rounded to what is left beside the whole part, the whole part is never cut.
            const int room = qMax(0, MaxNumber - whole - 1);
            // With 10 whole digits and 12 decimals, room is 20 - 10 - 1 = 9, so 9 decimals stay.
            // If rounding carries a value to 11 whole digits, the line after the loop brings them
            // down to 8, and the width is 11 + 1 + 8 = 20.
            if (f.decimals > qMin(15, room)) {
                f.decimals = qMin(15, room);
                for (int r = 0; r < rows; ++r) {   // rounding may carry into one more whole digit
                    const QVariant v = t.value(r, c);
                    if (!v.isNull() && v.isValid())
                        whole = qMax(whole, digits(numberText(type, v, f.decimals)).first);
                }
                f.decimals = qMin(f.decimals, qMax(0, MaxNumber - whole - 1));
            }
            // The extra position is for the point, needed only with decimals. A whole part longer
            // than 20 still gets width 20; Write() then raises on that value.
            f.width = qMin(MaxNumber, whole + (f.decimals ? f.decimals + 1 : 0));
            break;
        }
        case FieldType::Date:
            f.type = 'D';
            f.width = 8;
            break;
        case FieldType::Boolean:
            f.type = 'L';
            f.width = 1;
            break;
        case FieldType::Time:
            f.width = 14;
            break;
        // Ten characters of date, a blank and eight of time.
        case FieldType::DateTime:
            f.width = 19;   // the time of day is kept: a date field would drop it
            break;
        default:
            // The scan stops once the limit is reached, since a longer value cannot widen the
            // field; textBytes() cuts it when it is written.
            for (int r = 0; r < rows && f.width < MaxText; ++r)
                f.width = qMax(f.width, int(TExportTable::Text(type, t.value(r, c)).toUtf8().size()));
            f.width = qMin(f.width, MaxText);
        }
        fields << f;
    }
    return fields;
}

} // namespace

int TDbfWriter::PartCount(int rows, bool split)
{
    // An empty table still gives one part. Split, 65000 rows are one part and 65001 are two:
    // (65001 + 64999) / 65000 = 2.
    if (!split || rows <= PartRows)
        return 1;
    return (rows + PartRows - 1) / PartRows;
}

QString TDbfWriter::PartPath(const QString &chosenPath, int part)
{
    const QFileInfo fi(chosenPath);
    QString name = fi.fileName();
    if (!name.endsWith(QLatin1String(".dbf"), Qt::CaseInsensitive))
        name += QStringLiteral(".dbf");
    return fi.absoluteDir().filePath(QString::number(part) + u'_' + name);
}

QStringList TDbfWriter::FieldNames(const QStringList &names)
{
    QStringList out;
    QSet<QString> used;
    for (int i = 0; i < names.size(); ++i) {
        // ASCII letters, digits and "_" only: diacritics lose their marks, the rest becomes "_".
        QString base;
        for (const QChar ch : names[i].normalized(QString::NormalizationForm_D)) {
            if (ch.unicode() < 128 && (ch.isLetterOrNumber() || ch == u'_'))
                base += ch;
            else if (ch.category() != QChar::Mark_NonSpacing)
                base += u'_';
        }
        // The column's position, counted from 1, ends the name and the base gives way to it:
        // "Denumire produs" as column 12 becomes "Denumire12", ten characters.
        base = base.left(8);
        const QString position = QString::number(i + 1);
        QString name = base.left(10 - int(position.size())) + position;
        // Names that differ only in case count as equal. "A1" in column 1 and "A" in column 11
        // both give "A11"; the second becomes "A11_1", the base being cut further when the tail
        // needs the space.
        for (int k = 1; used.contains(name.toUpper()); ++k) {
            const QString tail = position + u'_' + QString::number(k);
            name = base.left(qMax(0, 10 - int(tail.size()))) + tail;
        }
        used.insert(name.toUpper());
        out << name;
    }
    return out;
}

namespace {
QString failed(const QString &file, const QString &why)
{
    return QStringLiteral("Eroare la generarea fisierului ") + QDir::toNativeSeparators(file) + QStringLiteral("!\r\n") + why;
}
} // namespace

// Built from the same PartCount() and PartPath() as Write(), so the names asked about are the
// names written.
QStringList TDbfWriter::PartPaths(const QString &chosenPath, int rows, bool split)
{
    QStringList paths;
    for (int p = 1; p <= PartCount(rows, split); ++p)
        paths << PartPath(chosenPath, p);
    return paths;
}

TDbfWriter::Result TDbfWriter::Write(const TExportTable &t, const QString &chosenPath, const Options &o)
{
    Result result;
    const int rows = t.rowCount();
    const int parts = PartCount(rows, o.split);
    const QList<DbfField> fields = measure(t);
    QStringList names;
    for (int c = 0; c < t.columnCount(); ++c)
        names << t.name(c);
    const QStringList dbfNames = FieldNames(names);
    QList<FieldType> types;
    for (int c = 0; c < t.columnCount(); ++c)
        types << t.type(c);

    // Finished parts wait here under their temporary names. An exception that leaves the loop
    // destroys the list, and the TSafeTarget objects then delete those files.
    std::vector<std::pair<std::unique_ptr<TSafeTarget>, QString>> written;
    for (int p = 1; p <= parts; ++p) {
        const QString file = PartPath(chosenPath, p);
        const int first = (p - 1) * PartRows;
        // Unsplit, the single part may run past PartRows. Split, part 2 of 100000 rows takes rows
        // 65000 to 99999, counted from 0.
        const int last = parts == 1 ? rows : qMin(rows, p * PartRows);
        try {
            // Shapelib writes the code page into a .cpg file of its own; naming it as a companion
            // gets it moved or removed together with the table.
            auto target = std::make_unique<TSafeTarget>(file, QStringList{QStringLiteral("cpg")});
            DBFHandle h = DBFCreateEx(QFile::encodeName(target->tempPath()).constData(), "UTF-8");
            if (!h)
                RaiseError(QStringLiteral("Nu se poate crea tabela."));
            // Declared after target and so destroyed before it: on an error the table is closed
            // before its temporary file is removed.
            struct Closer { DBFHandle h; ~Closer() { if (h) DBFClose(h); } } closer{h};
            for (int c = 0; c < fields.size(); ++c)
                if (DBFAddNativeFieldType(h, dbfNames[c].toLatin1().constData(), fields[c].type, fields[c].width,
                                          fields[c].decimals) < 0)
                    RaiseError(QStringLiteral("Campul %1 nu se poate adauga in tabela.").arg(names[c]));
            QByteArray cell;
            for (int r = first; r < last; ++r) {
                t.Progress(r, rows);
                const int record = r - first;
                for (int c = 0; c < fields.size(); ++c) {
                    const DbfField &f = fields[c];
                    const QVariant v = t.value(r, c);
                    // A null becomes blanks over the full width, which keeps it apart from a
                    // stored 0 or F.
                    if (v.isNull() || !v.isValid()) {
                        cell = QByteArray(f.width, ' ');
                    } else if (f.type == 'N') {
                        // The decimals are filled up to the field's count and the number is set to
                        // the right: with width 8 and 2 decimals, 12.5 becomes 12.50 behind three
                        // blanks, and 7 becomes 7.00 behind four.
                        const QString s = numberText(types[c], v, f.decimals);
                        const qsizetype dot = s.indexOf(u'.');
                        const int have = dot < 0 ? 0 : int(s.size() - dot - 1);
                        QString padded = s;
                        if (f.decimals > 0)
                            padded += (dot < 0 ? QStringLiteral(".") : QString()) + QString(f.decimals - have, u'0');
                        // A number too long raises and fails the part; cutting it would store
                        // another value.
                        if (padded.size() > f.width)
                            RaiseError(QStringLiteral("Valoarea %1 din campul %2 nu incape in %3 cifre.").arg(s, names[c]).arg(f.width));
                        cell = padded.rightJustified(f.width).toLatin1();
                    } else if (f.type == 'D') {
                        cell = v.toDate().toString(QStringLiteral("yyyyMMdd")).toLatin1();
                    } else if (f.type == 'L') {
                        cell = v.toBool() ? "T" : "F";
                    } else {
                        cell = textBytes(TExportTable::Text(types[c], v), f.width);
                    }
                    if (!DBFWriteAttributeDirectly(h, record, c, cell.data()))
                        RaiseError(QStringLiteral("Randul %1 nu s-a putut scrie.").arg(r + 1));
                }
            }
            // Cleared first, so that closer does not close the handle a second time. DBFClose
            // writes out the last record and the header, so it has to come before the part counts
            // as written.
            closer.h = nullptr;
            DBFClose(h);
            written.emplace_back(std::move(target), file);
        } catch (const EQirException &e) {
            result.errors << failed(file, e.message());
        }
    }
    t.Progress(rows, rows);
    // A part that cannot take its name is reported, and the others still take theirs.
    for (auto &[target, file] : written) {
        try {
            target->commit();
            result.files << file;
        } catch (const EQirException &e) {
            result.errors << failed(file, e.message());
        }
    }
    return result;
}
