/*
 * Ties a client dataset to a query, a provider and update statements of its own. Rows are read
 * through the query, and changed records come back through the provider's hook to the update
 * object. The query exists only while a connection is set, so the SQL is also kept in m_sql, from
 * which a later connection builds a new query.
 */
#include "QirClientDataSet.h"

#include "QirException.h"
#include "Query.h"

TQirClientDataSet::TQirClientDataSet(QObject *owner, const QString &name, Connection *con)
    : TClientDataSet(owner, name),
      m_innerProvider(new TDataSetProvider(this, QStringLiteral("Provider"))),
      m_update(new TProviderUpdateSQL(this, QStringLiteral("Update")))
{
    m_computedColumnsWritable = true;
    m_update->SetProvider(m_innerProvider);
    // Rethrowing the pointer keeps the error's own type, so a DbError is still caught as one.
    m_innerProvider->OnUpdateError = [](TDataSetProvider &, TUpdateRecord &, TUpdateKind, std::exception_ptr e) {
        std::rethrow_exception(e);
    };
    m_innerProvider->BeforeUpdateRecord = [this](TDataSetProvider &, TUpdateRecord &rec, TUpdateKind kind, bool &applied) {
        m_update->SetDeltaDataSet(&rec);
        m_update->Apply(kind);
        m_update->SetDeltaDataSet(nullptr);
        applied = true;
    };
    SetProvider(m_innerProvider);
    if (con)
        SetConnection(con);
}

TQirClientDataSet::~TQirClientDataSet() = default;

Connection *TQirClientDataSet::GetConnection() const { return m_query ? &m_query->connection() : nullptr; }

void TQirClientDataSet::SetConnection(Connection *con)
{
    if (con == GetConnection())
        return;
    auto q = con ? std::make_unique<Query>(*con, m_sql.join(QLatin1Char('\n'))) : nullptr;
    // A new Query starts with unset parameters, so the values are copied by name before the move
    // below destroys the old one.
    if (q && m_query)
        for (const QString &n : m_query->paramNames())
            q->setParamValue(n, m_query->paramValue(n));
    m_query = std::move(q);
    m_innerProvider->SetDataSet(m_query.get());
}

QStringList TQirClientDataSet::GetSQL() const { return m_sql; }

void TQirClientDataSet::SetSQL(const QStringList &lines)
{
    if (lines == m_sql)
        return;
    m_sql = lines;
    if (m_query)
        m_query->setSql(m_sql.join(QLatin1Char('\n')));
}

Query &TQirClientDataSet::ReadQuery()
{
    if (!m_query)
        RaiseError(QStringLiteral("Setul de date \"%1\" nu are conexiune.").arg(Name()));
    return *m_query;
}
