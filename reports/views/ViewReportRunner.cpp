/*
 * Looks up configured objects in PostgreSQL's catalogue and runs a finished report statement with
 * reduced rights. Find supplies the quoted name and the columns a statement is built from;
 * RunViewReportStatement binds the statement's values and copies the rows out. Both use the same
 * role name, so an object the role cannot select from is already absent at lookup. A run needs a
 * connection with no open transaction.
 */
#include "ViewReportRunner.h"

#include "Connection.h"
#include "QirException.h"
#include "Query.h"
#include "ReportRun.h"
#include "Transaction.h"

std::optional<TViewObject> TViewCatalogReader::Find(const QString &dbName) const
{
    const QString name = dbName.trimmed();
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    // The configured name is split at its first dot; among objects that differ only in letter
    // case, the one spelled exactly as configured wins.
    Query q(m_con, QStringLiteral(
        "select c.oid::bigint as Oid, format('%I.%I', n.nspname, c.relname) as SqlName\n"
        "from pg_class c\n"
        "join pg_namespace n on n.oid = c.relnamespace\n"
        "where c.relkind in ('r', 'v', 'm', 'p', 'f')\n"
        "  and lower(c.relname) = lower(:Name)\n"
        "  and (case when :Schema = '' then pg_table_is_visible(c.oid) else lower(n.nspname) = lower(:Schema) end)\n"
        "  and has_table_privilege(:Role, c.oid, 'SELECT')\n"
        "order by (c.relname = :Name) desc, (n.nspname = :Schema) desc\n"
        "limit 1"));
    q.setParamValue(QStringLiteral("Name"), dot < 0 ? name : name.mid(dot + 1));
    q.setParamValue(QStringLiteral("Schema"), dot < 0 ? QString(QLatin1String("")) : name.left(dot));
    q.setParamValue(QStringLiteral("Role"), QString::fromLatin1(ReportReaderRole));
    q.open();
    if (q.eof())
        return std::nullopt;
    TViewObject o;
    o.sqlName = q.value(QStringLiteral("SqlName")).toString();
    Query cols(m_con, QStringLiteral("select a.attname::text as Name, format_type(a.atttypid, null) as Type\n"
                                     "from pg_attribute a\n"
                                     "where a.attrelid = cast(:Oid as bigint)::oid and a.attnum > 0 and not a.attisdropped\n"
                                     "order by a.attnum"));
    cols.setParamValue(QStringLiteral("Oid"), q.value(QStringLiteral("Oid")));
    for (cols.open(); !cols.eof(); cols.next())
        o.columns.append({cols.value(0).toString(), cols.value(1).toString()});
    return o;
}

void RunViewReportStatement(Connection &con, const TViewReportStatement &statement, TClientDataSet &result,
                            int timeoutSeconds)
{
    // The read-only mode and the role can only be set at the start of a transaction of its own.
    if (con.transactionLevel() > 0)
        RaiseError(QStringLiteral("Raportul nu poate rula in timpul unei salvari; incercati din nou."));
    Transaction tran(con);
    con.execute(QStringLiteral("set transaction read only"));
    // PostgreSQL counts this in milliseconds and takes 0 as no limit, so qMax keeps at least one
    // second; 120 becomes 120000.
    con.execute(QStringLiteral("set local statement_timeout = %1").arg(qMax(1, timeoutSeconds) * 1000));
    con.execute(QStringLiteral("set local role %1").arg(QString::fromLatin1(ReportReaderRole)));
    // With this path only system and temporary objects are found by a bare name, so the statement
    // must name its views with their schema, as sqlName does.
    con.execute(QStringLiteral("set local search_path = pg_catalog, pg_temp"));
    Query q(con, statement.sql);
    for (int i = 0; i < statement.paramNames.size(); ++i)
        q.setParamValue(statement.paramNames[i], statement.paramValues[i]);
    q.open();
    LoadResult(result, q);
    q.close();
    // Destroying the transaction rolls it back; nothing was written.
}
