/*
 * Keeps one libpq session together with the text needed to open it again. open() drops the old
 * session, parses the stored text, connects and then sets the session options, so a fresh session
 * starts from the same settings whatever came before. SQL run from here goes through run(), which
 * turns a failed result into a DbError; open() throws its own, so that a refused login can be told
 * from a server that is down. m_level mirrors the transaction depth on the server and falls back
 * to 0 when the session is closed.
 */
#include "Connection.h"

#include "DbError.h"
#include "QirException.h"

#include <libpq-fe.h>

Connection::Connection() = default;

Connection::~Connection() { close(); }

void Connection::open(const QString &connectionString, const QString &workDir)
{
    m_text = connectionString;
    m_workDir = workDir;
    open();
}

// The old session is closed before the text is parsed, so a bad connection text leaves the object
// closed rather than still attached to the previous server.
void Connection::open()
{
    close();
    m_cs = ConnectionString::parse(m_text, m_workDir);
    if (m_cs.database().isEmpty())
        RaiseError(QStringLiteral("Sirul de conectare nu numeste baza de date (Initial Catalog)."));

    // These byte arrays are named locals because the values array below keeps bare pointers into
    // them, which must stay valid until PQconnectdbParams returns.
    const QByteArray host = m_cs.host().toUtf8();
    const QByteArray port = QByteArray::number(m_cs.port());
    const QByteArray db = m_cs.database().toUtf8();
    const QByteArray user = m_cs.user().toUtf8();
    const QByteArray password = m_cs.password().toUtf8();
    const QByteArray timeout = QByteArray::number(ConnectTimeoutSeconds);
    // Keys and values pair up by position and both end with a null pointer; a null value in
    // between leaves that setting to libpq's own default.
    const char *keys[] = {"host", "port", "dbname", "user", "password", "connect_timeout",
                          "application_name", "client_encoding", nullptr};
    const char *values[] = {host.constData(), port.constData(), db.constData(),
                            user.isEmpty() ? nullptr : user.constData(),
                            password.isEmpty() ? nullptr : password.constData(),
                            timeout.constData(), "Declaratii", "UTF8", nullptr};
    m_conn = PQconnectdbParams(keys, values, 0);
    if (PQstatus(m_conn) != CONNECTION_OK) {
        // The message is copied first because it belongs to the connection object that PQfinish
        // frees. Even a failed connect returns such an object, so it has to be freed here.
        const QString why = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
        const bool refused = PQconnectionNeedsPassword(m_conn) || isLoginRefusal(why);
        PQfinish(m_conn);
        m_conn = nullptr;
        throw DbError(QStringLiteral("Nu se poate conecta la baza de date %1 de pe serverul %2: %3")
                          .arg(m_cs.database(), m_cs.serverLabel(), why),
                      refused ? QString::fromLatin1(LoginRefused) : QStringLiteral("08001"));
    }
    // A new session knows nothing of the earlier timeout; -1 makes applyTimeout() send it again
    // even when the number of seconds has not changed.
    m_appliedTimeout = -1;
    execute(QStringLiteral("set datestyle = 'ISO, YMD'; set intervalstyle = 'iso_8601'"));
    applyTimeout();
}

bool Connection::isLoginRefusal(const QString &serverMessage)
{
    // libpq hands a refused login over as text only; these are the server's own words for a wrong
    // password, a role it does not know or may not let in, and an identity it could not prove.
    static const char *const refusals[] = {"password authentication failed", "authentication failed for user",
                                           "no pg_hba.conf entry", "permission denied for database",
                                           "is not permitted to log in", "no password supplied", "fe_sendauth"};
    for (const char *r : refusals)
        if (serverMessage.contains(QLatin1String(r), Qt::CaseInsensitive))
            return true;
    // The role name stands between the two parts, as in: role "ana" does not exist. Both are
    // required, since a missing database also ends in "does not exist" but is no login refusal.
    return serverMessage.contains(QLatin1String("role \""), Qt::CaseInsensitive)
           && serverMessage.contains(QLatin1String("does not exist"), Qt::CaseInsensitive);
}

// Parsing expands a data-link file, so the new text holds the file's pairs with the login replaced
// and no longer refers to the file. That is why the folder can be cleared. The running session is
// not touched.
void Connection::setCredentials(const QString &user, const QString &password)
{
    m_cs = ConnectionString::parse(m_text, m_workDir);
    m_cs.setValue(QStringLiteral("User ID"), user);
    m_cs.setValue(QStringLiteral("Password"), password);
    m_text = m_cs.toString();
    m_workDir.clear();
}

// Rewrites the stored text in the same way as setCredentials(), which keeps a login set earlier
// because it is already part of that text.
void Connection::setHost(const QString &dataSource)
{
    m_cs = ConnectionString::parse(m_text, m_workDir);
    m_cs.setValue(QStringLiteral("Data Source"), dataSource);
    m_text = m_cs.toString();
    m_workDir.clear();
}

QString Connection::passwordVerifier(const QString &password) const
{
    if (!m_conn)
        throw DbError(DbError::ConnectionFailure, QStringLiteral("08003"));
    // Only the SCRAM verifier is sent: the server and its log never see the password itself.
    char *v = PQencryptPasswordConn(m_conn, password.toUtf8().constData(), m_cs.user().toUtf8().constData(),
                                    "scram-sha-256");
    if (!v)
        throw lastError();
    // The verifier is copied before libpq's own buffer is released with PQfreemem.
    const QString verifier = QString::fromLatin1(v);
    PQfreemem(v);
    return verifier;
}

// May be called repeatedly. The server rolls back whatever was open when the session ends, so the
// level returns to 0; the text, folder and timeout stay for the next open().
void Connection::close()
{
    if (m_conn) {
        PQfinish(m_conn);
        m_conn = nullptr;
    }
    m_level = 0;
    m_busy = false;
}

// PQstatus reports the last state libpq has seen, without asking the server, so a lost session
// shows only after a call on it has failed.
bool Connection::isOpen() const { return m_conn && PQstatus(m_conn) == CONNECTION_OK; }

// Only the parameters are copied; the copy's parsed connection string stays empty until its own
// open().
std::unique_ptr<Connection> Connection::duplicate() const
{
    auto c = std::make_unique<Connection>();
    c->m_text = m_text;
    c->m_workDir = m_workDir;
    c->m_commandTimeout = m_commandTimeout;
    return c;
}

// Reads the message libpq keeps for its latest call, so it must be called before anything else
// runs on the connection. A live session gives that message with an empty SQLSTATE.
DbError Connection::lastError(const QString &statement) const
{
    if (!m_conn || PQstatus(m_conn) == CONNECTION_BAD)
        return DbError(DbError::ConnectionFailure, QStringLiteral("08006"), statement,
                       m_conn ? QString::fromUtf8(PQerrorMessage(m_conn)).trimmed() : QString());
    return DbError(QString::fromUtf8(PQerrorMessage(m_conn)).trimmed(), {}, statement);
}

void Connection::execute(const QString &sql) { run(sql); }

// A batch of several statements answers the tag of the last one. PQexec may return null;
// PQresultStatus reads that as a fatal error and PQclear accepts it, so the null case falls
// through to lastError().
QString Connection::run(const QString &sql)
{
    if (!m_conn)
        throw DbError(DbError::ConnectionFailure, QStringLiteral("08003"), sql);
    PGresult *res = PQexec(m_conn, sql.toUtf8().constData());
    const ExecStatusType st = PQresultStatus(res);
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) {
        const QString tag = QString::fromLatin1(PQcmdStatus(res));
        PQclear(res);
        return tag;
    }
    if (res && PQstatus(m_conn) != CONNECTION_BAD) {
        const char *primary = PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY);
        const char *state = PQresultErrorField(res, PG_DIAG_SQLSTATE);
        // The error is built before PQclear because primary and state point into the result.
        DbError e(QString::fromUtf8(primary ? primary : PQerrorMessage(m_conn)).trimmed(),
                  QString::fromLatin1(state ? state : ""), sql);
        PQclear(res);
        throw e;
    }
    PQclear(res);
    throw lastError(sql);
}

// The first call sends "begin" and answers 1, the second sends "savepoint level_2" and answers 2.
// The level rises only after the server has accepted the statement, so a throw leaves it
// unchanged.
int Connection::beginTransaction()
{
    if (m_level == 0)
        execute(QStringLiteral("begin"));
    else
        execute(QStringLiteral("savepoint level_%1").arg(m_level + 1));
    return ++m_level;
}

void Connection::commitTransaction()
{
    if (m_level == 0)
        return;
    // Releasing a savepoint keeps its changes as part of the enclosing level; they become
    // permanent only with the outermost commit.
    if (m_level > 1) {
        execute(QStringLiteral("release savepoint level_%1").arg(m_level));
        --m_level;
        return;
    }
    // Whatever the answer, the server's transaction is over.
    m_level = 0;
    // A commit of a transaction that an error already aborted is answered ROLLBACK, not an error.
    if (run(QStringLiteral("commit")) != QLatin1String("COMMIT"))
        throw DbError(QStringLiteral("Tranzactia a fost anulata de server; modificarile nu au fost salvate."),
                      QStringLiteral("25P02"), QStringLiteral("commit"));
}

void Connection::rollbackTransaction()
{
    if (m_level == 0)
        return;
    // At level 2 this sends "rollback to savepoint level_2" and leaves level 1 open. The savepoint
    // still exists on the server, but the next begin sets a new level_2 that hides it.
    const int level = m_level--;
    if (level == 1)
        execute(QStringLiteral("rollback"));
    else
        execute(QStringLiteral("rollback to savepoint level_%1").arg(level));
}

// On a closed connection the value is only remembered; open() applies it.
void Connection::setCommandTimeout(int seconds)
{
    m_commandTimeout = seconds;
    if (isOpen())
        applyTimeout();
}

void Connection::applyTimeout()
{
    if (m_appliedTimeout == m_commandTimeout)
        return;
    // The server counts in milliseconds: 30 seconds become 30000. The product is taken in 64 bits
    // so that a large number of seconds does not overflow an int.
    execute(QStringLiteral("set statement_timeout = %1").arg(qint64(m_commandTimeout) * 1000));
    m_appliedTimeout = m_commandTimeout;
}

int Connection::serverProcessId() const { return m_conn ? PQbackendPID(m_conn) : 0; }

// PQgetCancel copies what a cancel request needs, so cancel() does not touch the connection object
// its own thread is using. A closed connection gives null and cancel() then answers false.
QueryCanceller::QueryCanceller(const Connection &connection)
    : m_cancel(connection.handle() ? PQgetCancel(connection.handle()) : nullptr)
{
}

QueryCanceller::~QueryCanceller()
{
    if (m_cancel)
        PQfreeCancel(m_cancel);
}

bool QueryCanceller::cancel() const
{
    char error[256];
    // A result of 1 means only that the request was sent; a statement that is really stopped
    // reports it as an error in the thread that runs it. The error text is not passed on.
    return m_cancel && PQcancel(m_cancel, error, int(sizeof error)) == 1;
}
