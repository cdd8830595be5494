/*
 * Carries rows from a query into a client dataset and hands changed records back, one at a time,
 * to a handler that writes them. Fetch chooses the query, binds the parameters and streams the
 * result into the dataset. ApplyRecord passes a TUpdateRecord to BeforeUpdateRecord, which has to
 * report success itself. A TUpdateRecord copies no values: it reads and writes the dataset's own
 * store, so it needs that dataset to outlive it.
 */
#include "DataSetProvider.h"

#include "DataStore.h"
#include "QirException.h"
#include "Query.h"

// --- TUpdateRecord

TUpdateRecord::TUpdateRecord(const TClientDataSet &ds, quint32 record, TUpdateKind kind)
    : m_ds(ds), m_record(record), m_kind(kind)
{
    // Calculated and lookup fields are left out, so an index here is a position in m_fields and
    // can differ from the field's index in the dataset.
    for (int i = 0; i < ds.FieldCount(); ++i)
        if (ds.Fields(i)->FieldKind() == TFieldKind::Data)
            m_fields << ds.Fields(i);
}

int TUpdateRecord::FieldIndex(const QString &name) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i]->FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVariant TUpdateRecord::OldValue(int i) const
{
    return m_ds.m_store->original(m_record, m_fields[i]->m_column);
}

bool TUpdateRecord::IsChanged(int i) const
{
    if (m_kind == ukDelete)
        return false;
    const QVariant now = m_ds.m_store->value(m_record, m_fields[i]->m_column);
    const QVariant old = OldValue(i);
    const bool nowNull = !now.isValid() || now.isNull();
    const bool oldNull = !old.isValid() || old.isNull();
    // With a null on either side only the null state counts: null to 0 is a change, null to null
    // is none.
    if (nowNull || oldNull)
        return nowNull != oldNull;
    if (now.metaType() == QMetaType::fromType<Decimal>() && old.metaType() == QMetaType::fromType<Decimal>())
        return now.value<Decimal>() != old.value<Decimal>();
    return now != old;
}

QVariant TUpdateRecord::NewValue(int i) const
{
    if (!IsChanged(i))
        return {};
    return m_ds.m_store->value(m_record, m_fields[i]->m_column);
}

void TUpdateRecord::SetNewValue(int i, const QVariant &value)
{
    if (m_kind == ukDelete)
        return;
    TDataStore &store = *m_ds.m_store;
    // A record without a row in current has no pending values to amend. The row's value becomes
    // the original one when TDataStore::merge copies it into the columns.
    auto it = store.current.find(m_record);
    if (it == store.current.end())
        return;
    (*it)[m_fields[i]->m_column] = m_fields[i]->Convert(value);
    store.touch();
}

// --- TDataSetProvider

TDataSetProvider::TDataSetProvider(QObject *owner, const QString &name) : QObject(owner) { setObjectName(name); }

Connection *TDataSetProvider::DataSetConnection() const { return m_query ? &m_query->connection() : nullptr; }

void TDataSetProvider::Fetch(TClientDataSet &target, const QString &commandText, const TParams &params,
                             bool computedColumnsWritable)
{
    if (!m_query)
        RaiseError(QStringLiteral("Providerul \"%1\" nu are interogare.").arg(Name()));
    // Owns the temporary query for a differing command text until Fetch ends; m_query keeps its
    // own SQL.
    std::unique_ptr<Query> own;
    Query *q = m_query;
    if (!commandText.isEmpty() && commandText != m_query->sql()) {
        if (!AllowCommandText)
            RaiseError(QStringLiteral("Providerul \"%1\" nu accepta text SQL de la client.").arg(Name()));
        own = std::make_unique<Query>(m_query->connection(), commandText);
        q = own.get();
    }
    for (int i = 0; i < params.Count(); ++i)
        q->setParamValue(params[i].Name, params[i].Value);
    // Rows stream into the dataset: the query never holds them all at once.
    const bool forward = q->isForwardOnly();
    q->setForwardOnly(true);
    try {
        q->open();
        target.LoadRows(*q, computedColumnsWritable);
    } catch (...) {
        // The query may be m_query, which outlives this call, so it is closed and gets its former
        // mode back on failure as well as on success.
        q->close();
        q->setForwardOnly(forward);
        throw;
    }
    q->close();
    q->setForwardOnly(forward);
}

bool TDataSetProvider::ApplyRecord(TUpdateRecord &record)
{
    try {
        bool applied = false;
        if (BeforeUpdateRecord)
            BeforeUpdateRecord(*this, record, record.Kind(), applied);
        // Also reached when no BeforeUpdateRecord is assigned. Raised inside the try, so
        // OnUpdateError sees it like an error from the handler.
        if (!applied)
            RaiseError(QStringLiteral("Eroare nu exista provider!"));
        return true;
    } catch (...) {
        if (!OnUpdateError)
            throw;
        OnUpdateError(*this, record, record.Kind(), std::current_exception());
        return false;
    }
}

QVariant TDataSetProvider::DataRequest(const QVariant &input)
{
    if (OnDataRequest)
        return OnDataRequest(*this, input);
    return m_query ? QVariant(m_query->sql()) : QVariant();
}
