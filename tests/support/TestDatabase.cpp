/*
 * Gives a test its own PostgreSQL database: the constructor clones the template under a fresh name
 * and resets the rights on the copy, and the destructor drops it. The static functions build the
 * connection strings, which differ in role, password and whether they go over TCP or the local
 * socket. Statements run through the helpers here each open a short connection of their own, so no
 * session state carries over from one call to the next.
 */
#include "TestDatabase.h"

#include "Connection.h"
#include "Query.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace {
QString env(const char *name, const char *fallback)
{
    const QByteArray v = qgetenv(name);
    // A variable that is set but empty counts as not set.
    return v.isEmpty() ? QString::fromLatin1(fallback) : QString::fromLocal8Bit(v);
}
} // namespace

QString TestDatabase::host() { return env("DECLARATII_PGHOST", "127.0.0.1"); }
int TestDatabase::port() { return env("DECLARATII_PGPORT", "55432").toInt(); }
// The demo's administrator (server/demo/010_demo_users.sql, passwords set by declaratii-admin):
// tests log in as a person, as the program does after its login.
QString TestDatabase::user() { return QStringLiteral("administrator"); }
QString TestDatabase::password() { return QStringLiteral("admin"); }
QString TestDatabase::gateUser() { return QStringLiteral("declaratii_app"); }
QString TestDatabase::gatePassword() { return env("DECLARATII_APP_PASSWORD", "declaratii_app"); }
QString TestDatabase::adminUser() { return env("DECLARATII_PGUSER", "declaratii"); }
QString TestDatabase::socketDir()
{
    // The default follows the port: with 55432 it is /tmp/declaratii-pg-55432.
    return env("DECLARATII_PGDATA", qPrintable(QStringLiteral("/tmp/declaratii-pg-%1").arg(port())));
}
QString TestDatabase::serverLogPath()
{
    // The log lies beside the data directory, not in it: the same path with .log added.
    return env("DECLARATII_PGDATA", qPrintable(QStringLiteral("/tmp/declaratii-pg-%1").arg(port()))) + QStringLiteral(".log");
}

namespace {
QString connectionText(const QString &database, const QString &user, const QString &password)
{
    // The last three values go in with one arg call, so a percent sign followed by a digit in a
    // password is not taken for a place to fill.
    return QStringLiteral("Provider=PostgreSQL;Data Source=%1:%2;Initial Catalog=%3;User ID=%4;Password=%5")
        .arg(TestDatabase::host()).arg(TestDatabase::port()).arg(database, user, password);
}
} // namespace

QString TestDatabase::connectionString(const QString &database, const QString &pwd)
{
    return connectionText(database, user(), pwd);
}

QString TestDatabase::personConnectionString(const QString &database, const QString &person, const QString &pwd)
{
    return connectionText(database, person, pwd);
}

QString TestDatabase::identityConnectionString(const QString &database, const QString &person)
{
    // The socket directory stands where the host would, and no password is given, since the server
    // decides by the system user.
    return QStringLiteral("Provider=PostgreSQL;Data Source=%1:%2;Initial Catalog=%3;User ID=%4")
        .arg(socketDir()).arg(port()).arg(database, person);
}

QString TestDatabase::gateConnectionString(const QString &database)
{
    return connectionText(database, gateUser(), gatePassword());
}

QString TestDatabase::adminConnectionString(const QString &database)
{
    return connectionText(database, adminUser(), env("DECLARATII_PGPASSWORD", "declaratii"));
}

void TestDatabase::adminExecute(const QString &database, const QString &sql)
{
    Connection c;
    c.open(adminConnectionString(database));
    c.execute(sql);
}

void TestDatabase::ownerExecute(const QString &sql) const
{
    Connection c;
    c.open(adminConnectionString(m_name));
    // The role holds for this connection only, so it must be set on the same one that runs the
    // statement; what the statement creates then belongs to declaratii_owner.
    c.execute(QStringLiteral("set role declaratii_owner"));
    c.execute(sql);
}

QVariant TestDatabase::adminValue(const QString &database, const QString &sql)
{
    Connection c;
    c.open(adminConnectionString(database));
    Query q(c, sql);
    q.open();
    return q.eof() ? QVariant() : q.value(0);
}

TestDatabase::TestDatabase()
{
    const QString app = QCoreApplication::applicationName().isEmpty()
                            ? QStringLiteral("test") : QCoreApplication::applicationName();
    // The process id and a random number from 0 to 999999 keep parallel runs and several objects
    // in one process apart. tst_HelpForms becomes, for example, t_tst_helpforms_4711_52.
    m_name = QStringLiteral("t_%1_%2_%3")
                 .arg(app.toLower().remove(QRegularExpression(QStringLiteral("[^a-z0-9_]"))))
                 .arg(QCoreApplication::applicationPid())
                 .arg(QRandomGenerator::global()->bounded(1000000));
    const QString templ = env("DECLARATII_TEMPLATE_DB", "declaratii_template");
    // Sent while connected to postgres, because the new database does not exist yet and PostgreSQL
    // refuses to copy a template that has other sessions.
    adminExecute(QStringLiteral("postgres"),
                 QStringLiteral("create database \"%1\" template \"%2\" owner declaratii_owner").arg(m_name, templ));
    // A copy starts with the server's default database rights: the company's own again.
    adminExecute(m_name, QStringLiteral(
        "do $$ begin "
        "execute format('revoke all on database %I from public', current_database()); "
        "execute format('grant connect on database %I to declaratii_app', current_database()); "
        "execute format('grant connect, temporary on database %I to %I', current_database(), fnRol('persoane')); "
        "end $$"));
}

TestDatabase::~TestDatabase()
{
    // An exception leaving a destructor would end the whole test program.
    try {
        // The force option ends sessions still open on the database, which would otherwise make
        // the drop fail.
        adminExecute(QStringLiteral("postgres"),
                     QStringLiteral("drop database if exists \"%1\" with (force)").arg(m_name));
    } catch (...) { // a leftover test database is harmless; the next template build drops none
    }
}
