/*
 * Passes each message to the installed handler, or to qWarning when there is none; installing one
 * answers the previous, which can be put back later.
 */
#include "DataMessages.h"

#include <QDebug>

namespace {
DataMessageHandler &handler()
{
    static DataMessageHandler h;
    return h;
}
} // namespace

void ShowDataMessage(const QString &message)
{
    if (handler())
        handler()(message);
    else
        qWarning().noquote() << message;
}

DataMessageHandler SetDataMessageHandler(DataMessageHandler h)
{
    DataMessageHandler old = handler();
    handler() = std::move(h);
    return old;
}
