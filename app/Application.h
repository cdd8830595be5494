#pragma once

#include <QApplication>

// Qt has no application-wide exception hook: an exception that leaves an event handler is
// caught here and handed to the error handler, and the event loop goes on.
class TApplication : public QApplication
{
    Q_OBJECT
public:
    TApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};
