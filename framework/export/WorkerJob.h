#pragma once

#include <QMutex>
#include <QObject>
#include <atomic>
#include <exception>
#include <functional>

class QThread;

// Work run on a worker thread with progress and a stop, told back on the thread that started it.
// The work owns what it reads (a snapshot, a connection of its own): nothing the interface may
// change meanwhile. One job runs one work at a time.
class TWorkerJob : public QObject
{
    Q_OBJECT
public:
    // Thrown inside the work once the job was cancelled: the work unwinds, and the temporary files
    // it wrote go with it.
    struct TStopped
    {
    };

    // What the work sees of its job.
    class TControl
    {
    public:
        // How far the work is (total 0: not known); reaches the owner at most ten times a second,
        // and always at the end. Raises TStopped once the job was cancelled.
        void Progress(int done, int total);
        void CheckStop() const;
        bool Stopped() const { return m_job.m_stop; }
        // What a cancel does besides raising at the next Progress: ask the server to stop the
        // statement the work waits on. Called on the owner's thread; cleared with an empty one.
        void SetStopAction(std::function<void()> action);

    private:
        friend class TWorkerJob;
        explicit TControl(TWorkerJob &job) : m_job(job) {}
        TWorkerJob &m_job;
        qint64 m_lastTold = -1;
    };
    using TWork = std::function<void(TControl &)>;

    explicit TWorkerJob(QObject *parent = nullptr);
    ~TWorkerJob() override;   // stops the work and waits for it

    void Start(TWork work);
    // Starts the work and runs the event loop until it ended; answers false when it was stopped
    // and raises what it raised.
    bool RunAndWait(TWork work);
    void Cancel();
    bool IsRunning() const { return m_running; }
    // The last work ended by Cancel (TStopped), not by its end or an error.
    bool WasCancelled() const { return m_cancelled; }
    // Raises again, on the owner's thread, what the last work raised; nothing when it ended well
    // or was stopped.
    void RethrowError() const;
    void Wait();

signals:
    void Progress(int done, int total);
    void Finished();

private:
    QThread *m_thread = nullptr;
    std::atomic<bool> m_running = false, m_stop = false, m_cancelled = false;
    std::exception_ptr m_error;
    QMutex m_stopLock;
    std::function<void()> m_stopAction;
};
