/*
 * Creates the process-wide session on first use and raises when its connection is unset.
 */
#include "Session.h"

#include "QirException.h"

Session &Session::instance()
{
    static Session s;
    return s;
}

Connection &Session::con() const
{
    if (!m_con)
        RaiseError(QStringLiteral("Nu exista o conexiune la baza de date."));
    return *m_con;
}
