#pragma once

#include <QString>
#include <functional>

class QTextStream;

// The one way the program tells or asks the user anything. Business objects call it without
// knowing about windows: the application installs the modal message box, tests install a script.
enum class MsgDlgType { Warning, Error, Information, Confirmation, Custom };

namespace MsgDlgBtn {
enum : int { Yes = 0x1, No = 0x2, OK = 0x4, Cancel = 0x8, Abort = 0x10, Retry = 0x20, Ignore = 0x40,
             All = 0x80, NoToAll = 0x100, YesToAll = 0x200, Help = 0x400 };
}

// The answers are the standard results of the pressed button (Yes answers 6).
namespace MrResult {
enum : int { None = 0, OK = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7, All = 8,
             NoToAll = 9, YesToAll = 10 };
}

using MessageDialogHandler = std::function<int(const QString &message, MsgDlgType type, int buttons, int helpContext)>;

int MessageDialog(const QString &message, MsgDlgType type, int buttons, int helpContext = 0);
// Replaces the handler; answers the previous one so a caller can put it back.
MessageDialogHandler SetMessageDialogHandler(MessageDialogHandler handler);

// While it lives, every message is told on the stream and answered safely (OK, else No): the
// command-line tools have no one to ask.
class MessagesToStream
{
public:
    explicit MessagesToStream(QTextStream &stream);
    ~MessagesToStream();
    MessagesToStream(const MessagesToStream &) = delete;
    MessagesToStream &operator=(const MessagesToStream &) = delete;

private:
    MessageDialogHandler m_previous;
};
