/*
 * Each error is reduced to its text, translated where a rule fits, and shown to the user. It is
 * logged only when it is not the program's own, no rule changed it and it lacks the "Eroare:"
 * marker. The number of the logged row is kept so that SendToAdministrator can flag that row
 * later. The error window and the reconnection are callbacks: without the first a plain message is
 * shown, without the second nothing reconnects.
 */
#include "ErrorHandler.h"

#include "Abort.h"
#include "DbError.h"
#include "MessageDialog.h"
#include "QirException.h"
#include "Query.h"
#include "Session.h"
#include "StoredProc.h"

namespace {
constexpr int LogMessageChars = 300;   // the width of @Message
constexpr int ServerMessageChars = 2000;
}

QString TranslateErrors(const QString &message)
{
    QString m = message;
    if (m.contains(QLatin1String("IX_C_Account_UniqueSymbol")))
        m = QStringLiteral("Ati introdus acelasi simbol pentru doua conturi diferite pe aceiasi perioada!");
    // Compared as a whole, while the other rules look for a fragment anywhere in the text.
    if (m == DbError::ConnectionFailure)
        m = QStringLiteral("Eroare de conectare la baza de date!\r"
                           "Aplicatia va incerca sa se conecteze de 3 ori si se va inchide daca nu reuseste "
                           "fara salvarea documentelor incepute!\n\r"
                           "Este indicat sa reporniti aplicatia in cazul in care se reconecteaza dar totusi apar erori!");
    if (m.contains(QLatin1String("is not a valid date and time")))
        m = QStringLiteral("Introduceti un format de data corect!");
    if (m.contains(QLatin1String("PK__HR_TichetMaster_1")))
        m = QStringLiteral("Nu se pot introduce de 2 ori tichetele pentru aceeasi luna!");
    return m;
}

int LogError(const QString &message)
{
    StoredProc spLogEvent(Session::instance().con(), QStringLiteral("_LOG_Event"));
    // The cut includes what the caller puts in front: HandleError's "Error: " takes 7 characters
    // and leaves 293 for the message itself.
    spLogEvent.setParam(QStringLiteral("@Message"), message.left(LogMessageChars));
    spLogEvent.execProc();
    // The identifier is an output of the procedure, so it can be read only after the call.
    return spLogEvent.param(QStringLiteral("@id")).toInt();
}

void LogEvent(const QString &message)
{
    try {
        LogError(message);
    } catch (...) { // the log never stops the work it describes
    }
}

ErrorHandler &ErrorHandler::instance()
{
    static ErrorHandler h;
    return h;
}

void ErrorHandler::HandleError(const std::exception &e)
{
    if (dynamic_cast<const EAbort *>(&e))
        return;   // the user refused: the operation just ends, silently
    if (const auto *q = dynamic_cast<const EQirException *>(&e))
        HandleError(q->message(), true);
    else if (const auto *d = dynamic_cast<const DbError *>(&e))
        HandleError(d->message(), false);
    else
        HandleError(QString::fromUtf8(e.what()), false);
}

void ErrorHandler::HandleCurrentException()
{
    try {
        // Throws the current exception again to learn its type. This works only inside a catch
        // block; with no exception in flight a bare throw ends the program.
        throw;
    } catch (const std::exception &e) {
        HandleError(e);
    } catch (...) {
        HandleError(QStringLiteral("Eroare necunoscuta"), false);
    }
}

void ErrorHandler::HandleError(const QString &message, bool isQirError)
{
    const QString translated = TranslateErrors(message);
    // A text that differs after translation was recognised by a rule, so it counts as explained
    // and is not logged.
    if (isQirError || translated != message) {
        MessageDialog(translated, MsgDlgType::Error, MsgDlgBtn::OK);
    } else if (const qsizetype at = message.indexOf(QLatin1String("Eroare:")); at >= 0) {
        // Skips the 7 characters of the marker and whatever stands before it: "P0001 Eroare:Stoc
        // insuficient" is shown as "Stoc insuficient".
        MessageDialog(message.mid(at + 7, ServerMessageChars), MsgDlgType::Error, MsgDlgBtn::OK);
        return;
    } else {
        try {
            m_lastLogId = LogError(QStringLiteral("Error: ") + message);
        } catch (...) { // a failing log never hides the error
            // Zero also forgets the previous error, so that SendToAdministrator cannot flag an
            // older row for this one.
            m_lastLogId = 0;
        }
        if (m_showWindow)
            m_showWindow(message);
        else
            MessageDialog(message, MsgDlgType::Error, MsgDlgBtn::OK);
    }
    // Tests the original message, because the translated one no longer equals the constant.
    if (message == DbError::ConnectionFailure && m_reconnect)
        m_reconnect();
}

void ErrorHandler::SendToAdministrator()
{
    if (m_lastLogId == 0)
        return;
    Query q(Session::instance().con(), QStringLiteral("update LOG_LOG set Flag = 1 where Id = :Id"));
    q.setParamValue(QStringLiteral("Id"), m_lastLogId);
    q.exec();
}
