#pragma once

#include <QString>
#include <stdexcept>

// A failure reported by the database server or the client library. The message is the server's
// own text, unchanged, because the error handler reacts to message texts; a lost connection
// carries exactly "Connection failure".
class DbError : public std::runtime_error
{
public:
    DbError(const QString &message, const QString &sqlState = {}, const QString &statement = {},
            const QString &detail = {});

    const QString &message() const { return m_message; }
    const QString &sqlState() const { return m_sqlState; }
    const QString &statement() const { return m_statement; }
    const QString &detail() const { return m_detail; }
    bool isConnectionFailure() const { return m_message == ConnectionFailure; }

    static inline const QString ConnectionFailure = QStringLiteral("Connection failure");

private:
    QString m_message;
    QString m_sqlState;
    QString m_statement;
    QString m_detail;
};
