#include "ExportTable.h"

#include "ClientDataSet.h"
#include "Decimal.h"

#include <QDateTime>

TExportTable::TExportTable(const TClientDataSet &ds) : m_ds(ds)
{
    for (int i = 0; i < ds.FieldCount(); ++i)
        m_columns.append({i, ds.Fields(i)->FieldName()});
}

TExportTable::TExportTable(const TClientDataSet &ds, QList<Column> columns) : m_ds(ds), m_columns(std::move(columns)) {}

const TField &TExportTable::field(int c) const { return *m_ds.Fields(m_columns[c].field); }

FieldType TExportTable::type(int c) const { return field(c).DataType(); }

QString TExportTable::name(int c) const { return field(c).FieldName(); }

int TExportTable::rowCount() const { return m_ds.Active() ? m_ds.RecordCount() : 0; }

QVariant TExportTable::value(int row, int c) const { return m_ds.RecordValue(row, m_columns[c].field); }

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
        return v.toDate().toString(QStringLiteral("dd/MM/yyyy"));
    case FieldType::DateTime:
        return v.toDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"));
    case FieldType::Time:
        return v.toTime().toString(QStringLiteral("hh:mm:ss"));
    case FieldType::Boolean:
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case FieldType::Decimal:
        return v.metaType() == QMetaType::fromType<Decimal>() ? v.value<Decimal>().toString() : v.toString();
    case FieldType::Float:
        return QString::number(v.toDouble(), 'g', 15);
    case FieldType::Blob:
        return QString::fromLatin1(v.toByteArray().toHex());
    default:
        return v.toString();
    }
}
