/*
 * Previews, prints and exports pages that m_job lays out, which may go on while the window is
 * already open. The progress slot raises the page limit as pages arrive, finished unlocks printing
 * and PDF export, and ShowPage paints one page into an image on demand. Screen, printer and PDF
 * all take their pages from the same job. m_page counts from 0, while the spin box and the caption
 * count from 1.
 */
#include "FPagePreview.h"

#include "ErrorHandler.h"
#include "FileChoice.h"
#include "QirException.h"
#include "SafeTarget.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
constexpr int ShownWidth = 1000;   // pixels of a page on screen
}

TFPagePreview::TFPagePreview(TPageSource &source, const QString &title, QWidget *parent)
    : QDialog(parent), m_job(source)
{
    setObjectName(QStringLiteral("FPagePreview"));
    setWindowTitle(title.isEmpty() ? QStringLiteral("Previzualizare") : title);
    resize(1100, 800);
    auto *root = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    auto *prev = new QPushButton(QStringLiteral("<"), this);
    auto *next = new QPushButton(QStringLiteral(">"), this);
    spnPagina = new QSpinBox(this);
    spnPagina->setRange(1, 1);
    lblPagina = new QLabel(this);
    prgPagini = new QProgressBar(this);
    // An empty range makes the bar show activity without a percentage, as the page total is not
    // known yet.
    prgPagini->setRange(0, 0);
    prgPagini->setMaximumWidth(160);
    btnOpreste = new QPushButton(QStringLiteral("Opreste"), this);
    btnTipareste = new QPushButton(QStringLiteral("Tipareste"), this);
    btnPdf = new QPushButton(QStringLiteral("Salveaza PDF"), this);
    auto *close = new QPushButton(QStringLiteral("Inchide"), this);
    for (QWidget *w : {static_cast<QWidget *>(prev), static_cast<QWidget *>(spnPagina), static_cast<QWidget *>(next),
                       static_cast<QWidget *>(lblPagina), static_cast<QWidget *>(prgPagini), static_cast<QWidget *>(btnOpreste)})
        bar->addWidget(w);
    bar->addStretch();
    bar->addWidget(btnTipareste);
    bar->addWidget(btnPdf);
    bar->addWidget(close);
    root->addLayout(bar);
    m_scroll = new QScrollArea(this);
    m_scroll->setAlignment(Qt::AlignHCenter);
    m_scroll->setBackgroundRole(QPalette::Dark);
    imgPagina = new QLabel(m_scroll);
    m_scroll->setWidget(imgPagina);
    root->addWidget(m_scroll, 1);

    connect(prev, &QPushButton::clicked, this, [this] { ShowPage(m_page - 1); });
    connect(next, &QPushButton::clicked, this, [this] { ShowPage(m_page + 1); });
    connect(spnPagina, &QSpinBox::valueChanged, this, [this](int v) {
        if (v - 1 != m_page)
            ShowPage(v - 1);
    });
    connect(btnOpreste, &QPushButton::clicked, &m_job, &TPageLayoutJob::Cancel);
    connect(btnTipareste, &QPushButton::clicked, this, [this] { RunHandled([this] { Tipareste(); }); });
    connect(btnPdf, &QPushButton::clicked, this, [this] { RunHandled([this] { SalveazaPdf(); }); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(&m_job, &TPageLayoutJob::Progress, this, &TFPagePreview::progress);
    connect(&m_job, &TPageLayoutJob::Finished, this, &TFPagePreview::finished);
    // Done before Start(), as are the connections above: should the layout end inside Start(),
    // finished() enables the buttons, and disabling them afterwards would undo that.
    btnTipareste->setEnabled(false);
    btnPdf->setEnabled(false);
    m_job.Start();   // the first page is laid out here
    if (m_job.IsRunning()) {
        prgPagini->show();
        btnOpreste->show();
    } else {
        prgPagini->hide();
        btnOpreste->hide();
    }
    // The spin box limit is raised first, since its value cannot go above the maximum.
    progress(m_job.Pages());
    ShowPage(0);
}

void TFPagePreview::ShowPage(int page)
{
    const int pages = m_job.Pages();
    if (pages == 0)
        return;
    // Requests out of range are pulled in, so "<" on the first page and ">" on the last simply
    // redraw it.
    m_page = qBound(0, page, pages - 1);
    const QRectF mm = m_job.PageLayout().fullRect(QPageLayout::Millimeter);
    // Scales the page to a fixed width. A4 in portrait is 210 mm wide: 1000 / 210 gives about 4.76
    // dots per mm, and 297 mm of height become 1414 pixels.
    const double dotsPerMm = ShownWidth / mm.width();
    QImage image(QSize(ShownWidth, int(mm.height() * dotsPerMm)), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The block ends the painter before the image is read below.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        m_job.Paint(p, m_page, dotsPerMm);
    }
    imgPagina->setPixmap(QPixmap::fromImage(image));
    // The scroll area is not set to resize its widget, so the label must take the image size
    // itself.
    imgPagina->resize(image.size());
    // Keeps the new value from coming back through valueChanged.
    const QSignalBlocker block(spnPagina);
    spnPagina->setValue(m_page + 1);
    updateCaption();
}

void TFPagePreview::progress(int pages)
{
    const QSignalBlocker block(spnPagina);
    spnPagina->setMaximum(qMax(1, pages));
    updateCaption();
}

void TFPagePreview::finished(bool complete)
{
    prgPagini->hide();
    btnOpreste->hide();
    btnTipareste->setEnabled(true);
    btnPdf->setEnabled(true);
    // Set before progress(), which rebuilds the caption from it. A stopped layout still allows
    // printing and export of the pages it reached.
    m_stopped = !complete;
    progress(m_job.Pages());
    ShowPage(m_page);   // the page count it shows is known now
}

void TFPagePreview::updateCaption()
{
    // Reads "Pagina 2 din 5..." while the layout runs, "Pagina 2 din 5 (oprit)" after a stop and
    // "Pagina 2 din 5" when complete.
    lblPagina->setText(QStringLiteral("Pagina %1 din %2%3")
                           .arg(m_page + 1)
                           .arg(m_job.Pages())
                           .arg(m_job.IsRunning() ? QStringLiteral("...") : m_stopped ? QStringLiteral(" (oprit)") : QString()));
}

void TFPagePreview::Tipareste()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setFullPage(true);
    // Goes in before the dialog opens, so the dialog starts from the job's own page format.
    printer.setPageLayout(m_job.PageLayout());
    printer.setDocName(windowTitle());
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    prgPagini->setRange(0, m_job.Pages());
    prgPagini->show();
    m_job.Print(printer, [this](int done, int) {
        prgPagini->setValue(done);
        // Lets the bar repaint during the long loop but holds back mouse and keyboard, so a click
        // cannot close the window or start a second print midway.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        return true;
    });
    prgPagini->hide();
}

void TFPagePreview::SalveazaPdf()
{
    const QString path = ChooseFile(this, {true, QStringLiteral("Salveaza PDF"), QStringLiteral("PDF (*.pdf)"),
                                           QStringLiteral("pdf"), {}});
    if (path.isEmpty())
        return;
    TSafeTarget target(path);
    {
        // The inner block destroys the writer, which completes the file, before commit() below.
        QPdfWriter writer(target.tempPath());
        writer.setResolution(300);
        writer.setCreator(QStringLiteral("Declaratii"));
        prgPagini->setRange(0, m_job.Pages());
        prgPagini->show();
        m_job.Print(writer, [this](int done, int) {
            prgPagini->setValue(done);
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            return true;
        });
        prgPagini->hide();
    }
    target.commit();
}

// Overridden because reject(), used by the close button and Escape, ends here, as does accept().
void TFPagePreview::done(int result)
{
    m_job.Cancel();   // the worker ends with the window; the job waits for it
    QDialog::done(result);
}
