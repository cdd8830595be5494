#pragma once

#include <QString>
#include <QVariant>

// A company database of the test's own, cloned from the template the test run built, dropped
// again when the object goes. Server settings come from the same variables as the scripts.
// Tests connect as the program does, as the application role, so a missing grant fails them;
// only the set-up around a test runs as the administrator.
class TestDatabase
{
public:
    TestDatabase();
    ~TestDatabase();
    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;

    const QString &name() const { return m_name; }
    // The application role's connection string.
    QString connectionString() const { return connectionString(m_name); }
    static QString connectionString(const QString &database, const QString &password = TestDatabase::password());
    static QString host();
    static int port();
    static QString user();       // the application role
    static QString password();
    static QString adminUser();  // the server's administrator (superuser)
    static QString serverLogPath();  // where scripts/pg-start.sh lets the server write its log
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
