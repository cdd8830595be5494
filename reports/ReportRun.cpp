#include "ReportRun.h"

#include "ClientDataSet.h"
#include "Connection.h"
#include "DbError.h"
#include "QirException.h"
#include "ReportRoutine.h"

#include <QThread>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <libpq-fe.h>

void LoadResult(TClientDataSet &ds, Query &q)
{
    ds.DisableControls();
    ds.Close();
    ds.CreateDataSet();
    ds.LoadRows(q, false);
    ds.EnableControls();
    ds.First();
}

TReportRun::TReportRun(Connection &connection, QObject *parent) : QObject(parent), m_con(connection)
{
    m_cancelAgain.setInterval(250);
    connect(&m_cancelAgain, &QTimer::timeout, this, &TReportRun::sendCancel);
}

TReportRun::~TReportRun()
{
    Cancel();
    Wait();
}

double TReportRun::ElapsedSeconds() const
{
    return double(m_running ? m_clock.elapsed() : m_lastElapsed) / 1000.0;
}

void TReportRun::Start(const QString &routine, const TArguments &args, TClientDataSet *result)
{
    if (m_running)
        RaiseError(QStringLiteral("Raportul ruleaza deja."));
    Wait();
    {
        QMutexLocker lock(&m_lock);
        m_cancel = PQgetCancel(m_con.handle());
    }
    m_cancelled = false;
    m_running = true;
    m_clock.start();
    m_thread = QThread::create([this, routine, args, result] {
        QString error;
        bool stopped = false;   // by the server's cancel or between two statements
        try {
            ReportRoutine r(m_con, routine);
            r.setStopCheck([this] { return m_cancelled.load(); });
            for (const auto &a : args)
                r.setParam(a.first, a.second);
            std::unique_ptr<Query> q = r.openFirst();
            LoadResult(*result, *q);
            q.reset();
#ifdef __GLIBC__
            // The server's text of a big result went through libpq on the way; give that heap back.
            malloc_trim(0);
#endif
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
            if (const auto *qe = dynamic_cast<const EQirException *>(&e))
                error = qe->message();
            else if (const auto *de = dynamic_cast<const DbError *>(&e)) {
                error = de->message();
                stopped = de->sqlState() == QLatin1String("57014");
            }
            if (error.isEmpty())
                error = QStringLiteral("Eroare necunoscuta la rularea raportului.");
        } catch (...) {
            error = QStringLiteral("Eroare necunoscuta la rularea raportului.");
        }
        {
            QMutexLocker lock(&m_lock);
            PQfreeCancel(m_cancel);
            m_cancel = nullptr;
        }
        // A stop asked for after the last statement still stops: the rows are not shown as a
        // finished run. Any other error stays what it is.
        if (stopped || (m_cancelled && error.isEmpty())) {
            error = CancelledText();
            result->Close();
        }
        QMetaObject::invokeMethod(this, [this, error] {
            Wait();
            m_cancelAgain.stop();
            m_lastElapsed = m_clock.elapsed();
            m_running = false;
            emit Finished(error);
        }, Qt::QueuedConnection);
    });
    m_thread->start();
}

void TReportRun::Cancel()
{
    if (!m_running)
        return;
    // The flag first: the worker reads it before each statement, where the server has nothing to cancel.
    m_cancelled = true;
    sendCancel();
    m_cancelAgain.start();
}

void TReportRun::sendCancel()
{
    QMutexLocker lock(&m_lock);
    if (!m_running || !m_cancel)
        return;
    char buffer[256];
    PQcancel(m_cancel, buffer, sizeof buffer);
}

void TReportRun::Wait()
{
    if (!m_thread)
        return;
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
}
