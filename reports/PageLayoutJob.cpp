/*
 * Lays out pages on a worker while the pages already done can be painted. Start makes the first
 * page itself and hands the rest to m_job; the worker, Paint and the page queries take turns at
 * the source through m_lock. m_complete becomes true only when the layout ran to its end without
 * an error or a stop.
 */
#include "PageLayoutJob.h"

#include <QPagedPaintDevice>
#include <QPainter>

TPageLayoutJob::TPageLayoutJob(TPageSource &source, QObject *parent) : QObject(parent), m_source(source)
{
    connect(&m_job, &TWorkerJob::Progress, this, [this](int pages) { emit Progress(pages); });
    connect(&m_job, &TWorkerJob::Finished, this, [this] {
        bool failed = false;
        try {
            m_job.RethrowError();
        } catch (...) {
            failed = true;   // what was laid out stays shown
        }
        m_complete = !failed && !m_job.WasCancelled();
        emit Progress(Pages());
        emit Finished(m_complete);
    });
}

TPageLayoutJob::~TPageLayoutJob() = default;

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
    if (m_job.IsRunning() || m_complete)
        return;
    {
        // The first page at once: the user sees it while the rest are laid out.
        QMutexLocker lock(&m_lock);
        // After a stopped run pages already exist, so this step is skipped and the worker goes on
        // from where the source stands.
        if (m_source.PagesLaidOut() == 0 && !m_source.LayoutNextPage()) {
            m_complete = true;
            // Released before the signals: a slot calling Pages() or Paint() would otherwise wait
            // forever on this non-recursive mutex.
            lock.unlock();
            emit Progress(m_source.PagesLaidOut());
            emit Finished(true);
            return;
        }
    }
    m_job.Start([this](TWorkerJob::TControl &control) {
        for (bool more = true; more;) {
            int pages = 0;
            {
                // Held for one page at a time, so painting can get in between two pages.
                QMutexLocker lock(&m_lock);
                more = m_source.LayoutNextPage();
                pages = m_source.PagesLaidOut();
            }
            control.Progress(pages, 0);
        }
    });
}

void TPageLayoutJob::Paint(QPainter &painter, int page, double dotsPerMm)
{
    QMutexLocker lock(&m_lock);
    if (page >= 0 && page < m_source.PagesLaidOut())
        m_source.PaintPage(painter, page, dotsPerMm, m_complete);
}

void TPageLayoutJob::Print(QPagedPaintDevice &device, const std::function<bool(int, int)> &progress)
{
    // Set before the painter begins, so that the first page already has this layout.
    device.setPageLayout(PageLayout());
    QPainter painter(&device);
    // An inch is 25.4 mm: at 300 dpi this gives about 11.8 dots per millimetre.
    const double dotsPerMm = device.logicalDpiX() / 25.4;
    const int pages = Pages();
    for (int p = 0; p < pages; ++p) {
        // The painter starts on a first page of its own, so three pages need two calls.
        if (p > 0)
            device.newPage();
        Paint(painter, p, dotsPerMm);
        if (progress && !progress(p + 1, pages))
            break;
    }
}
