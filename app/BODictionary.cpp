#include "BODictionary.h"

#include "BCommon.h"
#include "LoginPrompt.h"
#include "MessageDialog.h"
#include "ProgramVersion.h"
#include "Query.h"
#include "DbError.h"
#include "QirException.h"
#include "Session.h"
#include "SystemIdentity.h"

#include <QDir>
#include <QHostInfo>
#include <QFile>

namespace {

// The person the server session logged in as (session_user): the server proved who he is.
const QString sqlSessionPerson = QStringLiteral(
    "select P.IdPersoana, P.Nume as Persoana, P.NivAccesConta, x.AlegereLocatie, x.IdSpatiu, U.SchimbaParola, U.NumeUtilizator "
    "from _Utilizator U "
    "inner join _Persoana P on P.IdPersoana = U.IdPersoana and P.IsActiv = 1 "
    "inner join _GrupXUtilizator x on x.IdPersoana = U.IdPersoana "
    "where U.NumeUtilizator = session_user "
    "order by x.IdGrup limit 1");

// The temporary table lives as long as the server session, for the server's own procedures.
const QString sqlInsertConnection = QStringLiteral(
    "create temporary table if not exists tmp_Connection (SPID integer, Login_Time timestamp); "
    "delete from tmp_Connection; "
    "insert into tmp_Connection "
    "select pid, backend_start::timestamp from pg_stat_activity where pid = pg_backend_pid()");

// Registers this server session and moves the document locks of the connection row
// :IdConnection (a previous session of this program) over to it.
const QString sqlInsertLogin = QStringLiteral(
    "with me as (select pid, backend_start::timestamp as login_time, client_hostname, host(client_addr) as net_address "
    "            from pg_stat_activity where pid = pg_backend_pid()), "
    "ins as (insert into _ConnectedUsers (SPID, Login_time, HostName, IP, Net_Address, IdUser, Versiune) "
    "        select pid, login_time, coalesce(client_hostname, cast(:HostName as varchar)), cast(:IP as varchar), net_address, "
    "               cast(:UserId as integer), cast(:Versiune as varchar) from me "
    "        returning IdConnection) "
    "update _DocumentLock esr set DataLogin = me.login_time, SPID = me.pid "
    "from me, _ConnectedUsers u "
    "where esr.DataLogin = u.Login_time and esr.SPID = u.SPID and u.IdConnection = cast(:IdConnection as integer)");

const QString sqlSPID = QStringLiteral(
    "select pg_backend_pid() as SPID, c.IdConnection from pg_stat_activity l "
    "inner join _ConnectedUsers c on c.Login_time = l.backend_start::timestamp and c.SPID = l.pid "
    "where l.pid = pg_backend_pid() order by c.IdConnection desc limit 1");

constexpr int MaxAttempts = 3;

} // namespace

TFBODictionary::TFBODictionary(TFBCommon &common, QObject *parent)
    : QObject(parent), m_common(common), m_osIdentity(SystemIdentity::osIdentity()),
      m_hostAddress(SystemIdentity::hostAddress()), m_hostName(QHostInfo::localHostName())
{
}

bool TFBODictionary::developerLoginBuilt()
{
#ifdef DECLARATII_DEVELOPER_LOGIN
    return true;
#else
    return false;
#endif
}

void TFBODictionary::ReadMarkers()
{
    Session &s = Session::instance();
    const QDir dir(m_common.configDir());
    s.debugMode = QFile::exists(dir.filePath(QStringLiteral("debug.qir")));
    s.superMode = QFile::exists(dir.filePath(QStringLiteral("admin.qir")));
}

void TFBODictionary::SetUserName(const QString &name)
{
    Session::instance().personName = name;
    emit userNameChanged(name);
}

bool TFBODictionary::logInAs(const QString &user, const QString &password, bool byIdentity)
{
    Connection &con = m_common.con();
    con.setCredentials(user, password);
    // An identity is proved over the local socket; a password goes to the connection file's
    // address, even when the gate itself came in over the socket (else to the gate's own).
    const QString address = m_common.serverAddress().isEmpty() ? m_gate.value(QStringLiteral("Data Source"))
                                                               : m_common.serverAddress();
    con.setHost(byIdentity ? m_gate.localSocket() + u':' + QString::number(m_gate.port()) : address);
    try {
        con.open();
    } catch (const DbError &e) {
        restoreGate();
        if (e.sqlState() == QLatin1String(Connection::LoginRefused))
            return false;
        throw;
    }
    Query q(con, sqlSessionPerson);
    try {
        q.open();
    } catch (const DbError &e) {
        if (e.sqlState() != QLatin1String("42501"))
            throw;
    }
    if (!q.isOpen() || q.eof()) {   // a role of the server, but no active person of this company
        restoreGate();
        return false;
    }
    Session &s = Session::instance();
    SetUserName(q.value(QStringLiteral("Persoana")).toString());
    s.accessLevel = q.value(QStringLiteral("NivAccesConta")).toInt();
    s.idPersoana = q.value(QStringLiteral("IdPersoana")).toInt();
    m_mustChangePassword = q.value(QStringLiteral("SchimbaParola")).toInt() != 0;
    m_loginName = q.value(QStringLiteral("NumeUtilizator")).toString();
    return true;
}

void TFBODictionary::restoreGate()
{
    Connection &con = m_common.con();
    con.setHost(m_gate.value(QStringLiteral("Data Source")));
    con.setCredentials(m_gate.user(), m_gate.password());
    if (!con.isOpen())
        con.open();
}

bool TFBODictionary::tryIdentityLogin()
{
    // The connection file's role may ask only which user the identity names; the server then
    // proves the identity when the program logs in as him without a password.
    Query q(m_common.con(), QStringLiteral("select fnWindowsUser(:Identitate) as NumeUtilizator"));
    q.setParamValue(QStringLiteral("Identitate"), m_osIdentity);
    q.open();
    const QString login = q.eof() ? QString() : q.value(0).toString();
    if (login.isEmpty())
        return false;
    if (MessageDialog(QStringLiteral("Doriti sa va logati cu userul %1?").arg(login), MsgDlgType::Confirmation,
                      MsgDlgBtn::Yes | MsgDlgBtn::No) != MrResult::Yes)
        return false;
    return logInAs(login, QString(), true);
}

bool TFBODictionary::changePasswordAtLogin(LoginPrompt &prompt, const QString &user, const QString &password)
{
    // Until the user has chosen a password nobody else could know, he gets no further.
    for (;;) {
        QString newPassword, confirmPassword;
        if (!prompt.askNewPassword(user, newPassword, confirmPassword))
            return false;
        try {
            ChangePassword(user, password, newPassword, confirmPassword);
            return true;
        } catch (const EQirException &e) {
            MessageDialog(e.message(), MsgDlgType::Error, MsgDlgBtn::OK);
        }
    }
}

TFBODictionary::LoginResult TFBODictionary::Login(LoginPrompt &prompt)
{
    Session &s = Session::instance();
    m_gate = m_common.con().connectionString();
    // Developer builds with "debug.qir": the administrator's role, when the server lets this
    // machine's user in as him without a password (a local rule of the developer's server).
    const bool developerLogin = developerLoginBuilt() && s.debugMode;
    for (int attempt = 0; attempt < MaxAttempts; ++attempt) {
        s.idPersoana = 0;
        m_mustChangePassword = false;
        SetUserName(QString());
        bool loggedIn = tryIdentityLogin();
        if (!loggedIn && developerLogin && attempt == 0)
            loggedIn = logInAs(QStringLiteral("administrator"), QString(), true);
        QString user, password;
        if (!loggedIn) {
            if (!prompt.ask(user, password))
                return LoginResult::Cancelled;
            loggedIn = logInAs(user, password, false);
        }
        if (loggedIn && m_mustChangePassword && !changePasswordAtLogin(prompt, m_loginName, password)) {
            s.idPersoana = 0;
            SetUserName(QString());
            restoreGate();
            return LoginResult::Cancelled;
        }
        if (loggedIn) {
            RegisterSession();
            return LoginResult::LoggedIn;
        }
        s.idPersoana = 0;
        SetUserName(QString());
        prompt.clearPassword();
        MessageDialog(QStringLiteral("Utilizatorul sau parola incorecta!"), MsgDlgType::Error, MsgDlgBtn::OK);
    }
    return LoginResult::Refused;
}

void TFBODictionary::insertConnection() { m_common.con().execute(sqlInsertConnection); }

void TFBODictionary::insertLogin(int previousConnection)
{
    Query q(m_common.con(), sqlInsertLogin);
    q.setParamValue(QStringLiteral("IP"), m_hostAddress);
    // The server knows the workstation's name only with log_hostname on and never over a local
    // socket: the program says it.
    q.setParamValue(QStringLiteral("HostName"), m_hostName);
    q.setParamValue(QStringLiteral("UserId"), Session::instance().idPersoana);
    q.setParamValue(QStringLiteral("Versiune"), ProgramVersion::full());
    q.setParamValue(QStringLiteral("IdConnection"), previousConnection);
    q.exec();
}

void TFBODictionary::readSpid()
{
    Query q(m_common.con(), sqlSPID);
    q.open();
    Session &s = Session::instance();
    s.spid = q.eof() ? 0 : q.value(QStringLiteral("SPID")).toInt();
    s.idConnection = q.eof() ? 0 : q.value(QStringLiteral("IdConnection")).toInt();
    emit sessionRegistered(s.spid);
}

void TFBODictionary::RegisterSession()
{
    // The session starts on a fresh server process.
    Connection &con = m_common.con();
    con.close();
    con.open();
    insertConnection();
    insertLogin(-1);
    readSpid();
}

bool TFBODictionary::Reconnect()
{
    const int previous = Session::instance().idConnection;
    Connection &con = m_common.con();
    for (int attempt = 0; attempt < MaxAttempts; ++attempt) {
        try {
            con.close();
            con.open();
            insertLogin(previous);
            insertConnection();
            readSpid();
            return true;
        } catch (const std::exception &) { // the attempt failed; try again
        }
    }
    MessageDialog(QStringLiteral("Nu se poate conecta la baza de date"), MsgDlgType::Error, MsgDlgBtn::OK);
    return false;
}

QString TFBODictionary::GetInitValue(const QString &name)
{
    Query q(m_common.con(), QStringLiteral("select Valoare from _Initializari where Nume=:Nume"));
    q.setParamValue(QStringLiteral("Nume"), name);
    q.open();
    if (q.eof())
        RaiseError(QStringLiteral("Nu s-a putut lua valoarea pentru %1 !").arg(name));
    return q.value(0).toString();
}

bool TFBODictionary::CheckDatabaseLock()
{
    if (GetInitValue(QStringLiteral("DatabaseLock")) != QLatin1String("1"))
        return false;
    MessageDialog(QStringLiteral("Baza de date accesata este blocata. Programul se va inchide."),
                  MsgDlgType::Warning, MsgDlgBtn::OK);
    return true;
}

void TFBODictionary::CheckDatabaseVersion()
{
    const Session &s = Session::instance();
    if (!s.debugMode && !s.superMode)
        GetInitValue(QStringLiteral("DatabaseVersion"));
}

void TFBODictionary::ChangePassword(const QString &userName, const QString &oldPassword, const QString &newPassword,
                                    const QString &confirmPassword)
{
    if (newPassword != confirmPassword)
        RaiseError(QStringLiteral("Campul <<Confirmare parola>> difera de campul <<Parola noua>> !"));
    if (newPassword.isEmpty())
        RaiseError(QStringLiteral("Parola noua nu poate fi goala !"));
    // The server checks the old password: a connection of this person's logs in with it. The new
    // one reaches the server as its SCRAM verifier only.
    const std::unique_ptr<Connection> checked = m_common.con().duplicate();
    Connection &check = *checked;
    check.setCredentials(userName, oldPassword);
    try {
        check.open();
    } catch (const DbError &e) {
        if (e.sqlState() == QLatin1String(Connection::LoginRefused))
            RaiseError(QStringLiteral("Parola veche este incorecta !"));
        throw;
    }
    Query change(check, QStringLiteral("select fnChangeMyPassword(:Verificator)"));
    change.setParamValue(QStringLiteral("Verificator"), check.passwordVerifier(newPassword));
    change.open();
    check.close();
    // Later connections of this session (workers, a reconnect) log in with the new password.
    if (m_common.con().connectionString().user() == userName)
        m_common.con().setCredentials(userName, newPassword);
    MessageDialog(QStringLiteral("Parola a fost schimbata cu succes !"), MsgDlgType::Confirmation, MsgDlgBtn::OK);
}
