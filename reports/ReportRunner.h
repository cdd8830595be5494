#pragma once

#include "ReportRun.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

class Connection;
class TClientDataSet;
class TReportParams;

// One run of a catalogue report, without a window: the arguments and the text that records them,
// the entry in the run log, the keys of the multi-select choices, the routine and its result, then
// the keys deleted and the outcome written into the log. The report window shows it; the command
// line runs it to the end. `main` is the connection of the log and the keys, `own` the one the
// routine runs on (the same connection for the command line).
class TReportRunner : public QObject
{
    Q_OBJECT
public:
    TReportRunner(Connection &main, Connection &own, TReportParams &params, const QString &reportName,
                  const QString &procedureName, QObject *parent = nullptr);
    ~TReportRunner() override;   // a run still going is cancelled and waited for

    // Logs the run and writes its keys; answers the arguments, in the parameters' order. For a run
    // that is not a routine into a grid (a printed layout): End() follows it.
    QList<QVariant> Begin();
    // Deletes the run's keys and records its outcome: empty error "OK", a stop "Oprit", else the error.
    void End(const QString &error);

    // Begin(), then the routine on a worker thread; Finished() comes on this thread once End() ran.
    // While it runs the parameters are locked (their lists share the routine's connection).
    void Start(TClientDataSet *result);
    // The same run on the calling thread, to the end; raises what the run raised.
    void Run(TClientDataSet *result);
    void Cancel();
    // Waits for the worker; only for a caller that cannot let the run end on its own.
    void Wait();
    bool IsRunning() const { return m_run.IsRunning(); }
    double ElapsedSeconds() const { return m_run.ElapsedSeconds(); }
    int IdLog() const { return m_idLog; }
    // The keys of this report's sessions; errors are left to the next run.
    void DeleteKeys();

    // A configured follow-up action on the current row of the result: its statement's rows.
    // A column the action names and the result lacks is told through `missing` and passed empty.
    // The argument list of a follow-up action: ":Column" items and constants, commas outside quotes.
    static QStringList SplitActionArguments(const QString &list);
    std::unique_ptr<TClientDataSet> RunAction(int reportActionId, TClientDataSet &result,
                                              const std::function<void(const QString &column)> &missing,
                                              QString *caption = nullptr);

signals:
    void Finished(const QString &error);

private:
    void finished(const QString &error);

    Connection &m_main;
    Connection &m_own;
    TReportParams &m_params;
    QString m_reportName, m_procedure;
    TReportRun m_run;
    int m_idLog = 0;
};
