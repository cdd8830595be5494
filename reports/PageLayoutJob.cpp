#include "PageLayoutJob.h"

#include <QElapsedTimer>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QThread>

TPageLayoutJob::TPageLayoutJob(TPageSource &source, QObject *parent) : QObject(parent), m_source(source) {}

TPageLayoutJob::~TPageLayoutJob()
{
    m_stop = true;
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

int TPageLayoutJob::Pages() const
{
    QMutexLocker lock(&m_lock);
    return m_source.PagesLaidOut();
}

QPageLayout TPageLayoutJob::PageLayout() const
{
    QMutexLocker lock(&m_lock);
    return m_source.PageLayout();
}

void TPageLayoutJob::Start()
{
    if (m_running || m_thread)
        return;
    {
        // The first page at once: the user sees it while the rest are laid out.
        QMutexLocker lock(&m_lock);
        if (m_source.PagesLaidOut() == 0 && !m_source.LayoutNextPage()) {
            m_complete = true;
            lock.unlock();
            emit Progress(m_source.PagesLaidOut());
            emit Finished(true);
            return;
        }
    }
    m_running = true;
    m_stop = false;
    m_thread = QThread::create([this] {
        QElapsedTimer sinceProgress;
        sinceProgress.start();
        bool more = true;
        while (more && !m_stop) {
            int pages = 0;
            {
                QMutexLocker lock(&m_lock);
                more = m_source.LayoutNextPage();
                pages = m_source.PagesLaidOut();
            }
            if (sinceProgress.elapsed() >= 100) {
                sinceProgress.restart();
                QMetaObject::invokeMethod(this, [this, pages] { emit Progress(pages); }, Qt::QueuedConnection);
            }
        }
        const bool complete = !more;
        QMetaObject::invokeMethod(this, [this, complete] {
            if (m_thread) {
                m_thread->wait();
                delete m_thread;
                m_thread = nullptr;
            }
            m_complete = complete;
            m_running = false;
            emit Progress(Pages());
            emit Finished(complete);
        }, Qt::QueuedConnection);
    });
    m_thread->start();
}

void TPageLayoutJob::Cancel() { m_stop = true; }

void TPageLayoutJob::Paint(QPainter &painter, int page, double dotsPerMm)
{
    QMutexLocker lock(&m_lock);
    if (page >= 0 && page < m_source.PagesLaidOut())
        m_source.PaintPage(painter, page, dotsPerMm, m_complete);
}

void TPageLayoutJob::Print(QPagedPaintDevice &device, const std::function<bool(int, int)> &progress)
{
    device.setPageLayout(PageLayout());
    QPainter painter(&device);
    const double dotsPerMm = device.logicalDpiX() / 25.4;
    const int pages = Pages();
    for (int p = 0; p < pages; ++p) {
        if (p > 0)
            device.newPage();
        Paint(painter, p, dotsPerMm);
        if (progress && !progress(p + 1, pages))
            break;
    }
}
