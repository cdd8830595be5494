#pragma once

#include "ShortCutKeys.h"

#include <QString>

class Connection;

// Who is logged in and on which connection: set once by the start-up (or by a test), read by
// every business object. The shared connection is owned by the start-up, not by this object.
class Session
{
public:
    static Session &instance();

    Connection &con() const;                  // the shared connection; throws when none is set
    bool hasConnection() const { return m_con != nullptr; }
    void setConnection(Connection *con) { m_con = con; }

    int idPersoana = 0;                       // 0 while nobody is logged in; 1 is the administrator
    QString personName;
    int accessLevel = 0;
    int spid = 0;
    int idConnection = 0;
    bool debugMode = false;                   // "debug.qir" beside the executable
    bool superMode = false;                   // "admin.qir" beside the executable
    QString exeDir;                           // without a trailing separator
    TShortCutKeys shortCuts;                  // read at start-up

private:
    Connection *m_con = nullptr;
};
