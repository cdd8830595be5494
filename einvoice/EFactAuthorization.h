#pragma once

#include <QString>

class Connection;

// "Obtine token": the OAuth2 authorisation-code flow of the tax authority. The authorisation page
// opens in the user's browser (or in the program named by DECLARATII_BROWSER, which gets the
// address as its last argument); the browser comes back to a listener on 127.0.0.1 (a free port,
// or the one given) with a code and the state this run made, checked; the server exchanges the
// code with the client's secret, which never leaves it, and stores the tokens encrypted. No code
// or token is logged or shown.
class EFactAuthorization
{
public:
    explicit EFactAuthorization(Connection &db, quint16 port = 0) : m_db(db), m_port(port) {}
    // Raises EQirException with the reason, in Romanian, when no token was obtained.
    void run(int timeoutSeconds = 300);

private:
    Connection &m_db;
    quint16 m_port;
};
