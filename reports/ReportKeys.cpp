/*
 * Passes multi-select keys to report routines through a server table and logs the runs. The number
 * LogRun answers is what WriteKeys stores with the logged keys. Rows are marked with the server
 * process of the connection, so DeleteKeys must use the same connection as WriteKeys to find them.
 */
#include "ReportKeys.h"

#include "Connection.h"
#include "Query.h"

QString TReportKeys::ArrayLiteral(const QStringList &items)
{
    QStringList quoted;
    quoted.reserve(items.size());
    for (QString s : items) {
        // Backslashes are doubled before quotes are escaped; the other way round, the backslash
        // added for a quote would be doubled too. The text a"b becomes "a\"b".
        s.replace(u'\\', QLatin1String("\\\\"));
        s.replace(u'"', QLatin1String("\\\""));
        quoted << u'"' + s + u'"';
    }
    return u'{' + quoted.join(u',') + u'}';
}

int TReportKeys::WriteKeys(Connection &con, const QList<Choice> &choices, int idLog)
{
    // Two parallel lists, one entry per key: session 7 with keys A and B gives {7,7} and
    // {"A","B"}, which unnest pairs up again by position.
    QStringList sessions, keys;
    for (const Choice &c : choices)
        for (const QString &k : c.Keys) {
            sessions << QString::number(c.Session);
            keys << k;
        }
    if (keys.isEmpty())
        return 0;
    Query q(con, QStringLiteral(
        "with k as ("
        "  select s.session, left(s.keyid, 100) as keyid, a.backend_start as logindate, pg_backend_pid() as spid"
        "  from unnest(cast(:Sessions as integer[]), cast(:Keys as varchar[])) as s(session, keyid)"
        "  cross join (select backend_start from pg_stat_activity where pid = pg_backend_pid()) a"
        "), ins as ("
        "  insert into QIR_REP_KEYS (session, keyId, logindate, spid) select session, keyid, logindate, spid from k"
        "  returning session, keyId, logindate, spid"
        ") insert into LOG_QIR_REP_KEYS (SESSION, KEYID, LOGINDATE, SPID, IDLOG)"
        "  select distinct session, keyId, logindate, spid, cast(:IdLog as integer) from ins"
        "  on conflict do nothing"));
    q.setParamValue(QStringLiteral("Sessions"), u'{' + sessions.join(u',') + u'}');
    q.setParamValue(QStringLiteral("Keys"), ArrayLiteral(keys));
    q.setParamValue(QStringLiteral("IdLog"), idLog);
    q.exec();
    // Counts the keys sent; the log may hold fewer, since it skips duplicates.
    return int(keys.size());
}

void TReportKeys::DeleteKeys(Connection &con, const QList<int> &sessions)
{
    if (sessions.isEmpty())
        return;
    QStringList s;
    for (int n : sessions)
        s << QString::number(n);
    // Session numbers alone do not select a row: it must also belong to this server process.
    Query q(con, QStringLiteral("delete from qir_rep_Keys where spid = pg_backend_pid() "
                                "and session = any (cast(:Sessions as integer[]))"));
    q.setParamValue(QStringLiteral("Sessions"), u'{' + s.join(u',') + u'}');
    q.exec();
}

int TReportKeys::LogRun(Connection &con, const QString &reportName, const QString &procedureName, const QString &filters)
{
    Query q(con, QStringLiteral("select IdLog from _LogReportRun(:ReportName, :ProcedureName, :Filters)"));
    q.setParamValue(QStringLiteral("ReportName"), reportName);
    q.setParamValue(QStringLiteral("ProcedureName"), procedureName);
    q.setParamValue(QStringLiteral("Filters"), filters);
    q.open();
    return q.value(0).toInt();
}
