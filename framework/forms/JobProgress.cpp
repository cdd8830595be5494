#include "JobProgress.h"

#include <QEvent>
#include <QKeyEvent>
#include <QProgressDialog>

namespace {
// Escape and the title bar's close ask the work to stop like "Opreste"; the window itself stays
// until the work has ended, so nothing it started from can be closed or run again meanwhile.
class StopOnClose : public QObject
{
public:
    explicit StopOnClose(QProgressDialog &dialog) : QObject(&dialog), m_dialog(dialog) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const bool escape = event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape;
        if (watched != &m_dialog || !(escape || event->type() == QEvent::Close))
            return false;
        event->ignore();
        emit m_dialog.canceled();
        return true;
    }

private:
    QProgressDialog &m_dialog;
};
} // namespace

bool RunWithProgress(QWidget *parent, const QString &label, TWorkerJob::TWork work)
{
    TWorkerJob job;
    QProgressDialog dialog(label, QStringLiteral("Opreste"), 0, 0, parent);
    dialog.setObjectName(QStringLiteral("dlgProgres"));
    dialog.setWindowTitle(QStringLiteral("Asteptati..."));
    // Shown at once and modal: nothing the work started from can be closed or run again under it.
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setMinimumDuration(0);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    // The dialog's own answer to "Opreste" hides it; it stays, modal, until the worker has ended.
    QObject::disconnect(&dialog, SIGNAL(canceled()), &dialog, SLOT(cancel()));
    dialog.installEventFilter(new StopOnClose(dialog));
    QObject::connect(&dialog, &QProgressDialog::canceled, &job, [&dialog, &job] {
        dialog.setLabelText(QStringLiteral("Se opreste..."));
        job.Cancel();
    });
    QObject::connect(&job, &TWorkerJob::Progress, &dialog, [&dialog](int done, int total) {
        if (total <= 0)
            return;   // how much is left is not known: the bar stays busy
        dialog.setMaximum(total);
        dialog.setValue(qMin(done, total));
    });
    QObject::connect(&job, &TWorkerJob::Finished, &dialog, &QWidget::hide);
    dialog.show();
    return job.RunAndWait(std::move(work));
}
