#pragma once

#include "ConnectionString.h"

#include <QObject>
#include <QString>

class LoginPrompt;
class TFBCommon;

// The session module: decides who the user is, registers the session's server connection in
// _ConnectedUsers, keeps the identity in Session for everybody else and re-registers after a
// lost connection. It has no window: the login window is handed in as a LoginPrompt and what
// the main window shows comes out as signals.
class TFBODictionary : public QObject
{
    Q_OBJECT
public:
    explicit TFBODictionary(TFBCommon &common, QObject *parent = nullptr);

    // Marker files beside the executable: "debug.qir" and "admin.qir".
    void ReadMarkers();
    // The password-free "debug.qir" login exists only in developer builds.
    static bool developerLoginBuilt();

    // Stand-ins for the machine, so that the login can be driven by tests.
    void setOsIdentity(const QString &identity) { m_osIdentity = identity; }
    void setHostAddress(const QString &address) { m_hostAddress = address; }
    void setHostName(const QString &name) { m_hostName = name; }

    enum class LoginResult { LoggedIn, Cancelled, Refused };
    // At most three attempts; the session is registered on success. A user whose password must
    // be changed (a new database's administrator) chooses a new one first; giving up cancels.
    LoginResult Login(LoginPrompt &prompt);
    void RegisterSession();
    // Re-opens Con and re-registers (the document locks follow); false after three failed
    // attempts, when the user has been told that the database cannot be reached.
    bool Reconnect();

    // Valoare of the _Initializari row; EQirException when there is none.
    QString GetInitValue(const QString &name);
    // Warns and answers true when the database is locked ("DatabaseLock" is "1").
    bool CheckDatabaseLock();
    // Reads DatabaseVersion so that a database without it fails early, outside debug and super mode.
    void CheckDatabaseVersion();

    void SetUserName(const QString &name);
    const QString &loginName() const { return m_loginName; }   // the login name of the user
    // Throws EQirException with the window's messages; the server stores a new salted hash.
    void ChangePassword(const QString &userName, const QString &oldPassword, const QString &newPassword,
                        const QString &confirmPassword);

signals:
    void userNameChanged(const QString &name);
    void sessionRegistered(int spid);

private:
    bool tryIdentityLogin();
    // Logs Con in as the role; false when the server refuses it or it is no active person here,
    // Con then back on the connection file's role.
    bool logInAs(const QString &user, const QString &password, bool byIdentity);
    void restoreGate();
    bool changePasswordAtLogin(LoginPrompt &prompt, const QString &user, const QString &password);
    void insertConnection();
    void insertLogin(int previousConnection);
    void readSpid();

    TFBCommon &m_common;
    QString m_osIdentity;
    QString m_hostAddress;
    QString m_hostName;
    QString m_loginName;
    bool m_mustChangePassword = false;
    ConnectionString m_gate;     // the connection file's, before the login
};
