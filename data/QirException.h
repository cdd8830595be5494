#pragma once

#include <QString>
#include <stdexcept>

// The program's own error: a Romanian message for the user, shown plainly and never logged.
class EQirException : public std::runtime_error
{
public:
    explicit EQirException(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

[[noreturn]] inline void RaiseError(const QString &message) { throw EQirException(message); }
