#pragma once

#include <QString>

// A company database of the test's own, cloned from the template the test run built, dropped
// again when the object goes. Server settings come from the same variables as the scripts.
class TestDatabase
{
public:
    TestDatabase();
    ~TestDatabase();
    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;

    const QString &name() const { return m_name; }
    QString connectionString() const { return connectionString(m_name); }
    static QString connectionString(const QString &database, const QString &password = TestDatabase::password());
    static QString host();
    static int port();
    static QString user();
    static QString password();
    // Runs statements on the server as the administrator (outside any test connection).
    static void adminExecute(const QString &database, const QString &sql);

private:
    QString m_name;
};
