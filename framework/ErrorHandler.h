#pragma once

#include <QString>
#include <exception>
#include <functional>

// Translates a few known server messages into Romanian texts for the user; rules apply in order,
// each to the result of the previous ones.
QString TranslateErrors(const QString &message);
// Writes the message to the server log (_LOG_Event) and answers the new row's identifier.
int LogError(const QString &message);
// The same, ignoring the identifier and any failure.
void LogEvent(const QString &message);

// The one place where every error that no code caught ends. It has no window of its own: plain
// messages go through MessageDialog, the error window and the reconnection are handed in by the
// main window and the start-up.
class ErrorHandler
{
public:
    static ErrorHandler &instance();

    using ShowErrorWindow = std::function<void(const QString &message)>;
    using Reconnect = std::function<void()>;
    void setErrorWindow(ShowErrorWindow show) { m_showWindow = std::move(show); }
    void setReconnect(Reconnect reconnect) { m_reconnect = std::move(reconnect); }

    void HandleError(const std::exception &e);
    // For a catch (...) block: classifies the exception in flight.
    void HandleCurrentException();
    // The program's own errors (isQirError) are shown plainly and never logged.
    void HandleError(const QString &message, bool isQirError);

    // The identifier of the last logged error (0: none), for "Trimite la administrator".
    int lastLogId() const { return m_lastLogId; }
    // Flags the last logged error for the administrator; does nothing when there is none.
    void SendToAdministrator();

private:
    ShowErrorWindow m_showWindow;
    Reconnect m_reconnect;
    int m_lastLogId = 0;
};

// Runs f; an exception goes to the application-wide handler instead of the caller.
template <typename F>
void RunHandled(F &&f)
{
    try {
        f();
    } catch (...) {
        ErrorHandler::instance().HandleCurrentException();
    }
}
