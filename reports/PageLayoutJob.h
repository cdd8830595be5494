#pragma once

#include "WorkerJob.h"

#include <QMutex>
#include <QObject>
#include <QPageLayout>
#include <atomic>
#include <functional>

class QPagedPaintDevice;
class QPainter;

// Pages of something printed, laid out one after another and painted one at a time.
class TPageSource
{
public:
    virtual ~TPageSource() = default;
    virtual QPageLayout PageLayout() const = 0;
    // Lays out one more page; false when every page is laid out.
    virtual bool LayoutNextPage() = 0;
    virtual int PagesLaidOut() const = 0;
    // Paints a page already laid out, in millimetres times dotsPerMm from the page's top left
    // corner. `final`: every page is laid out (page counts are known).
    virtual void PaintPage(QPainter &painter, int page, double dotsPerMm, bool final) = 0;
};

// Lays the pages of a source out on a worker thread, with progress and a stop, while the pages
// laid out so far can be shown: the first page is laid out at once on the caller's thread. The
// source is used under the job's lock only.
class TPageLayoutJob : public QObject
{
    Q_OBJECT
public:
    explicit TPageLayoutJob(TPageSource &source, QObject *parent = nullptr);
    ~TPageLayoutJob() override;   // stops the worker and waits for it

    void Start();
    void Cancel() { m_job.Cancel(); }
    bool IsRunning() const { return m_job.IsRunning(); }
    bool IsComplete() const { return m_complete; }   // every page laid out
    int Pages() const;                                // laid out so far
    QPageLayout PageLayout() const;
    void Paint(QPainter &painter, int page, double dotsPerMm);
    // Every page laid out on a printer or PDF writer; `progress` (pages done, all pages) may stop it
    // by answering false. The layout must be complete.
    void Print(QPagedPaintDevice &device, const std::function<bool(int, int)> &progress = {});

signals:
    void Progress(int pages);        // at most ten times a second
    void Finished(bool complete);    // complete: every page laid out, else stopped

private:
    TPageSource &m_source;
    mutable QMutex m_lock;
    std::atomic<bool> m_complete = false;
    TWorkerJob m_job;   // last: stopped and waited for before the rest goes
};
