#pragma once

#include "ConnectionString.h"
#include "DbError.h"

#include <QString>
#include <atomic>
#include <memory>

typedef struct pg_conn PGconn;
typedef struct pg_cancel PGcancel;

// One database session. Used by one thread at a time; a worker thread takes a duplicate().
// Transactions nest: the outermost begin opens the server transaction, inner levels are savepoints.
class Connection
{
public:
    static constexpr int ConnectTimeoutSeconds = 10;
    static constexpr int DefaultCommandTimeoutSeconds = 30;

    Connection();
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Opens from a connection string ("Key=Value;" or "FILE NAME=..."); relative data-link paths
    // resolve against workDir (default: the current folder). Throws EQirException for a bad
    // connection text or file, DbError naming the server when the server refuses or is down.
    void open(const QString &connectionString, const QString &workDir = {});
    void open();                        // again, with the last connection string
    void close();
    bool isOpen() const;

    // The SQLSTATE of a DbError thrown by open() when the server refused the login itself (wrong
    // password, unknown role, no right to the database, an identity it could not prove).
    static constexpr const char *LoginRefused = "28P01";
    static bool isLoginRefusal(const QString &serverMessage);
    // The next open() logs in as this role (the password stays in memory only), or reaches the
    // server at this Data Source (a local socket folder for a login by system identity).
    void setCredentials(const QString &user, const QString &password);
    void setHost(const QString &dataSource);
    // The SCRAM verifier of a password, to store as a role's password; needs an open connection.
    QString passwordVerifier(const QString &password) const;

    // A new, closed connection with the same parameters, for another thread.
    std::unique_ptr<Connection> duplicate() const;

    const ConnectionString &connectionString() const { return m_cs; }
    // The value of a connection-string key ("Data Source", "Initial Catalog", ...), or empty.
    QString property(const QString &key) const { return m_cs.value(key); }

    int beginTransaction();             // answers the new nesting level (1 for the outermost)
    // Throws DbError when the server did not commit (it answers ROLLBACK to the commit of a
    // transaction an earlier error aborted); the transaction is over either way.
    void commitTransaction();
    void rollbackTransaction();         // undoes the innermost level
    int transactionLevel() const { return m_level; }

    void setCommandTimeout(int seconds); // 0: no limit
    int commandTimeout() const { return m_commandTimeout; }
    int serverProcessId() const;

    // Runs a statement without parameters or result (SET, DDL, batches). Throws DbError.
    void execute(const QString &sql);

    PGconn *handle() const { return m_conn; }
    // Builds the error of a failed call on this connection; a dead session gives "Connection failure".
    DbError lastError(const QString &statement = {}) const;
    void markBusy(bool busy) { m_busy = busy; }
    bool isBusy() const { return m_busy; }

private:
    void applyTimeout();
    QString run(const QString &sql);    // execute, answering the server's command tag

    PGconn *m_conn = nullptr;
    ConnectionString m_cs;
    QString m_text;
    QString m_workDir;
    int m_level = 0;
    int m_commandTimeout = DefaultCommandTimeoutSeconds;
    int m_appliedTimeout = -1;
    std::atomic<bool> m_busy = false;   // read by the window while a worker runs a batch
};


// Stops from another thread the statement a connection is running: made by the connection's own
// thread while the connection is open, then usable by any thread (a reader that must not keep a
// failed export waiting for the server).
class QueryCanceller
{
public:
    explicit QueryCanceller(const Connection &connection);
    ~QueryCanceller();
    QueryCanceller(const QueryCanceller &) = delete;
    QueryCanceller &operator=(const QueryCanceller &) = delete;
    // Asks the server to cancel what runs now (nothing when the connection is idle); answers
    // whether the request reached the server.
    bool cancel() const;

private:
    PGcancel *m_cancel = nullptr;
};
