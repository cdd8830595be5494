#pragma once

#include <QString>
#include <QVariant>

// A company database of the test's own, cloned from the template the test run built, dropped
// again when the object goes. Server settings come from the same variables as the scripts.
// Tests connect as the program does after its login, as a person's role (the demo's
// administrator unless a test names another), so a missing grant fails them; only the set-up
// around a test runs as the server's administrator.
class TestDatabase
{
public:
    TestDatabase();
    ~TestDatabase();
    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;

    const QString &name() const { return m_name; }
    // The demo administrator's connection string.
    QString connectionString() const { return connectionString(m_name); }
    static QString connectionString(const QString &database, const QString &password = TestDatabase::password());
    // Another demo person's (ion / ion123, an ordinary person), or the connection file's role.
    static QString personConnectionString(const QString &database, const QString &person, const QString &password);
    static QString gateConnectionString(const QString &database);
    // maria's, proved by the server over its local socket (the test server maps the user running
    // the tests to her, scripts/pg-start.sh).
    static QString identityConnectionString(const QString &database, const QString &person = QStringLiteral("maria"));
    static QString host();
    static int port();
    static QString user();       // the demo administrator's role
    static QString password();
    static QString gateUser();   // the connection file's role, before a login
    static QString gatePassword();
    static QString adminUser();  // the server's administrator (superuser)
    static QString serverLogPath();
    static QString socketDir();      // the server's local socket, where it proves a system identity  // where scripts/pg-start.sh lets the server write its log
    static QString adminConnectionString(const QString &database);
    // Fixture DDL (tables, functions): run as the owner role in this database, so the owner's
    // default privileges give the application role the objects, as for a server file.
    void ownerExecute(const QString &sql) const;
    // Runs statements on the server as the administrator (outside any test connection).
    static void adminExecute(const QString &database, const QString &sql);
    // The first column of the first row of a query run as the administrator; null without a row.
    static QVariant adminValue(const QString &database, const QString &sql);

private:
    QString m_name;
};
