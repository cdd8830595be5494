#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class Connection;

// The keys of multi-select parameters on their way to a report routine: written to QIR_REP_KEYS
// (and kept in LOG_QIR_REP_KEYS under the run) on the main connection before the routine runs,
// deleted when the run has fetched its result. A window deletes only its own sessions, so runs
// of other windows on the same connection keep theirs.
namespace TReportKeys {

struct Choice
{
    int Session = 0;
    QStringList Keys;
};

// Writes every choice in one statement; a key is cut to 100 characters. Answers the rows written.
int WriteKeys(Connection &con, const QList<Choice> &choices, int idLog);
void DeleteKeys(Connection &con, const QList<int> &sessions);

// Logs a run of a report in LOG_LOG and log_report; answers its IdLog.
int LogRun(Connection &con, const QString &reportName, const QString &procedureName, const QString &filters);

// The text of a server array of texts ("{"a","b"}"), to be bound as one value.
QString ArrayLiteral(const QStringList &items);

} // namespace TReportKeys
