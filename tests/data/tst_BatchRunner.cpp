/*
 * Runs whole SQL texts through BatchRunner on a real test database and checks the rows, messages,
 * error and state flags it reports. One database and one connection serve all slots; init refills
 * Probe before each slot and each data row, so a slot must leave the connection idle and outside a
 * transaction. Result rows reach the tests through the Rows sink, everything else through
 * BatchOutcome. Where a test needs a second view of the server, or a connection it can lose, it
 * opens its own.
 */
#include "BatchRunner.h"
#include "Connection.h"
#include "Query.h"
#include "QirException.h"
#include "TestDatabase.h"

#include <QThread>
#include <QtTest>
#include <memory>

namespace {

// Keeps the rows of the first result as text, "|" between cells, "~" for a null.
struct Rows : BatchRowSink
{
    QStringList columnNames;
    QStringList lines;
    // Starts afresh at each call, so if the runner passed on a later result too, that one would
    // replace the first and the comparison would fail.
    void columns(const QList<FieldInfo> &fields) override
    {
        columnNames.clear();
        lines.clear();
        for (const FieldInfo &f : fields)
            columnNames << f.name;
    }
    // Appends, because a result may come in more than one block; only columns() empties the lines.
    void rows(BatchRowBlock block) override
    {
        for (int r = 0; r < block.rows(); ++r) {
            QStringList cells;
            // A null gets its own mark so that it can be told from an empty text.
            for (int c = 0; c < block.columns(); ++c)
                cells << (block.isNull(r, c) ? QStringLiteral("~") : QString::fromUtf8(block.cell(r, c)));
            lines << cells.join(QLatin1Char('|'));
        }
    }
};

} // namespace

class tst_BatchRunner : public QObject
{
    Q_OBJECT
    std::unique_ptr<TestDatabase> m_db;
    // Declared after m_db, so it is destroyed before the database it is connected to.
    Connection m_con;

    // Runs on the shared connection, so it works only while no batch is running there. The
    // condition is pasted into the statement as it stands.
    int probeCount(const QString &where)
    {
        Query q(m_con, QStringLiteral("select count(*) from Probe where ") + where);
        q.open();
        return q.value(0).toInt();
    }

private slots:
    void initTestCase()
    {
        m_db = std::make_unique<TestDatabase>();
        m_con.open(m_db->connectionString());
        m_db->ownerExecute(QStringLiteral("create table Probe (Id integer primary key, V integer, Nume text)"));
    }
    void cleanupTestCase()
    {
        // The connection is closed first, while its database still exists.
        m_con.close();
        m_db.reset();
    }
    void init()
    {
        // Qt Test calls this before every data row as well, so a row that changes V or inserts a
        // record does not affect the next one.
        m_con.execute(QStringLiteral("delete from Probe; insert into Probe values (1, 10, 'unu'), (2, 20, null)"));
    }

    void batches_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("columns");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("messages");   // each must appear, in this order
        QTest::addColumn<QString>("error");          // a part of the error text

        // The server folds unquoted names to lower case, hence "id,nume" for Id and Nume.
        QTest::newRow("select") << "select Id, Nume from Probe order by Id" << true << "id,nume"
                                << QStringList{"1|unu", "2|~"} << QStringList{"SELECT: 2 randuri"} << "";
        // The select sees the update made earlier in the same batch: 10 and 20 have become 11 and
        // 21.
        QTest::newRow("update then select")
            << "update Probe set V = V + 1;\nselect V from Probe order by Id;" << true << "v"
            << QStringList{"11", "21"} << QStringList{"UPDATE: 2 randuri", "SELECT: 2 randuri"} << "";
        // The first select has no rows and the third comes too late, so the sink must end up with
        // column b, while all three still report their counts.
        QTest::newRow("the first result with rows")
            << "select 1 as a where false; select 'x & < > \" '' ș 漢 😀' as b; select 3 as c" << true << "b"
            << QStringList{"x & < > \" ' ș 漢 😀"} << QStringList{"SELECT: 0 randuri", "SELECT: 1 rand", "SELECT: 1 rand"} << "";
        // Each colon here could be mistaken for a named parameter such as the :Pid that Query
        // takes further down. The slice [2:3] of 1, 2, 3 gives {2,3}.
        QTest::newRow("casts and colons pass unchanged")
            << "select '5'::integer as n, ':x' as p, (array[1,2,3])[2:3] as s, $q$:Id$q$ as d" << true << "n,p,s,d"
            << QStringList{"5|:x|{2,3}|:Id"} << QStringList{} << "";
        QTest::newRow("notice")
            << "do $$ begin raise notice 'salut %', 'ș'; end $$;\ninsert into Probe values (3, 30, 'trei')" << true << ""
            << QStringList{} << QStringList{"NOTICE: salut ș", "DO", "INSERT: 1 rand"} << "";
        // The server parses the whole text before it runs any of it, so the valid first select
        // gives no row either.
        QTest::newRow("syntax error with its line")
            << "select 1;\nselct 2;" << false << "" << QStringList{} << QStringList{} << "LINE 2: selct 2;";
        // The insert reports its row before the division fails; the message about the undoing
        // follows, and the count at the end of batches() proves that record 4 is gone.
        QTest::newRow("error undoes the batch")
            << "insert into Probe values (4, 40, 'patru');\nselect 1/0;" << false << ""
            << QStringList{} << QStringList{"INSERT: 1 rand", "anulate"} << "division by zero";
        // COPY switches the connection to another mode. The runner has to bring it back to idle,
        // even with 100000 rows on their way, or the later checks on m_con would fail.
        QTest::newRow("copy to client ends")
            << "copy (select * from generate_series(1, 100000)) to stdout" << false << "" << QStringList{} << QStringList{}
            << "COPY catre client nu este disponibil";
        QTest::newRow("copy from client ends")
            << "copy Probe from stdin" << false << "" << QStringList{} << QStringList{}
            << "COPY dinspre client nu este disponibil";
    }
    void batches()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(QString, columns);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, messages);
        QFETCH(QString, error);

        BatchRunner runner(m_con);
        Rows sink;
        const BatchOutcome out = runner.run(text, &sink);
        QCOMPARE(out.ok, ok);
        QVERIFY2(out.error.contains(error), qPrintable(out.error));
        if (!columns.isEmpty())
            QCOMPARE(sink.columnNames.join(QLatin1Char(',')), columns);
        QCOMPARE(sink.lines, rows);
        // Looks for each message after the place of the previous match, so one entry cannot serve
        // twice: the two expected "SELECT: 1 rand" need two entries. Other messages may stand in
        // between.
        qsizetype at = 0;
        for (const QString &m : messages) {
            qsizetype found = at;
            while (found < out.messages.size() && !out.messages[found].contains(m))
                ++found;
            QVERIFY2(found < out.messages.size(), qPrintable(m + QStringLiteral(" missing from: ") + out.messages.join(QLatin1Char('/'))));
            at = found + 1;
        }
        QVERIFY(!out.transactionOpen);
        QVERIFY(!m_con.isBusy());
        // the connection stays usable and nothing of a failed batch remains
        QCOMPARE(probeCount(QStringLiteral("Id = 4")), 0);
    }

    void cancelFromAnotherThreadLeavesTheConnectionUsable()
    {
        BatchRunner runner(m_con);
        BatchOutcome out;
        // run() returns only when the batch ends, so it needs a thread of its own. The lambda
        // writes to out, which must not be read before the wait below has succeeded.
        QThread *worker = QThread::create([&] { out = runner.run(QStringLiteral("select pg_sleep(60)")); });
        worker->start();
        // wait until the server really runs it (the run marks the connection busy first)
        Connection watcher;
        // A second connection, because the busy one refuses other queries.
        watcher.open(m_db->connectionString());
        const int pid = m_con.serverProcessId();
        // Asks again until the server shows the process as active; cancelling earlier could miss
        // the statement.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                Query q(watcher, QStringLiteral("select count(*) from pg_stat_activity where pid = :Pid and state = 'active'"));
                q.setParamValue(QStringLiteral("Pid"), pid);
                q.open();
                return q.value(0).toInt() == 1;
            }(),
            20000);
        QVERIFY(m_con.isBusy());
        Query other(m_con, QStringLiteral("select 1"));
        QVERIFY_THROWS_EXCEPTION(EQirException, other.open());
        runner.cancel();
        // The wait is shorter than the 60 seconds of sleep, so it can succeed only if the cancel
        // ended the statement.
        QVERIFY(worker->wait(20000));
        delete worker;
        QVERIFY(out.cancelled);
        QVERIFY(!out.ok);
        QVERIFY(!m_con.isBusy());
        Query again(m_con, QStringLiteral("select 2"));
        again.open();
        QCOMPARE(again.value(0).toInt(), 2);
    }

    void openTransactionIsCaughtAndRolledBack()
    {
        BatchRunner runner(m_con);
        // No commit follows, so the batch succeeds but leaves its transaction open, which is
        // reported by a flag and a last message.
        BatchOutcome out = runner.run(QStringLiteral("begin; insert into Probe values (5, 50, 'cinci')"));
        QVERIFY(out.ok);
        QVERIFY(out.transactionOpen);
        QVERIFY(out.messages.last().contains(QStringLiteral("tranzactie deschisa")));
        QVERIFY(runner.hasOpenTransaction());
        QVERIFY(runner.rollbackOpenTransaction());
        QVERIFY(!runner.hasOpenTransaction());
        QCOMPARE(probeCount(QStringLiteral("Id = 5")), 0);

        // a failed statement inside the typed transaction leaves it open too, in error
        out = runner.run(QStringLiteral("begin; select 1/0"));
        QVERIFY(!out.ok);
        QVERIFY(out.transactionOpen);
        QVERIFY(runner.rollbackOpenTransaction());

        // the program's own transactions are not the typed text's business
        m_con.beginTransaction();
        // A transaction begun through the connection is not counted, so rollbackOpenTransaction is
        // not offered for it.
        QVERIFY(!runner.hasOpenTransaction());
        m_con.rollbackTransaction();
    }

    void lostConnectionIsReported()
    {
        Connection victim;
        victim.open(m_db->connectionString());
        BatchRunner runner(victim);
        Connection killer;
        killer.open(m_db->connectionString());
        // Ends the server side of the victim while its client side still believes it is connected.
        // Having its own connection, this test leaves m_con intact for the others.
        killer.execute(QStringLiteral("select pg_terminate_backend(%1)").arg(victim.serverProcessId()));
        // The loss has to come back in the outcome, not as an exception.
        const BatchOutcome out = runner.run(QStringLiteral("select 1"));
        QVERIFY(!out.ok);
        QVERIFY(out.connectionLost);
    }
};

QTEST_GUILESS_MAIN(tst_BatchRunner)
#include "tst_BatchRunner.moc"
