/*
 * Calls a stored routine and hands back its result sets as open queries. If its columns are all
 * cursor references, each non-null name is fetched into a query of its own; otherwise the call's
 * own rows are the single set. A stop request is polled between the steps.
 */
#include "ReportRoutine.h"

#include "Connection.h"
#include "DbError.h"
#include "QirException.h"
#include "Transaction.h"

ReportRoutine::ReportRoutine(Connection &connection, const QString &routineName)
    : m_con(connection), m_routine(routineName)
{
}

void ReportRoutine::checkStop() const
{
    // Uses the SQLSTATE the server itself gives for a cancelled statement.
    if (m_stop && m_stop())
        throw DbError(QStringLiteral("canceling statement due to user request"), QStringLiteral("57014"));
}

std::vector<std::unique_ptr<Query>> ReportRoutine::openAll()
{
    std::vector<std::unique_ptr<Query>> sets;
    checkStop();
    // Cursors live until the end of their transaction: the call and the fetches share one.
    Transaction tr(m_con);
    checkStop();
    auto proc = std::make_unique<StoredProc>(m_con, m_routine);
    for (auto it = m_args.cbegin(); it != m_args.cend(); ++it)
        proc->setParam(it.key(), it.value());
    proc->openProc();

    // A result without columns does not count as cursors, nor does one that mixes cursors with
    // other types.
    bool cursors = proc->fieldCount() > 0;
    for (int i = 0; i < proc->fieldCount(); ++i)
        cursors = cursors && proc->field(i).typeOid == RefCursorOid;
    if (!cursors) {
        checkStop();
        tr.commit();
        sets.push_back(std::move(proc));
        return sets;
    }

    QStringList names;
    for (; !proc->eof(); proc->next())
        for (int i = 0; i < proc->fieldCount(); ++i)
            if (!proc->isNull(i))
                names << proc->value(i).toString();
    proc->close();
    for (const QString &name : names) {
        checkStop();
        // Doubling keeps a quote inside the identifier: a"b is sent as "a""b".
        QString quoted = name;
        quoted.replace(u'"', QLatin1String("\"\""));
        auto fetch = std::make_unique<Query>(m_con, QStringLiteral("fetch all from \"%1\"").arg(quoted));
        fetch->open();
        sets.push_back(std::move(fetch));
    }
    // The fetched rows are already held by their queries, so they outlast the cursors that end
    // here.
    tr.commit();
    return sets;
}

std::unique_ptr<Query> ReportRoutine::openFirst()
{
    std::vector<std::unique_ptr<Query>> sets = openAll();
    if (sets.empty())
        RaiseError(QStringLiteral("Procedura \"%1\" nu a intors niciun set de rezultate.").arg(m_routine));
    return std::move(sets.front());
}
