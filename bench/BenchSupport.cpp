/*
 * Gives the benchmarks their connection settings, two memory readings and a COPY whose rows are
 * thrown away. Both connection strings and the libpq form take host and port from the same
 * variables through env(), so they reach the same server and differ in the role they log in with.
 */
#include "BenchSupport.h"

#include <cstdio>
#include <libpq-fe.h>
#include <sys/resource.h>

namespace bench {

QString env(const char *name, const char *fallback)
{
    // A variable set to nothing counts as unset, so an empty DECLARATII_PGPORT still gives 55432.
    const QByteArray v = qgetenv(name);
    return v.isEmpty() ? QString::fromLatin1(fallback) : QString::fromLocal8Bit(v);
}

QString connectionString(const QString &db)
{
    return QStringLiteral("Data Source=%1:%2;Initial Catalog=%3;User ID=%4;Password=%5")
        .arg(env("DECLARATII_PGHOST", "127.0.0.1"), env("DECLARATII_PGPORT", "55432"), db,
             env("DECLARATII_PGUSER", "declaratii"), env("DECLARATII_PGPASSWORD", "declaratii"));
}

namespace {
// The demo administrator's own role (server/demo/010_demo_users.sql): a person, not the server's
// superuser, so the benchmarks meet the rights a user meets.
QString personUser() { return QStringLiteral("administrator"); }
QString personPassword() { return QStringLiteral("admin"); }
} // namespace

QString personConnectionString(const QString &db)
{
    return QStringLiteral("Data Source=%1:%2;Initial Catalog=%3;User ID=%4;Password=%5")
        .arg(env("DECLARATII_PGHOST", "127.0.0.1"), env("DECLARATII_PGPORT", "55432"), db, personUser(), personPassword());
}

QByteArray personConnInfo(const QString &db)
{
    // Quoted as libpq wants, so no value can add a key.
    const auto quoted = [](QString v) {
        // Backslashes are doubled before quotes are escaped; the other way round, the backslash
        // added before a quote would be doubled too. The value a'b\c becomes 'a\'b\\c'.
        return QLatin1Char('\'') + v.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\''), QLatin1String("\\'"))
               + QLatin1Char('\'');
    };
    return QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 password=%5")
        .arg(quoted(env("DECLARATII_PGHOST", "127.0.0.1")), quoted(env("DECLARATII_PGPORT", "55432")), quoted(db),
             quoted(personUser()), quoted(personPassword()))
        .toUtf8();
}

double peakRssMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // Linux reports ru_maxrss in kilobytes, so 204800 gives 200 MB.
    return u.ru_maxrss / 1024.0;
}

double currentRssMb()
{
    FILE *f = std::fopen("/proc/self/statm", "r");
    long pages = 0, rss = 0;
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &rss) != 2)
            rss = 0;
        std::fclose(f);
    }
    // The second field of statm counts resident pages, taken here as 4096 bytes each: 25600 pages
    // give 100 MB. An unreadable file gives 0.
    return rss * 4096.0 / (1024 * 1024);
}

qint64 copyToNowhere(PGconn *conn, const char *copyStatement)
{
    PGresult *r = PQexec(conn, copyStatement);
    PQclear(r);
    qint64 bytes = 0;
    char *buf = nullptr;
    int n;
    // A positive n is the length of one row; -1 ends the copy and -2 reports an error, so a
    // statement that fails to start a copy yields 0 bytes.
    while ((n = PQgetCopyData(conn, &buf, 0)) > 0) {
        bytes += n;
        PQfreemem(buf);
    }
    // libpq accepts the next command only after PQgetResult has returned null.
    while ((r = PQgetResult(conn)))
        PQclear(r);
    return bytes;
}

} // namespace bench
