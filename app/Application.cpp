/*
 * Runs event delivery inside a try block, so an escaping exception is reported and the event
 * counts as unhandled.
 */
#include "Application.h"

#include "ErrorHandler.h"

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ErrorHandler::instance().HandleCurrentException();
        return false;
    }
}
