#include "JobProgress.h"

#include <QProgressDialog>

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
    QObject::connect(&dialog, &QProgressDialog::canceled, &job, &TWorkerJob::Cancel);
    QObject::connect(&job, &TWorkerJob::Progress, &dialog, [&dialog](int done, int total) {
        dialog.setMaximum(qMax(total, 1));
        dialog.setValue(qMin(done, qMax(total, 1)));
    });
    QObject::connect(&job, &TWorkerJob::Finished, &dialog, &QWidget::hide);
    dialog.show();
    return job.RunAndWait(std::move(work));
}
