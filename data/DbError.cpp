/*
 * Builds the exception so that what() and message() both carry the same text.
 */
#include "DbError.h"

DbError::DbError(const QString &message, const QString &sqlState, const QString &statement,
                 const QString &detail)
    : std::runtime_error(message.toStdString()), m_message(message), m_sqlState(sqlState),
      m_statement(statement), m_detail(detail)
{
}
