#pragma once

#include <QString>

typedef struct pg_conn PGconn;

// What every benchmark needs: the private server's settings (the scripts' variables and
// defaults) and the process's memory.
namespace bench {

QString env(const char *name, const char *fallback);
// The server's administrator: builds and drops the benchmark's databases.
QString connectionString(const QString &database);
// The role a person's session runs as (the one the tests log in with): what is measured.
QString personConnectionString(const QString &database);
// The same for libpq ("host=... user=..."), for a COPY beside the measured work.
QByteArray personConnInfo(const QString &database);
double peakRssMb();      // the most the process has held so far
double currentRssMb();   // what it holds now
// Runs a "copy ... to stdout" and discards the rows; answers the bytes received.
qint64 copyToNowhere(PGconn *conn, const char *copyStatement);

} // namespace bench
