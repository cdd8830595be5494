/*
 * Runs one function at a time on its own thread and reports progress and the end to the thread the
 * job lives in. Start launches the work, Cancel raises a flag the work meets in CheckStop or
 * Progress, and the thread's last act is a queued call that joins it, clears m_running and emits
 * Finished. The owner therefore needs a running event loop to hear anything.
 */
#include "WorkerJob.h"

#include "DbError.h"

#include <QDateTime>
#include <QEventLoop>
#include <QThread>

TWorkerJob::TWorkerJob(QObject *parent) : QObject(parent) {}

TWorkerJob::~TWorkerJob()
{
    Cancel();
    Wait();
}

void TWorkerJob::Wait()
{
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
    }
}

void TWorkerJob::TControl::CheckStop() const
{
    if (m_job.m_stop)
        throw TStopped{};
}

void TWorkerJob::TControl::Progress(int done, int total)
{
    CheckStop();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The first call and the final one (done >= total) pass. After a report at 0 ms, one at 60 ms
    // is dropped and one at 120 ms goes out.
    if (m_lastTold >= 0 && now - m_lastTold < 100 && !(total > 0 && done >= total))
        return;
    m_lastTold = now;
    QMetaObject::invokeMethod(&m_job, [job = &m_job, done, total] { emit job->Progress(done, total); }, Qt::QueuedConnection);
}

void TWorkerJob::Start(TWork work)
{
    if (m_running)
        return;
    Wait();
    m_running = true;
    m_stop = false;
    m_cancelled = false;
    m_error = nullptr;
    m_thread = QThread::create([this, work = std::move(work)] {
        TControl control(*this);
        try {
            work(control);
        } catch (const TStopped &) {
            m_cancelled = true;
        } catch (const DbError &e) {
            // The server's answer to the stop asked for, not a failure.
            if (m_stop && e.sqlState() == QLatin1String("57014"))
                m_cancelled = true;
            else
                m_error = std::current_exception();
        } catch (...) {
            m_error = std::current_exception();
        }
        {
            QMutexLocker lock(&m_stopLock);
            m_stopAction = nullptr;
        }
        // The work's own objects are gone now; the owner hears of the end on its thread.
        QMetaObject::invokeMethod(this, [this] {
            // Joins the thread before m_running falls, so m_error is settled when a Finished
            // handler reads it or calls Start again.
            Wait();
            m_running = false;
            emit Finished();
        }, Qt::QueuedConnection);
    });
    m_thread->start();
}

void TWorkerJob::RethrowError() const
{
    if (m_error)
        std::rethrow_exception(m_error);
}

void TWorkerJob::Cancel()
{
    m_stop = true;
    // Held during the call, so the action cannot be replaced while it runs; the action itself must
    // not call SetStopAction.
    QMutexLocker lock(&m_stopLock);
    if (m_stopAction)
        m_stopAction();
}

void TWorkerJob::TControl::SetStopAction(std::function<void()> action)
{
    QMutexLocker lock(&m_job.m_stopLock);
    m_job.m_stopAction = std::move(action);
}

bool TWorkerJob::RunAndWait(TWork work)
{
    QEventLoop loop;
    connect(this, &TWorkerJob::Finished, &loop, &QEventLoop::quit);
    Start(std::move(work));
    loop.exec();   // Finished always comes through the event loop
    RethrowError();
    return !WasCancelled();
}
