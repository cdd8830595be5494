// Opens a client dataset of N rows x 20 mixed columns, scrolls it end to end, changes and applies
// 10,000 rows; prints times and memory, with the time of reading the same rows through Query alone
// and the size of the same rows as PostgreSQL's text COPY output.
// Usage: bench_client_dataset [rows]   (server from DECLARATII_PG* / the scripts' defaults)
#include "ClientDataSet.h"
#include "ClientDataSetModel.h"
#include "Connection.h"
#include "QirClientDataSet.h"
#include "Query.h"
#include "Transaction.h"

#include "Util.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <libpq-fe.h>
#include <sys/resource.h>

#include "BenchSupport.h"

using namespace bench;

namespace {

// 20 columns: a key, 5 amounts, 6 texts, 2 dates, 2 timestamps, 4 integers.
QString selectList()
{
    QStringList cols{QStringLiteral("g as Id")};
    // The number replaces both %1 marks, so it is multiplier and column suffix at once: row 150
    // has 1.50 in Suma1 and 3.00 in Suma2. The space after the modulo sign matters, because
    // QString::arg would take a percent sign followed directly by a digit for a place mark.
    for (int i = 0; i < 5; ++i)
        cols << QStringLiteral("round((g * %1 % 1000000)::numeric / 100, 2)::numeric(15,2) as Suma%1").arg(i + 1);
    // The moduli run 1007, 2007 up to 6007, so each text column repeats at its own interval: Text1
    // is 'Partener 1' in row 1 and again in row 1008.
    for (int i = 0; i < 6; ++i)
        cols << QStringLiteral("('Partener ' || (g % %1))::varchar(70) as Text%2").arg(1000 * (i + 1) + 7).arg(i + 1);
    for (int i = 0; i < 2; ++i)
        cols << QStringLiteral("date '2024-01-01' + (g % 365) as Data%1").arg(i + 1);
    for (int i = 0; i < 2; ++i)
        cols << QStringLiteral("timestamp '2024-01-01' + (g % 1000) * interval '1 hour' as Moment%1").arg(i + 1);
    // The suffixes start at 3, giving Nr3 to Nr6, each named after its multiplier.
    for (int i = 0; i < 4; ++i)
        cols << QStringLiteral("(g * %1) % 1000000 as Nr%1").arg(i + 3);
    return cols.join(QStringLiteral(", "));
}

} // namespace

int main(int argc, char **argv)
{
    CacheLocalTimeZone(); // as the program does
    QCoreApplication app(argc, argv);
    const qint64 rows = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1000000;
    // A table smaller than 10,000 rows has each row changed once: 5000 rows give 5000 changes.
    const int changes = int(std::min<qint64>(10000, rows));
    const QString dbName = QStringLiteral("bench_cds");

    {
        // The database has to exist before con can open it, so this first connection goes to the
        // postgres database. The name is a parameter in the lookup but part of the text in create
        // database, which takes no parameters there.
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
        // reltuples is the row estimate that analyze stores, so a table of the wanted size is
        // recognised without counting it. Another size, or an estimate that has drifted, only
        // costs a rebuild.
        Query count(con, QStringLiteral("select count(*) from pg_class c where relname = 'rows20' and c.reltuples = :Rows"));
        count.setParamValue(QStringLiteral("Rows"), rows);
        count.open();
        if (count.value(0).toInt() == 0) {
            std::printf("Pregatesc %lld randuri...\n", static_cast<long long>(rows));
            // The select list is inserted first and the row count second, which works because the
            // list holds no place marks of its own by then. The closing analyze stores the
            // estimate that the check above reads on the next run.
            con.execute(QStringLiteral("drop table if exists rows20; create table rows20 as select %1 "
                                       "from generate_series(1, %2) g; alter table rows20 add primary key (Id); "
                                       "analyze rows20")
                            .arg(selectList()).arg(rows));
        }
    }

    // The same rows as COPY text, discarded.
    QElapsedTimer t;
    t.start();
    const qint64 copyBytes = copyToNowhere(con.handle(), "copy rows20 to stdout");
    const double copySeconds = t.nsecsElapsed() / 1e9;
    const double copyMb = copyBytes / 1048576.0;

    // Query alone: every value into its typed variant, rows streamed.
    const QString sql = QStringLiteral("select * from rows20 order by Id");
    double querySeconds = 0;
    {
        Query q(con, sql);
        q.setForwardOnly(true);
        t.restart();
        q.open();
        qint64 touched = 0;
        // Counting the valid values makes the loop use each one it reads; a table of 1,000,000
        // rows without nulls gives 20,000,000.
        for (; !q.eof(); q.next())
            for (int i = 0; i < q.fieldCount(); ++i)
                touched += q.value(i).isValid();
        // Read inside the block, so the time of destroying the query is left out.
        querySeconds = t.nsecsElapsed() / 1e9;
        if (touched == 0)
            std::printf("nicio valoare citita\n");
    }

    // The client dataset.
    const double rssBefore = currentRssMb();
    TQirClientDataSet ds(nullptr, QStringLiteral("Rows"), &con);
    ds.SetSQL(sql);
    // Only the two columns that the edit loop below changes are written back, and the row is found
    // by its key. An edit of another column would need adding here to reach the server.
    ds.Update().ModifySQL = {QStringLiteral("update rows20 set Suma1 = :Suma1, Text1 = :Text1 where Id = :OLD_Id")};
    TClientDataSetModel model(&ds);
    t.restart();
    ds.Open();
    const double openSeconds = t.nsecsElapsed() / 1e9;
    const double rssOpen = currentRssMb();
    // The peak never goes down, so it has to be read here, before sorting and editing can raise
    // it.
    const double peakOpen = peakRssMb();

    t.restart();
    qint64 cells = 0;
    // The model is attached to the dataset, so controls are disabled to time the cursor's own
    // movement; enabling them again is part of the measured time.
    ds.DisableControls();
    for (ds.First(); !ds.Eof(); ds.Next())
        for (int i = 0; i < ds.FieldCount(); ++i)
            cells += ds.Fields(i)->Value().isValid();
    ds.EnableControls();
    const double scrollSeconds = t.nsecsElapsed() / 1e9;

    // What a grid asks for one screen of rows anywhere in the table.
    t.restart();
    // With 1,000,000 rows the stride is 20001, which gives 50 screens starting at rows 0 to
    // 980049, each of up to 40 rows. The added 1 keeps the stride above zero when there are fewer
    // than 50 rows.
    for (int row = 0; row < model.rowCount(); row += model.rowCount() / 50 + 1)
        for (int k = 0; k < 40 && row + k < model.rowCount(); ++k)
            for (int c = 0; c < model.columnCount(); ++c)
                model.data(model.index(row + k, c));
    const double gridSeconds = t.nsecsElapsed() / 1e9;

    // A title click: the whole table ordered on a text column, then back.
    t.restart();
    ds.SetIndexFieldNames(QStringLiteral("Text3"));
    ds.First();
    const double sortSeconds = t.nsecsElapsed() / 1e9;
    // The clock has already been read, so going back to the former order is not in the sort time.
    // It comes before the edits, which pick their records by position.
    ds.SetIndexFieldNames(QString());

    t.restart();
    ds.DisableControls();
    ds.First();
    // Spreads the changes over the table: 1,000,000 rows and 10,000 changes give a step of 100 and
    // the records 1, 101 up to 999901. The division rounds down, so the last record number stays
    // within the table.
    const int step = int(std::max<qint64>(1, rows / changes));
    for (int k = 0; k < changes; ++k) {
        ds.SetRecNo(k * step + 1);
        ds.Edit();
        // One column is set from text and the other from a typed value, so the edit time covers
        // both ways in.
        ds.FieldByName(QStringLiteral("Suma1"))->SetText(QStringLiteral("12.34"));
        // The undo below finds the changed rows by this prefix, which no generated Text1 has; the
        // two must stay alike.
        ds.FieldByName(QStringLiteral("Text1"))->SetValue(QStringLiteral("Modificat %1").arg(k));
        ds.Post();
    }
    ds.EnableControls();
    const double editSeconds = t.nsecsElapsed() / 1e9;
    t.restart();
    {
        Transaction tran(con);
        // All changes go to the server in one transaction, and the change log is merged only after
        // the commit. The reported writing time includes both.
        ds.ApplyDelta(0);
        tran.commit();
    }
    ds.MergeChangeLog();
    const double applySeconds = t.nsecsElapsed() / 1e9;
    {
        Transaction undo(con); // the table stays as generated for the next run
        // Repeats the selectList() formulas for Suma1 and Text1, so a change there must be made
        // here too. Row 101 gets back 1.01 and 'Partener 101'. Rows left changed by an interrupted
        // run match the prefix as well and are restored.
        con.execute(QStringLiteral("update rows20 set Suma1 = round((Id * 1 % 1000000)::numeric / 100, 2), "
                                   "Text1 = 'Partener ' || (Id % 1007) where Text1 like 'Modificat%'"));
        undo.commit();
    }

    // Read after the last step, so unlike peakOpen it also covers sorting, editing and writing.
    const double peak = peakRssMb();
    std::printf("randuri: %d x %d coloane; COPY text: %.1f MB in %.2f s\n", ds.RecordCount(), ds.FieldCount(),
                copyMb, copySeconds);
    std::printf("citire prin Query:        %8.2f s\n", querySeconds);
    std::printf("deschidere client dataset:%8.2f s  (raport fata de Query %.2f, tinta <= 2)\n", openSeconds,
                openSeconds / querySeconds);
    std::printf("parcurgere cap-coada:     %8.2f s  (%lld valori)\n", scrollSeconds, static_cast<long long>(cells));
    std::printf("50 ecrane de grila:       %8.3f s\n", gridSeconds);
    std::printf("ordonare dupa un text:    %8.2f s\n", sortSeconds);
    std::printf("%d randuri modificate:   %8.2f s editare, %.2f s scriere pe server\n", changes, editSeconds,
                applySeconds);
    std::printf("memorie: inainte %.0f MB, dupa deschidere %.0f MB (setul: %.0f MB), varf la deschidere %.0f MB\n",
                rssBefore, rssOpen, rssOpen - rssBefore, peakOpen);
    // Only the growth over rssBefore counts: 50 MB before, a peak of 350 MB and 150 MB of COPY
    // text give 2.00, just within the target.
    std::printf("varful deschiderii peste memoria de dinainte / COPY text: %.2f (tinta <= 2)\n",
                (peakOpen - rssBefore) / copyMb);
    std::printf("varful intregii rulari (cu ordonarea si scrierea): %.0f MB, fata de COPY text %.2f\n", peak,
                (peak - rssBefore) / copyMb);
    return 0;
}
