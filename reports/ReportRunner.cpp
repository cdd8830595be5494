/*
 * Runs a report routine with the values of the parameter panel and keeps the records around it.
 * Begin logs the run and stores the multi-select keys; End removes those keys and notes the
 * outcome. Start does the work in between on a worker and is closed by finished(), while Run does
 * it on the calling thread. Records go over the main connection, the routine over the window's
 * own. RunAction stands apart: it opens an action's routine on the main connection, with arguments
 * taken from the current row of a result.
 */
#include "ReportRunner.h"

#include "ClientDataSet.h"
#include "Connection.h"
#include "DbError.h"
#include "QirException.h"
#include "Query.h"
#include "ReportKeys.h"
#include "ReportParams.h"
#include "ReportRoutine.h"

#include <QRegularExpression>

TReportRunner::TReportRunner(Connection &main, Connection &own, TReportParams &params, const QString &reportName,
                             const QString &procedureName, QObject *parent)
    : QObject(parent), m_main(main), m_own(own), m_params(params), m_reportName(reportName), m_procedure(procedureName),
      m_run(own)
{
    connect(&m_run, &TReportRun::Finished, this, &TReportRunner::finished);
}

TReportRunner::~TReportRunner()
{
    // The worker must be over before the members it uses go. Its Finished is queued and is not
    // delivered during this wait, so the lock taken by Start is released here.
    m_run.Cancel();
    m_run.Wait();
    if (m_params.Locked())
        m_params.SetLocked(false);
}

QList<QVariant> TReportRunner::Begin()
{
    // Comes before the arguments are read, so that the values row is no longer being edited.
    m_params.Values.CheckBrowseMode();
    const QList<QVariant> args = m_params.AssignArguments();
    const QString filters = TReportParams::BuildFiltersText(m_params.Params, args);
    // The id ties the stored keys and the later outcome to this history row, so the logging has to
    // come first.
    m_idLog = TReportKeys::LogRun(m_main, m_reportName, m_procedure, filters);
    // Keys left under the same session numbers would otherwise mix with the new choice.
    DeleteKeys();
    QList<TReportKeys::Choice> choices;
    for (const auto &m : m_params.Multi)
        if (!m->All && !m->Chosen.IsEmpty())
            choices << TReportKeys::Choice{m->Session, m->Keys()};
    TReportKeys::WriteKeys(m_main, choices, m_idLog);
    return args;
}

void TReportRunner::End(const QString &error)
{
    DeleteKeys();
    // A stop is recognised by its text alone, so the run must report exactly CancelledText().
    const QString result = error.isEmpty()                        ? QStringLiteral("OK")
                           : error == TReportRun::CancelledText() ? QStringLiteral("Oprit")
                                                                  : QStringLiteral("Eroare: ") + error;
    try {
        // The cut counts the prefix too: "Eroare: " takes 8 characters, leaving 492 for the
        // message.
        Query q(m_main, QStringLiteral("update log_report set Result = left(:Result, 500) where IdLog = :IdLog"));
        q.setParamValue(QStringLiteral("Result"), result);
        q.setParamValue(QStringLiteral("IdLog"), m_idLog);
        q.exec();
    } catch (...) {
        // The outcome is a note in the history; the run itself is over.
    }
}

void TReportRunner::DeleteKeys()
{
    try {
        TReportKeys::DeleteKeys(m_main, m_params.Sessions());
    } catch (...) {
        // Left-over keys are removed by the next run of the same sessions.
    }
}

void TReportRunner::Start(TClientDataSet *result)
{
    if (IsRunning())
        return;
    const QList<QVariant> args = Begin();
    TReportRun::TArguments named;
    // Names and arguments are paired by position, so AssignArguments must answer one value per
    // parameter.
    for (int i = 0; i < m_params.Count(); ++i)
        named << qMakePair(m_params.Params[size_t(i)].ParamName, args[i]);
    // From here the worker uses the connection on which the lookup lists are read, so the panel
    // must refuse refreshes.
    m_params.SetLocked(true);
    try {
        m_run.Start(m_procedure, named, result);
    } catch (...) {
        // A run that failed to start sends no Finished, so the unlocking and the closing record
        // are made here.
        m_params.SetLocked(false);
        End(QStringLiteral("Raportul nu a pornit."));
        throw;
    }
}

void TReportRunner::finished(const QString &error)
{
    // Unlocked and recorded before the signal, so a listener finds the panel usable again.
    m_params.SetLocked(false);
    End(error);
    emit Finished(error);
}

// Blocks until the rows are loaded. Cancel() has no effect on it, because m_run is not involved.
// An error is recorded by End and then passed on to the caller.
void TReportRunner::Run(TClientDataSet *result)
{
    const QList<QVariant> args = Begin();
    try {
        ReportRoutine routine(m_own, m_procedure);
        for (int i = 0; i < m_params.Count(); ++i)
            routine.setParam(m_params.Params[size_t(i)].ParamName, args[i]);
        std::unique_ptr<Query> q = routine.openFirst();
        LoadResult(*result, *q);
    } catch (const std::exception &e) {
        const auto *d = dynamic_cast<const DbError *>(&e);
        const auto *q = dynamic_cast<const EQirException *>(&e);
        End(d ? d->message() : q ? q->message() : QString::fromUtf8(e.what()));
        throw;
    }
    End(QString());
}

void TReportRunner::Cancel() { m_run.Cancel(); }

// Returns when the worker has ended; finished() still runs later, once the event loop delivers the
// queued signal.
void TReportRunner::Wait() { m_run.Wait(); }

QStringList TReportRunner::SplitActionArguments(const QString &list)
{
    // Items separated by commas outside quotes, quotes kept.
    QStringList items;
    QString cur;
    bool quoted = false;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QChar c = list.at(i);
        if (c == u'\'') {
            // A doubled quote inside quotes is a literal one and does not close the text. Both
            // characters are kept for RunAction to reduce.
            if (quoted && i + 1 < list.size() && list.at(i + 1) == u'\'') {
                cur += c;
                ++i;
            } else {
                quoted = !quoted;
            }
            cur += c;
        } else if (c == u',' && !quoted) {
            items << cur.trimmed();
            cur.clear();
        } else {
            cur += c;
        }
    }
    // Blank text gives no items, but a trailing comma counts: "1," gives "1" and an empty item.
    if (!cur.trimmed().isEmpty() || !items.isEmpty())
        items << cur.trimmed();
    return items;
}

// Returns null when the action id has no row. Arguments such as :Id, 'O''Neil', 5 become cast(:p0
// as varchar), :p1, :p2, bound to the row's Id, O'Neil and 5.
std::unique_ptr<TClientDataSet> TReportRunner::RunAction(int reportActionId, TClientDataSet &result,
                                                         const std::function<void(const QString &)> &missing,
                                                         QString *caption)
{
    Query a(m_main, QStringLiteral("select ProcedureName, ParameterValues, (select Routine from qir_rep_ActionRoutine(:Id)) "
                                   "from QIR_REP_REPORT_ACTION where ReportActionId = :Id"));
    a.setParamValue(QStringLiteral("Id"), reportActionId);
    a.open();
    if (a.eof())
        return {};
    if (caption)
        *caption = a.value(0).toString();
    // The routine is the database's, looked up by its name (never pasted); the arguments are
    // values, each bound: ":Column" the current row's, anything else a constant.
    const QString routine = a.value(2).toString();
    if (routine.isEmpty())
        RaiseError(QStringLiteral("Procedura %1 nu exista in baza de date.").arg(a.value(0).toString().trimmed()));
    QString args;
    QList<QVariant> values;
    for (const QString &item : SplitActionArguments(a.value(1).toString())) {
        if (!args.isEmpty())
            args += QStringLiteral(", ");
        if (item.startsWith(u':')) {
            const QString column = item.mid(1);
            QString value;
            // A closed result or an unknown column is reported through missing, yet an empty value
            // is still bound so that later arguments keep their positions.
            if (TField *f = result.Active() ? result.FindField(column) : nullptr)
                value = f->IsNull() ? QString() : f->AsString();
            else if (missing)
                missing(column);
            args += QStringLiteral("cast(:p%1 as varchar)").arg(values.size());
            values << value;
        } else {
            QString constant = item;
            // The size test keeps a lone quote from counting as both the opening and the closing
            // one.
            if (constant.size() >= 2 && constant.startsWith(u'\'') && constant.endsWith(u'\''))
                constant = constant.mid(1, constant.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
            // The number is taken before the value is appended, so it equals the value's index in
            // the binding loop below.
            args += QStringLiteral(":p%1").arg(values.size());
            values << constant;
        }
    }
    auto ds = std::make_unique<TClientDataSet>();
    Query q(m_main, QStringLiteral("select * from %1(%2)").arg(routine, args));
    for (int i = 0; i < values.size(); ++i)
        q.setParamValue(QStringLiteral("p%1").arg(i), values[i]);
    q.open();
    LoadResult(*ds, q);
    return ds;
}
