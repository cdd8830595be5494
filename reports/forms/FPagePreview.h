#pragma once

#include "PageLayoutJob.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSpinBox;

// The print preview: shows one page at a time as soon as it is laid out, while the pages after it
// are laid out on a worker ("Opreste" stops that). Only the page shown is painted; printing and
// the PDF paint them all once the layout is complete.
class TFPagePreview : public QDialog
{
    Q_OBJECT
public:
    TFPagePreview(TPageSource &source, const QString &title, QWidget *parent = nullptr);

    TPageLayoutJob &Job() { return m_job; }
    int CurrentPage() const { return m_page; }
    void ShowPage(int page);
    void Tipareste();
    void SalveazaPdf();

    QLabel *lblPagina = nullptr;       // "Pagina 3 din 120"
    QSpinBox *spnPagina = nullptr;
    QProgressBar *prgPagini = nullptr;
    QPushButton *btnOpreste = nullptr;
    QPushButton *btnTipareste = nullptr;
    QPushButton *btnPdf = nullptr;
    QLabel *imgPagina = nullptr;

protected:
    void done(int result) override;

private:
    void progress(int pages);
    void finished(bool complete);
    void updateCaption();

    TPageLayoutJob m_job;
    QScrollArea *m_scroll = nullptr;
    int m_page = 0;
    bool m_stopped = false;   // the layout was stopped before its last page
};
