/*
 * Checks the connection and query classes against a live PostgreSQL server: typed parameters and
 * fields, streaming, error reporting, nested transactions and lost sessions. The tests share one
 * connection and the Probe table, which is created once and not emptied between tests. Rows
 * therefore carry over, and the transaction tests keep to Ids from 100 up and clear them first.
 * Tests that break a session or use another thread open a connection of their own.
 */
#include "Connection.h"
#include "DbError.h"
#include "Decimal.h"
#include "Query.h"
#include "QirException.h"
#include "TestDatabase.h"

#include <QThread>
#include <QtTest>
#include <memory>

class tst_Query : public QObject
{
    Q_OBJECT
    std::unique_ptr<TestDatabase> m_db;
    // Whatever a test changes in this session, such as the time zone or an open transaction, has
    // to be undone for the tests after it.
    Connection m_con;

private slots:
    void initTestCase()
    {
        m_db = std::make_unique<TestDatabase>();
        m_con.open(m_db->connectionString());
        m_db->ownerExecute(QStringLiteral(
            "create table Probe (Id integer primary key, Nume varchar(40), Suma numeric(18,2), "
            "Data date, Moment timestamp, Activ boolean, Nota text)"));
    }
    void cleanupTestCase()
    {
        m_con.close();
        m_db.reset();
    }

    // Writes one row with a value of each column type and reads it back. Parameter and field names
    // match in any case: "id" fills :Id, and "NUME" finds Nume.
    void valuesRoundTripWithTheirTypes()
    {
        Query ins(m_con, QStringLiteral("insert into Probe values (:Id, :Nume, :Suma, :Data, :Moment, :Activ, :Nota)"));
        ins.setParamValue(QStringLiteral("id"), 1);
        ins.setParamValue(QStringLiteral("NUME"), QStringLiteral("O'Neil; drop table Probe; -- ăîșțâ"));
        // Passed as Decimal because .57 has no exact binary form. Its 16 digits fit numeric(18,2).
        ins.setParamValue(QStringLiteral("Suma"), QVariant::fromValue(*Decimal::parse(u"12345678901234.57")));
        ins.setParamValue(QStringLiteral("Data"), QDate(2024, 2, 29));
        // Built in local time but compared below with the same digits marked UTC, so a shift by
        // the machine's zone in either direction would fail the test.
        ins.setParamValue(QStringLiteral("Moment"), QDateTime(QDate(2024, 3, 1), QTime(13, 45, 7, 250)));
        ins.setParamValue(QStringLiteral("Activ"), true);
        ins.setParamValue(QStringLiteral("Nota"), QVariant()); // null
        QCOMPARE(ins.exec(), 1);

        Query q(m_con, QStringLiteral("select Id, Nume, Suma, Data, Moment, Activ, Nota, Suma * 2 as Dublu "
                                      "from Probe where Id = :Id"));
        q.setParamValue(QStringLiteral("Id"), 1);
        q.open();
        QVERIFY(!q.eof());
        QCOMPARE(q.value(QStringLiteral("NUME")).toString(), QStringLiteral("O'Neil; drop table Probe; -- ăîșțâ"));
        QCOMPARE(q.value(QStringLiteral("suma")).value<Decimal>().toString(), QStringLiteral("12345678901234.57"));
        QCOMPARE(q.value(QStringLiteral("Data")).toDate(), QDate(2024, 2, 29));
        // a timestamp is a wall-clock time and comes back exactly as written
        QCOMPARE(q.value(QStringLiteral("Moment")).toDateTime(), QDateTime(QDate(2024, 3, 1), QTime(13, 45, 7, 250), Qt::UTC));
        QCOMPARE(q.value(QStringLiteral("Activ")).toBool(), true);
        QVERIFY(q.isNull(q.fieldIndex(QStringLiteral("Nota"))));
        // A null still carries the column's type, so callers get a null string and not an untyped
        // value.
        QCOMPARE(q.value(QStringLiteral("Nota")).metaType(), QMetaType::fromType<QString>());

        // Field metadata as the server describes it.
        const FieldInfo &nume = q.field(q.fieldIndex(QStringLiteral("nume")));
        QCOMPARE(nume.type, FieldType::Text);
        QCOMPARE(nume.size, 40);
        QVERIFY(!nume.readOnly);
        const FieldInfo &suma = q.field(q.fieldIndex(QStringLiteral("Suma")));
        QCOMPARE(suma.type, FieldType::Decimal);
        QCOMPARE(suma.precision, 18);
        QCOMPARE(suma.scale, 2);
        // Suma * 2 belongs to no table column, so it can't be written back and is marked
        // read-only.
        QVERIFY(q.field(q.fieldIndex(QStringLiteral("Dublu"))).readOnly);
        // An unknown name gives -1 from fieldIndex but an exception from value().
        QCOMPARE(q.fieldIndex(QStringLiteral("missing")), -1);
        QVERIFY_THROWS_EXCEPTION(EQirException, q.value(QStringLiteral("missing")));
    }

    void zonedTimestampKeepsItsInstant()
    {
        // Makes the server send the time with an offset: 08:00 UTC is 11:00+03 in Bucharest in
        // July, and reading it must lead back to 08:00 UTC.
        m_con.execute(QStringLiteral("set time zone 'Europe/Bucharest'"));
        Query q(m_con, QStringLiteral("select timestamptz '2024-07-01 08:00:00+00' as t"));
        q.open();
        QCOMPARE(q.value(0).toDateTime().toUTC(), QDateTime(QDate(2024, 7, 1), QTime(8, 0), Qt::UTC));
        m_con.execute(QStringLiteral("reset time zone"));
    }

    void oneCallSetsEveryOccurrence()
    {
        // :A and :a are one parameter, so a single call gives 21 + 21 = 42. The double colon of a
        // cast is not taken for a parameter, and :b, which is not set, is sent as null.
        Query q(m_con, QStringLiteral("select :A::int + :a::int as s, :b::text is null as b_null"));
        QVERIFY(q.setParamValue(QStringLiteral("a"), 21));
        // The result tells whether the SQL contains the name; an unknown one is no error.
        QVERIFY(!q.setParamValue(QStringLiteral("absent"), 1));
        q.open();
        QCOMPARE(q.value(0).toInt(), 42);
        QCOMPARE(q.value(1).toBool(), true);
    }

    void forwardOnlyStreamsAndCanStopEarly()
    {
        Query q(m_con, QStringLiteral("select g as n, repeat('x', 20) as t from generate_series(1, :N) g"));
        q.setForwardOnly(true);
        q.setParamValue(QStringLiteral("N"), 50000);
        q.open();
        qint64 sum = 0;
        int rows = 0;
        for (; !q.eof(); q.next()) {
            sum += q.value(0).toLongLong();
            ++rows;
        }
        QCOMPARE(rows, 50000);
        // 50000 * 50001 is 2500050000, too large for a 32-bit int, so the product is computed as
        // qint64.
        QCOMPARE(sum, qint64(50000) * 50001 / 2);

        // Stopping in the middle leaves the connection usable.
        q.open();
        q.next();
        // While a forward-only result is unread the connection is taken up by it; close() gives up
        // the remaining rows and frees it.
        QVERIFY(m_con.isBusy());
        q.close();
        QVERIFY(!m_con.isBusy());
        Query after(m_con, QStringLiteral("select 7"));
        after.open();
        QCOMPARE(after.value(0).toInt(), 7);
    }

    void serverMessagesArriveUnchanged_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("message");
        QTest::newRow("raised by a routine")
            << "do $$ begin raise exception 'Eroare: Documentul este inchis'; end $$"
            << "Eroare: Documentul este inchis";
        QTest::newRow("division by zero") << "select 1 / 0" << "division by zero";
        // Relies on the row with Id 1 that valuesRoundTripWithTheirTypes inserted. PostgreSQL
        // names the key after the table in lower case, hence probe_pkey.
        QTest::newRow("duplicate key")
            << "insert into Probe (Id) values (1)"
            << "duplicate key value violates unique constraint \"probe_pkey\"";
    }
    void serverMessagesArriveUnchanged()
    {
        QFETCH(QString, sql);
        QFETCH(QString, message);
        Query q(m_con, sql);
        try {
            q.open();
            QFAIL("the statement did not fail");
        } catch (const DbError &e) {
            // An exact comparison: the server's text must arrive without a severity prefix or
            // added detail, as users may see it.
            QCOMPARE(e.message(), message);
            QVERIFY(!e.isConnectionFailure());
        }
        Query ok(m_con, QStringLiteral("select 1"));
        ok.open(); // the connection survives a failed statement
    }

    // The first begin opens a real transaction and the second sets a savepoint; the return value
    // is the new level. Rolling back level 2 undoes 101 alone, so the outer commit saves 100.
    void transactionsNestWithSavepoints()
    {
        m_con.execute(QStringLiteral("delete from Probe where Id >= 100"));
        Query ins(m_con, QStringLiteral("insert into Probe (Id) values (:Id)"));
        QCOMPARE(m_con.beginTransaction(), 1);
        ins.setParamValue(QStringLiteral("Id"), 100);
        ins.exec();
        QCOMPARE(m_con.beginTransaction(), 2);
        ins.setParamValue(QStringLiteral("Id"), 101);
        ins.exec();
        m_con.rollbackTransaction();
        QCOMPARE(m_con.transactionLevel(), 1);
        m_con.commitTransaction();
        QCOMPARE(m_con.transactionLevel(), 0);

        Query q(m_con, QStringLiteral("select string_agg(Id::text, ',' order by Id) from Probe where Id >= 100"));
        q.open();
        QCOMPARE(q.value(0).toString(), QStringLiteral("100"));
    }

    // An error inside a transaction aborts it; its commit is answered ROLLBACK, never success.
    void aCommitThatRollsBackIsAnError()
    {
        m_con.execute(QStringLiteral("delete from Probe where Id >= 100"));
        Query ins(m_con, QStringLiteral("insert into Probe (Id) values (:Id)"));
        m_con.beginTransaction();
        ins.setParamValue(QStringLiteral("Id"), 100);
        ins.exec();
        QVERIFY_THROWS_EXCEPTION(DbError, m_con.execute(QStringLiteral("select 1 / 0")));
        try {
            m_con.commitTransaction();
            QFAIL("the rolled-back transaction was reported committed");
        } catch (const DbError &e) {
            QCOMPARE(e.message(), QStringLiteral("Tranzactia a fost anulata de server; modificarile nu au fost salvate."));
        }
        // The failed commit has still ended the transaction, so no rollback is due at the
        // outermost level.
        QCOMPARE(m_con.transactionLevel(), 0);
        Query q(m_con, QStringLiteral("select count(*) from Probe where Id >= 100"));
        q.open();
        QCOMPARE(q.value(0).toInt(), 0);
        // An inner level fails its release instead; rolling it back keeps the outer work.
        m_con.beginTransaction();
        // The parameter still holds 100 from above, and that row was rolled back, so the key is
        // free again.
        ins.exec();
        m_con.beginTransaction();
        QVERIFY_THROWS_EXCEPTION(DbError, m_con.execute(QStringLiteral("select 1 / 0")));
        QVERIFY_THROWS_EXCEPTION(DbError, m_con.commitTransaction());
        // A failed release leaves the inner level open. Rolling back to the savepoint also lifts
        // the aborted state, which is what lets the outer commit succeed.
        m_con.rollbackTransaction();
        m_con.commitTransaction();
        q.open();
        QCOMPARE(q.value(0).toInt(), 1);
    }

    void lostConnectionIsConnectionFailure()
    {
        Connection victim;
        victim.open(m_db->connectionString());
        Query kill(m_con, QStringLiteral("select pg_terminate_backend(:Pid)"));
        kill.setParamValue(QStringLiteral("Pid"), victim.serverProcessId());
        kill.open();
        // pg_terminate_backend only signals the process and returns, so the session gets a moment
        // to end.
        QThread::msleep(100);
        Query q(victim, QStringLiteral("select 1"));
        try {
            q.open();
            QFAIL("a killed session answered");
        } catch (const DbError &e) {
            QVERIFY(e.isConnectionFailure());
            QCOMPARE(e.message(), QStringLiteral("Connection failure"));
        }
        victim.open(); // the same parameters connect again
        // The query object outlives the lost session and runs again over the reopened connection.
        q.open();
        QCOMPARE(q.value(0).toInt(), 1);
    }

    void refusedConnectionsNameWhatFailed_data()
    {
        QTest::addColumn<QString>("connectionString");
        QTest::addColumn<QString>("expected");
        QTest::newRow("wrong password") << TestDatabase::connectionString(m_db->name(), QStringLiteral("gresit"))
                                        << QStringLiteral("password authentication failed");
        QTest::newRow("unknown database") << TestDatabase::connectionString(QStringLiteral("nu_exista"))
                                          << QStringLiteral("nu_exista");
        // Nothing is expected to listen on port 1, so the attempt is refused at once, and the
        // message must name the address tried.
        QTest::newRow("server down") << QStringLiteral("Data Source=127.0.0.1:1;Initial Catalog=x;User ID=u")
                                     << QStringLiteral("127.0.0.1:1");
    }
    void refusedConnectionsNameWhatFailed()
    {
        QFETCH(QString, connectionString);
        QFETCH(QString, expected);
        Connection c;
        try {
            c.open(connectionString);
            QFAIL("the connection opened");
        } catch (const DbError &e) {
            QVERIFY2(e.message().contains(expected), qPrintable(e.message()));
            // The attempted password must not show up in any of the messages, whatever the cause
            // of the failure.
            QVERIFY2(!e.message().contains(QStringLiteral("gresit")), "the password leaked into the message");
        }
        QVERIFY(!c.isOpen());
    }

    // The duplicate is a separate connection with the same parameters that still has to be opened.
    // It is opened, used and closed within the worker thread, and its differing process id proves
    // that it has a session of its own.
    void duplicateWorksOnAnotherThread()
    {
        auto other = m_con.duplicate();
        int answer = 0;
        std::unique_ptr<QThread> t(QThread::create([&] {
            other->open();
            Query q(*other, QStringLiteral("select pg_backend_pid()"));
            q.open();
            answer = q.value(0).toInt();
            other->close();
        }));
        t->start();
        // answer is read only after the thread has finished, so it needs no lock; the limit of 20
        // seconds keeps a hung connection from blocking the run.
        QVERIFY(t->wait(20000));
        QVERIFY(answer != 0);
        QVERIFY(answer != m_con.serverProcessId());
    }
};

QTEST_GUILESS_MAIN(tst_Query)
#include "tst_Query.moc"
