#include "BODictionary.h"

#include "BCommon.h"
#include "LoginPrompt.h"
#include "MessageDialog.h"
#include "ProgramVersion.h"
#include "Query.h"
#include "QirException.h"
#include "Session.h"
#include "SystemIdentity.h"

#include <QDir>
#include <QFile>

namespace {

// The Windows-identity login: WindowsUsers is a list of identities separated by ";" or ","; an
// identity matches a whole entry, ignoring case and surrounding blanks.
const QString sqlUserW = QStringLiteral(
    "select P.IdPersoana, P.Nume as Persoana, P.NivAccesConta, x.AlegereLocatie, x.IdSpatiu, U.NumeUtilizator "
    "from _Utilizator U "
    "inner join _Persoana P on P.IdPersoana = U.IdPersoana and P.IsActiv = 1 "
    "inner join _GrupXUtilizator x on x.IdPersoana = U.IdPersoana "
    "where exists (select 1 from regexp_split_to_table(coalesce(U.WindowsUsers, ''), '[;,]') as w(entry) "
    "              where lower(trim(w.entry)) = lower(:NumeUtilizator)) "
    "order by U.IdPersoana limit 1");

// The password is checked on the server, which alone reads the stored salted hash (fnLogin);
// the token tells later server processes of this login whose they are (fnSessionResume).
const QString sqlUser = QStringLiteral(
    "select P.IdPersoana, P.Nume as Persoana, P.NivAccesConta, x.AlegereLocatie, x.IdSpatiu, L.SchimbaParola, L.Token "
    "from fnLoginSession(:NumeUtilizator, :Parola) L "
    "inner join _Persoana P on P.IdPersoana = L.IdPersoana and P.IsActiv = 1 "
    "inner join _GrupXUtilizator x on x.IdPersoana = P.IdPersoana "
    "limit 1");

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
    "        select pid, login_time, client_hostname, cast(:IP as varchar), net_address, "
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
      m_hostAddress(SystemIdentity::hostAddress())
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

bool TFBODictionary::tryIdentityLogin()
{
    Query q(m_common.con(), sqlUserW);
    q.setParamValue(QStringLiteral("NumeUtilizator"), m_osIdentity);
    q.open();
    if (q.eof())
        return false;
    const QString login = q.value(QStringLiteral("NumeUtilizator")).toString();
    if (MessageDialog(QStringLiteral("Doriti sa va logati cu userul %1?").arg(login), MsgDlgType::Confirmation,
                      MsgDlgBtn::Yes | MsgDlgBtn::No) != MrResult::Yes)
        return false;
    // Logged in by the row the identity found; no stored secret is replayed.
    Session &s = Session::instance();
    SetUserName(q.value(QStringLiteral("Persoana")).toString());
    s.accessLevel = q.value(QStringLiteral("NivAccesConta")).toInt();
    s.idPersoana = q.value(QStringLiteral("IdPersoana")).toInt();
    m_loginName = login;
    return true;
}

void TFBODictionary::checkPassword(const QString &user, const QString &password)
{
    Session &s = Session::instance();
    m_loginName = user;
    if (developerLoginBuilt() && s.debugMode) {
        SetUserName(QStringLiteral("MASTER OF DISASTER"));
        s.accessLevel = 1000000;
        s.idPersoana = 1;
        return;
    }
    Query q(m_common.con(), sqlUser);
    q.setParamValue(QStringLiteral("NumeUtilizator"), user);
    q.setParamValue(QStringLiteral("Parola"), password);
    q.open();
    SetUserName(q.eof() ? QString() : q.value(QStringLiteral("Persoana")).toString());
    s.accessLevel = q.eof() ? 0 : q.value(QStringLiteral("NivAccesConta")).toInt();
    s.idPersoana = q.eof() ? 0 : q.value(QStringLiteral("IdPersoana")).toInt();
    m_mustChangePassword = !q.eof() && q.value(QStringLiteral("SchimbaParola")).toInt() != 0;
    s.sessionToken = q.eof() ? QString() : q.value(QStringLiteral("Token")).toString();
}

void TFBODictionary::EndSession()
{
    QString &token = Session::instance().sessionToken;
    if (token.isEmpty())
        return;
    try {
        Query q(m_common.con(), QStringLiteral("select fnSessionEnd(:Token)"));
        q.setParamValue(QStringLiteral("Token"), token);
        q.open();
    } catch (const std::exception &) { // a lost connection: the token expires on the server
    }
    token.clear();
}

void TFBODictionary::resumeSession()
{
    const QString &token = Session::instance().sessionToken;
    if (token.isEmpty())
        return;
    Query q(m_common.con(), QStringLiteral("select fnSessionResume(:Token)"));
    q.setParamValue(QStringLiteral("Token"), token);
    q.open();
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
    const bool developerLogin = developerLoginBuilt() && s.debugMode;
    for (int attempt = 0; attempt < MaxAttempts; ++attempt) {
        s.idPersoana = 0;
        s.sessionToken.clear();
        tryIdentityLogin();
        QString user, password;
        if (s.idPersoana == 0 && !developerLogin && !prompt.ask(user, password))
            return LoginResult::Cancelled;
        m_mustChangePassword = false;
        if (s.idPersoana == 0) {
            SetUserName(QString());
            checkPassword(user, password);
        }
        if (s.idPersoana != 0 && m_mustChangePassword && !changePasswordAtLogin(prompt, user, password)) {
            s.idPersoana = 0;
            SetUserName(QString());
            return LoginResult::Cancelled;
        }
        if (s.idPersoana != 0) {
            RegisterSession();
            return LoginResult::LoggedIn;
        }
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
    resumeSession();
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
            resumeSession();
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
    // The server checks the old password against the stored hash and stores the new one's; a
    // user without a stored password cannot change it here unless asked to at his login.
    Query change(m_common.con(), QStringLiteral(
        "select fnChangePassword(:NumeUtilizator, :Parola, :ParolaNoua) as IdPersoana"));
    change.setParamValue(QStringLiteral("NumeUtilizator"), userName);
    change.setParamValue(QStringLiteral("Parola"), oldPassword);
    change.setParamValue(QStringLiteral("ParolaNoua"), newPassword);
    change.open();
    if (change.eof() || change.value(0).isNull())
        RaiseError(QStringLiteral("Parola veche este incorecta !"));
    MessageDialog(QStringLiteral("Parola a fost schimbata cu succes !"), MsgDlgType::Confirmation, MsgDlgBtn::OK);
}
