// Reads N rows of 50 mixed columns through the database access layer and through PostgreSQL's
// COPY ... TO STDOUT (discarded), in the same run, and prints both rates and their ratio.
// Usage: bench_query_read [rows]   (server from DECLARATII_PG* / the scripts' defaults)
#include "Connection.h"
#include "Query.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <libpq-fe.h>
#include <sys/resource.h>

#include "BenchSupport.h"

using namespace bench;

namespace {

// 50 columns: 15 numeric, 15 text, 10 dates/timestamps, 10 integers.
QString selectList()
{
    // The number put in for %1 serves as factor or modulus and also as the column's suffix, which
    // keeps names unique: n1 to n15, t7 to t21, i3 to i12. For i = 2 and g = 123456 the numeric is
    // 370368 % 100000 = 70368, so n3 is 703.68.
    QStringList cols;
    for (int i = 0; i < 15; ++i)
        cols << QStringLiteral("round((g * %1 % 100000)::numeric / 100, 2) as n%1").arg(i + 1);
    for (int i = 0; i < 15; ++i)
        cols << QStringLiteral("'Partener ' || (g % %1) as t%1").arg(i + 7);
    for (int i = 0; i < 5; ++i)
        cols << QStringLiteral("date '2024-01-01' + (g % 365) as d%1").arg(i + 1);
    for (int i = 0; i < 5; ++i)
        cols << QStringLiteral("timestamp '2024-01-01' + (g % 1000) * interval '1 hour' as ts%1").arg(i + 1);
    for (int i = 0; i < 10; ++i)
        cols << QStringLiteral("(g * %1) % 1000000 as i%1").arg(i + 3);
    return cols.join(QStringLiteral(", "));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 rows = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1000000;
    const QString dbName = QStringLiteral("bench_rows");

    {
        // A database cannot be created from a connection to itself, so the maintenance database is
        // used, and asked first because PostgreSQL has no "if not exists" for create database.
        Connection admin;
        admin.open(connectionString(QStringLiteral("postgres")));
        Query exists(admin, QStringLiteral("select 1 from pg_database where datname = :Name"));
        exists.setParamValue(QStringLiteral("Name"), dbName);
        exists.open();
        if (exists.eof())
            admin.execute(QStringLiteral("create database %1").arg(dbName));
    }
    Connection con;
    con.open(connectionString(dbName));
    con.setCommandTimeout(0);
    {
        // The table of an earlier run is kept only when the row estimate in pg_class equals the
        // rows asked for; any other figure rebuilds it. The analyze below is what stores that
        // estimate.
        Query count(con, QStringLiteral("select count(*) from pg_class c where relname = 'rows50' "
                                        "and c.reltuples = :Rows"));
        count.setParamValue(QStringLiteral("Rows"), rows);
        count.open();
        if (count.value(0).toInt() == 0) {
            std::printf("Pregatesc %lld randuri...\n", static_cast<long long>(rows));
            // The select list goes in first and is then scanned again for %2. Its modulus signs
            // must keep the space after them, or arg() would take "%100000" for a place marker.
            con.execute(QStringLiteral("drop table if exists rows50; create table rows50 as select %1 "
                                       "from generate_series(1, %2) g; analyze rows50")
                            .arg(selectList()).arg(rows));
        }
    }

    // COPY of the same rows, discarded.
    QElapsedTimer t;
    t.start();
    const qint64 copyBytes = copyToNowhere(con.handle(), "copy rows50 to stdout");
    const double copySeconds = t.nsecsElapsed() / 1e9;

    // The access layer, forward only, every value turned into its typed variant.
    Query q(con, QStringLiteral("select * from rows50"));
    q.setForwardOnly(true);
    // The clock starts before open(), so the query's start counts as well as the reading.
    t.restart();
    q.open();
    qint64 read = 0, touched = 0;
    long rssAtTenth = 0;
    for (; !q.eof(); q.next()) {
        // isValid() adds 0 or 1, so touched ends at no more than rows x 50, and asking for it
        // makes every value be fetched.
        for (int i = 0; i < q.fieldCount(); ++i)
            touched += q.value(i).isValid();
        // Taken once, at row 100,000 of 1,000,000; a final figure close to it means memory does
        // not grow with the rows read. Below 10 rows the quotient is 0, never matches, and the
        // figure stays 0.
        if (++read == rows / 10)
            rssAtTenth = long(currentRssMb());
    }
    const double layerSeconds = t.nsecsElapsed() / 1e9;

    std::printf("randuri: %lld x %d coloane (COPY text: %.1f MB)\n", static_cast<long long>(read),
                q.fieldCount() ? q.fieldCount() : 50, copyBytes / 1048576.0);
    std::printf("COPY TO STDOUT:        %8.2f s  %10.0f randuri/s\n", copySeconds, rows / copySeconds);
    std::printf("strat de acces (Query): %8.2f s  %10.0f randuri/s  (%lld valori)\n", layerSeconds,
                read / layerSeconds, static_cast<long long>(touched));
    // Both times cover the same table, so 6 s against 2 s gives 3.00, a third of COPY's speed.
    std::printf("raport Query / COPY:   %8.2f (tinta <= 3)\n", layerSeconds / copySeconds);
    std::printf("memorie: RSS la 10%% = %ld MB, la final = %.0f MB, varf = %.0f MB\n", rssAtTenth,
                currentRssMb(), peakRssMb());
    return 0;
}
