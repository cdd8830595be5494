#pragma once

#include <QString>

typedef struct pg_conn PGconn;

// What every benchmark needs: the private server's settings (the scripts' variables and
// defaults) and the process's memory.
namespace bench {

QString env(const char *name, const char *fallback);
QString connectionString(const QString &database);
double peakRssMb();      // the most the process has held so far
double currentRssMb();   // what it holds now
// Runs a "copy ... to stdout" and discards the rows; answers the bytes received.
qint64 copyToNowhere(PGconn *conn, const char *copyStatement);

} // namespace bench
