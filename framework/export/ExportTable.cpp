/*
 * Presents a dataset to the writers as a grid addressed by row and column, and turns cell values
 * into text. Column numbers here are positions in m_columns; field() and value() translate them to
 * the dataset's own field index, so a writer never needs to know which fields were left out or
 * moved. Text() is static and needs the field type passed in, which lets writers look the types up
 * once before their row loop.
 */
#include "ExportTable.h"

#include "ClientDataSet.h"
#include "Decimal.h"

#include <QDateTime>

// The dataset is held by reference, so it must outlive this object.
TExportTable::TExportTable(const TClientDataSet &ds) : m_ds(ds)
{
    for (int i = 0; i < ds.FieldCount(); ++i)
        m_columns.append({i, ds.Fields(i)->FieldName()});
}

TExportTable::TExportTable(const TClientDataSet &ds, QList<Column> columns) : m_ds(ds), m_columns(std::move(columns)) {}

const TField &TExportTable::field(int c) const { return *m_ds.Fields(m_columns[c].field); }

FieldType TExportTable::type(int c) const { return field(c).DataType(); }

QString TExportTable::name(int c) const { return field(c).FieldName(); }

// A closed dataset counts as empty.
int TExportTable::rowCount() const { return m_ds.Active() ? m_ds.RecordCount() : 0; }

QVariant TExportTable::value(int row, int c) const { return m_ds.RecordValue(row, m_columns[c].field); }

namespace {
// Fixed formats written digit by digit: QDate::toString parses its format text on every call.
void two(QChar *&p, int n)
{
    *p++ = QChar(u'0' + n / 10);
    *p++ = QChar(u'0' + n % 10);
}
QString dateText(const QDate &d)
{
    // two() writes exactly two digits, which limits the fast path to four-digit years: 2024 is
    // written as 20 and 24. Other years and invalid dates go through Qt.
    if (!d.isValid() || d.year() < 1000 || d.year() > 9999)
        return d.toString(QStringLiteral("dd/MM/yyyy"));
    QString s(10, Qt::Uninitialized);
    QChar *p = s.data();
    two(p, d.day());
    *p++ = u'/';
    two(p, d.month());
    *p++ = u'/';
    two(p, d.year() / 100);
    two(p, d.year() % 100);
    return s;
}
QString timeText(const QTime &t)
{
    QString s(8, Qt::Uninitialized);
    QChar *p = s.data();
    two(p, t.hour());
    *p++ = u':';
    two(p, t.minute());
    *p++ = u':';
    two(p, t.second());
    return s;
}
} // namespace

bool TExportTable::IsNumeric(FieldType type)
{
    return type == FieldType::Integer || type == FieldType::LargeInt || type == FieldType::Decimal
        || type == FieldType::Float;
}

QString TExportTable::Text(FieldType type, const QVariant &v)
{
    if (v.isNull() || !v.isValid())
        return {};
    switch (type) {
    case FieldType::Date:
        return dateText(v.toDate());
    case FieldType::DateTime: {
        const QDateTime d = v.toDateTime();
        return dateText(d.date()) + u' ' + timeText(d.time());
    }
    case FieldType::Time:
        return timeText(v.toTime());
    case FieldType::Boolean:
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case FieldType::Decimal:
        return v.metaType() == QMetaType::fromType<Decimal>() ? v.value<Decimal>().toString() : v.toString();
    case FieldType::Float:
        // Fifteen significant digits hide binary noise: 0.1 + 0.2 comes out as 0.3.
        return QString::number(v.toDouble(), 'g', 15);
    case FieldType::Blob:
        // Two hexadecimal digits for each byte.
        return QString::fromLatin1(v.toByteArray().toHex());
    default:
        return v.toString();
    }
}
