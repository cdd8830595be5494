#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <atomic>

class Connection;
class QThread;
class TClientDataSet;
typedef struct pg_cancel PGcancel;

// Puts the rows of an open query into a client dataset of its own (no provider): the dataset
// is opened empty, then takes the query's columns and rows.
void LoadResult(TClientDataSet &ds, class Query &q);

// Runs a report routine on a worker thread, on the report window's own connection, and reads
// its first result set into a client dataset. The dataset must have no screen attached while
// the run lasts. Finished() comes on the thread that started the run; Cancel() asks the server
// to stop the routine (PQcancel) and may be called at any time.
class TReportRun : public QObject
{
    Q_OBJECT
public:
    explicit TReportRun(Connection &connection, QObject *parent = nullptr);
    ~TReportRun() override;   // cancels and waits for a run still going

    using TArguments = QList<QPair<QString, QVariant>>;
    void Start(const QString &routine, const TArguments &args, TClientDataSet *result);
    void Cancel();
    void Wait();
    bool IsRunning() const { return m_running; }
    bool WasCancelled() const { return m_cancelled; }
    double ElapsedSeconds() const;

    static QString CancelledText() { return QStringLiteral("Raportul a fost oprit la cererea utilizatorului."); }

signals:
    // error is empty for a run that succeeded; a cancelled run has CancelledText().
    void Finished(const QString &error);

private:
    Connection &m_con;
    QThread *m_thread = nullptr;
    QMutex m_lock;
    PGcancel *m_cancel = nullptr;
    std::atomic<bool> m_running = false;
    std::atomic<bool> m_cancelled = false;
    QElapsedTimer m_clock;
    qint64 m_lastElapsed = 0;
    // A cancel that reached the server between two of the worker's statements stopped nothing:
    // it is asked again until the run ends.
    QTimer m_cancelAgain;
    void sendCancel();
};
