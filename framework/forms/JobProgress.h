#pragma once

#include "WorkerJob.h"

#include <QString>

class QWidget;

// Runs the work on a worker thread behind a modal progress window with "Opreste", the event loop
// going on meanwhile. Answers false when the user stopped it; raises what the work raised.
bool RunWithProgress(QWidget *parent, const QString &label, TWorkerJob::TWork work);
