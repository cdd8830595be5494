/*
 * Routes each message through one replaceable handler kept in a function-local static, which
 * starts as the console fallback. Installing a handler hands back the one before it, so nested
 * replacements must be undone in reverse order.
 */
#include "MessageDialog.h"

#include <QDebug>
#include <QTextStream>

namespace {

// Without a user interface (command line, tests that did not script an answer): tell on stderr
// and take the safe answer, never Yes.
int consoleAnswer(const QString &message, MsgDlgType, int buttons, int)
{
    qWarning().noquote() << message;
    if (buttons & MsgDlgBtn::OK)
        return MrResult::OK;
    if (buttons & MsgDlgBtn::Cancel)
        return MrResult::Cancel;
    // Yes | No (0x3) fails the OK and Cancel tests and ends here with 7.
    if (buttons & MsgDlgBtn::No)
        return MrResult::No;
    return MrResult::None;
}

MessageDialogHandler &handler()
{
    static MessageDialogHandler h = consoleAnswer;
    return h;
}

} // namespace

int MessageDialog(const QString &message, MsgDlgType type, int buttons, int helpContext)
{
    return handler()(message, type, buttons, helpContext);
}

MessageDialogHandler SetMessageDialogHandler(MessageDialogHandler h)
{
    MessageDialogHandler old = handler();
    // An empty handler brings the console fallback back, since calling an empty std::function
    // throws.
    handler() = h ? std::move(h) : MessageDialogHandler(consoleAnswer);
    return old;
}

MessagesToStream::MessagesToStream(QTextStream &stream)
    : m_previous(SetMessageDialogHandler([&stream](const QString &message, MsgDlgType, int buttons, int) {
          // The stream is captured by reference, so it must outlive this object.
          stream << message << Qt::endl;
          return (buttons & MsgDlgBtn::OK) ? int(MrResult::OK) : int(MrResult::No);
      }))
{
}

MessagesToStream::~MessagesToStream()
{
    SetMessageDialogHandler(std::move(m_previous));
}
