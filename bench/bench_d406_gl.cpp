// Opens the "GL Entries Detail" data of a D406 declaration of N ledger lines (1,000,000 by default)
// through the declaration's business object, then pages through it as a grid does; prints the
// opening time, the time per screen page and the process memory, and compares them with reading
// the same rows through a Query (time; target within 2x) and with their COPY text (memory;
// target within 2x).
// Usage: bench_d406_gl [lines]   (server from DECLARATII_PG* / the scripts' defaults; the database
// bench_d406 is made once from the template DECLARATII_TEMPLATE_DB, declaratii_template by default)
#include "BORaportD406.h"
#include "ClientDataSetModel.h"
#include "Connection.h"
#include "Query.h"
#include "Session.h"

#include "Util.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <cstdio>
#include <libpq-fe.h>
#include <sys/resource.h>

#include "BenchSupport.h"

using namespace bench;

namespace {

// Declaration 1: 50 accounts, 2,000 customers, transactions of 4 lines, one tax row per line.
void prepare(Connection &con, qint64 lines)
{
    // The number of stored lines alone decides whether the data is made again: a second run with
    // the same N reuses the rows, another N replaces declaration 1. After a change to the inserts
    // below, the old rows must be removed or N changed for it to take effect.
    Query have(con, QStringLiteral("select count(*) from saft.d406GL_JournalTransactionLine where Id406 = 1"));
    have.open();
    if (have.value(0).toLongLong() == lines)
        return;
    std::printf("Pregatesc %lld linii...\n", static_cast<long long>(lines));
    std::fflush(stdout);
    const QStringList steps{
        QStringLiteral("delete from saft.d406GL_JournalTransactionLineTaxInformation where Id406 = 1"),
        QStringLiteral("delete from saft.d406GL_JournalTransactionLine where Id406 = 1"),
        QStringLiteral("delete from saft.d406GL_JournalTransaction where Id406 = 1"),
        QStringLiteral("delete from saft.d406GL_Journal where Id406 = 1"),
        QStringLiteral("delete from saft.d406GL where Id406 = 1"),
        QStringLiteral("delete from saft.d406_Parteneri where Id406 = 1"),
        QStringLiteral("delete from saft.d406m_GeneralLedgerAccounts where Id406 = 1"),
        QStringLiteral("delete from saft.d406 where Id406 = 1"),
        QStringLiteral("insert into saft.d406 (Id406, IdLocatie, IdOperator, DataStart, DataEnd, State) "
                       "values (1, 1, 1, '2024-01-01', '2024-01-31', 0)"),
        QStringLiteral("insert into saft.d406m_GeneralLedgerAccounts (Id406, Id406M_GeneralLedgerAccounts, AccountID, "
                       "AccountDescription, AccountType) select 1, 800000 + g, (4000 + g)::text, 'Cont ' || g, 'Activ' "
                       "from generate_series(1, 50) g"),
        QStringLiteral("insert into saft.d406_Parteneri (Id406, IdPartener, RegistrationNumber, isSelf, IsCustomer, Name, "
                       "IdPartnerType) select 1, 900000 + g, (10000000 + g)::text, 0, 1, 'Partener ' || g, "
                       "case when g % 10 = 0 then 5 else 4 end from generate_series(1, 2000) g"),
        QStringLiteral("insert into saft.d406GL (Id406, Id406GL, NumberOfEntries, TotalDebit, TotalCredit) "
                       "values (1, 700000, :Tr, 0, 0)"),
        QStringLiteral("insert into saft.d406GL_Journal (Id406, Id406GL, IdJournal, JournalID, Description, Type) "
                       "values (1, 700000, 700001, 'GL', 'Note contabile', 'GL')"),
        QStringLiteral("insert into saft.d406GL_JournalTransaction (Id406, IdJournal, IdJournalTransaction, TransactionID, "
                       "Period, PeriodYear, TransactionDate, SourceID, TransactionType, Description, SystemEntryDate, "
                       "GLPostingDate, IdClient, SystemID) select 1, 700001, g, '1;' || g, 1, 2024, "
                       "date '2024-01-01' + (g % 31), 'ADMIN', 'Jurnal de vanzari', 'Factura ' || g, "
                       "date '2024-01-01' + (g % 31), date '2024-01-01' + (g % 31), 900001 + g % 2000, g::text "
                       "from generate_series(1, :Tr) g"),
        QStringLiteral("insert into saft.d406GL_JournalTransactionLine (Id406, IdJournalTransaction, "
                       "IdJournalTransactionLine, RecordID, Id406M_GeneralLedgerAccounts, Amount, CurrencyCode, "
                       "CurrencyAmount, ExchangeRate, IdClient, Description, IsDebit, SourceDocumentID) "
                       "select 1, (g - 1) / 4 + 1, g, (g % 4 + 1)::text, 800001 + g % 50, "
                       "round((g % 100000)::numeric / 100, 2), 'RON', round((g % 100000)::numeric / 100, 2), 1, "
                       "900001 + ((g - 1) / 4 + 1) % 2000, 'Linie ' || g, g % 2, 'F' || g from generate_series(1, :Lines) g"),
        QStringLiteral("insert into saft.d406GL_JournalTransactionLineTaxInformation (Id406, IdJournalTransactionLine, "
                       "IdJournalTransactionLineTaxInformation, TaxType, TaxCode, TaxPercentage, TaxBase, Amount, "
                       "CurrencyCode, CurrencyAmount, ExchangeRate) select 1, g, g, '300', '310309', 19, "
                       "round((g % 100000)::numeric / 100, 2), round((g % 100000)::numeric * 0.0019, 2), 'RON', "
                       "round((g % 100000)::numeric * 0.0019, 2), 1 from generate_series(1, :Lines) g"),
        QStringLiteral("analyze"),
    };
    // The steps run in list order, one statement at a time, and are all given the same two values,
    // whether or not their text names them. The closing analyze gives the planner statistics on
    // the new rows.
    for (const QString &sql : steps) {
        Query q(con, sql);
        q.setParamValue(QStringLiteral("Lines"), lines);
        // Rounded up, so that a last incomplete group of lines still has its transaction:
        // 1,000,000 lines make 250,000 transactions, 10 lines make 3, the third with two lines.
        q.setParamValue(QStringLiteral("Tr"), (lines + 3) / 4);
        q.exec();
    }
}

} // namespace

int main(int argc, char **argv)
{
    CacheLocalTimeZone(); // as the program does
    QCoreApplication app(argc, argv);
    const qint64 lines = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1000000;
    const QString dbName = QStringLiteral("bench_d406");
    {
        // PostgreSQL creates a database from a session connected to another one, so the check and
        // the creation go through the postgres database, in a scope that ends before the bench's
        // own connection opens.
        Connection admin;
        admin.open(connectionString(QStringLiteral("postgres")));
        Query exists(admin, QStringLiteral("select 1 from pg_database where datname = :Name"));
        exists.setParamValue(QStringLiteral("Name"), dbName);
        exists.open();
        // The names are put into the text because CREATE DATABASE takes no bound parameters,
        // unlike the select above.
        if (exists.eof())
            admin.execute(QStringLiteral("create database %1 template %2")
                              .arg(dbName, env("DECLARATII_TEMPLATE_DB", "declaratii_template")));
    }
    Connection con;
    con.open(connectionString(dbName));
    // Set before prepare, whose inserts of a million rows and analyze can run for long.
    con.setCommandTimeout(0);
    prepare(con, lines);
    Session::instance().setConnection(&con);
    Session::instance().idPersoana = 1;

    // Taken after prepare and before the business object exists, so the growth printed later
    // counts the object and all it holds, not just the rows of GLEntries.
    const double rssStart = currentRssMb();
    auto bo = TFBO::Create<TFBORaportD406>(&con);
    if (!bo->OpenDeclaration(1)) {
        std::printf("Declaratia 1 lipseste\n");
        return 1;
    }
    // The clock starts after OpenDeclaration, so the opening time is that of SyncDataTab alone,
    // while the memory figure covers both calls.
    QElapsedTimer t;
    t.start();
    bo->SyncDataTab(2, false);
    const qint64 openMs = t.elapsed();
    const int rows = bo->GLEntries.RecordCount();
    const double rssOpen = currentRssMb();

    // A grid page: 40 rows of every column, at random places, as a scroll bar drag shows them.
    TClientDataSetModel model(&bo->GLEntries);
    // 2,000 pages of 40 rows read 80,000 rows in all, enough to average out single slow pages.
    const int pages = 2000;
    const int pageRows = 40;
    // The fixed seed makes runs with the same number of rows visit the same pages, so their times
    // can be compared.
    QRandomGenerator rnd(7);
    qint64 cells = 0;
    t.restart();
    for (int p = 0; p < pages; ++p) {
        // bounded(n) gives 0 to n - 1: with 1,000,000 rows the top is at most 999,959 and the page
        // is full. For a list shorter than a page, max keeps the bound at 1, the top is 0 and the
        // test on r ends the page early.
        const int top = int(rnd.bounded(std::max(1, rows - pageRows)));
        for (int r = top; r < top + pageRows && r < rows; ++r)
            for (int c = 0; c < model.columnCount(); ++c) {
                // Each value is turned into text, as for display, and the count of non-empty ones
                // uses the result and shows that the pages held data.
                cells += model.data(model.index(r, c)).toString().size() > 0;
            }
    }
    const double pageMs = double(t.nsecsElapsed()) / 1e6 / pages;
    // Copied now because bo is released before the comparison. The dataset's own text is
    // preferred, and that of qGLEntries serves when it is empty.
    const QString sql = bo->GLEntries.CommandText().isEmpty() ? bo->qGLEntries.sql() : bo->GLEntries.CommandText();
    // Cursor moves from end to end, as the grid's current row follows the keyboard.
    t.restart();
    // A step of 97 rows covers the whole list in few moves: 1,000,000 rows take 10,310. The + 1 in
    // the divisor below counts the move to row 0 and avoids a division by zero on an empty list.
    for (int r = 0; r < rows; r += 97)
        model.setCurrentRow(r);
    const double moveUs = double(t.nsecsElapsed()) / 1e3 / (rows / 97 + 1);

    std::printf("Linii GL: %d, coloane: %d\n", rows, model.columnCount());
    std::printf("Deschidere GL Entries Detail: %lld ms\n", static_cast<long long>(openMs));
    std::printf("Pagina de grila (%d randuri x %d coloane): %.3f ms (%lld celule nevide)\n", pageRows,
                model.columnCount(), pageMs, static_cast<long long>(cells));
    std::printf("Mutare cursor: %.2f us\n", moveUs);
    // The peak is read here, before the Query and COPY passes, so they cannot raise it.
    std::printf("Memorie: inainte %.1f MB, dupa deschidere %.1f MB (+%.1f MB), varf %.1f MB\n", rssStart, rssOpen,
                rssOpen - rssStart, peakRssMb());
    // Frees the dataset before the comparison. The model points into bo, so it must not be used
    // after this line; the figures needed later are already in locals.
    bo.reset();

    // The same rows through a Query, every value looked at, as the dataset reads them.
    Query q(con, sql);
    // Set before opening; the loop below goes through the rows once, with next().
    q.setForwardOnly(true);
    q.setParamValue(QStringLiteral("Id406"), 1);
    // Started before open, so the server's execution of the select counts here as it does in the
    // opening time.
    t.restart();
    q.open();
    qint64 bytes = 0;
    for (; !q.eof(); q.next())
        for (int c = 0; c < q.fieldCount(); ++c) {
            int len = 0;
            // The raw bytes are looked at without conversion, which makes this the cost of
            // fetching the values.
            q.rawData(c, &len);
            bytes += len;
        }
    const qint64 queryMs = t.elapsed();
    q.close();

    // Their COPY text: what the rows weigh as the server writes them.
    QString copySql = sql;
    // COPY takes no bound parameters, so the value goes into the text. The replacement is plain: a
    // longer name starting with :Id406 would be changed as well.
    copySql.replace(QStringLiteral(":Id406"), QStringLiteral("1"));   // a number of ours, not outside input
    // A connection of its own, as copyToNowhere works on a libpq handle. The temporary bytes of
    // the connection text live until PQconnectdb has returned.
    PGconn *raw = PQconnectdb(QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 password=%5")
                                  .arg(env("DECLARATII_PGHOST", "127.0.0.1"), env("DECLARATII_PGPORT", "55432"), dbName,
                                       env("DECLARATII_PGUSER", "declaratii"), env("DECLARATII_PGPASSWORD", "declaratii"))
                                  .toUtf8()
                                  .constData());
    const qint64 copyBytes = copyToNowhere(raw, QStringLiteral("copy (%1) to stdout").arg(copySql).toUtf8().constData());
    PQfinish(raw);
    // Growth of the process against the size of the text, both in MB: 200 MB for 100 MB of COPY
    // text gives 2.00, just on the target.
    const double openMb = rssOpen - rssStart, copyMb = copyBytes / 1048576.0;
    std::printf("Citire prin Query: %lld ms (%lld octeti de valori)\n", static_cast<long long>(queryMs),
                static_cast<long long>(bytes));
    // A Query pass under one millisecond reads as 0, hence the lower bound of 1 on the divisor.
    std::printf("Raport deschidere / Query: %.2f (tinta <= 2)\n", double(openMs) / std::max<qint64>(queryMs, 1));
    std::printf("Text COPY: %.1f MB; raport memorie / COPY: %.2f (tinta <= 2)\n", copyMb, openMb / copyMb);
    // A missed target does not change the exit code; the ratios are for the reader.
    return 0;
}
