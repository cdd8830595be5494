/*
 * Calls procedures and functions of a test database through StoredProc and checks the values and
 * rows that come back by name. The first slot creates the database and opens m_con, which the
 * tests then share; the concurrency test opens further connections of its own. Some tests first
 * create their routines with ownerExecute. Those routines stay until the database object goes, so
 * their names must differ from test to test.
 */
#include "Connection.h"
#include "DbError.h"
#include "QirException.h"
#include "Query.h"
#include "StoredProc.h"
#include "TestDatabase.h"

#include <QSet>
#include <QThread>
#include <QtTest>
#include <memory>

class tst_StoredProc : public QObject
{
    Q_OBJECT
    std::unique_ptr<TestDatabase> m_db;
    // Declared after m_db, so it is also destroyed before it.
    Connection m_con;

    // Draws one id from the named counter: @NextId goes in as 0 and is read back under the same
    // name once execProc has run. The connection is a parameter so that worker threads can pass
    // their own.
    int nextId(Connection &c, const QString &name)
    {
        StoredProc p(c, QStringLiteral("_GetNextId"));
        p.setParam(QStringLiteral("@Nume"), name);
        p.setParam(QStringLiteral("@NextId"), 0);
        p.execProc();
        return p.param(QStringLiteral("@NextId")).toInt();
    }

private slots:
    void initTestCase()
    {
        m_db = std::make_unique<TestDatabase>();
        m_con.open(m_db->connectionString());
    }
    void cleanupTestCase()
    {
        m_con.close();
        m_db.reset();
    }

    void outputValuesComeBackByName()
    {
        const int first = nextId(m_con, QStringLiteral("ElemDic"));
        QVERIFY(first > 0);
        // Counter names ignore case, so "elemdic" continues the same count. The exact first + 1
        // holds only while nothing else draws from this counter between the two calls.
        QCOMPARE(nextId(m_con, QStringLiteral("elemdic")), first + 1);
        // An unknown counter raises no error but leaves 0, which is why 0 can never count as a
        // drawn id.
        QCOMPARE(nextId(m_con, QStringLiteral("NoSuchSequence")), 0);

        StoredProc log(m_con, QStringLiteral("_LOG_Event"));
        log.setParam(QStringLiteral("@Message"), QStringLiteral("Error: test"));
        log.execProc();
        const int id = log.param(QStringLiteral("@id")).toInt();
        QVERIFY(id > 0);
        // Reading the row by the returned id shows that @id belongs to the row this call wrote.
        Query q(m_con, QStringLiteral("select Message from LOG_LOG where Id = :Id"));
        q.setParamValue(QStringLiteral("Id"), id);
        q.open();
        QCOMPARE(q.value(0).toString(), QStringLiteral("Error: test"));
    }

    void scalarFunctionAnswersReturnValue()
    {
        StoredProc f(m_con, QStringLiteral("dbo.fnAppParamGet"));
        f.setParam(QStringLiteral("p_cod"), QStringLiteral("LOCATIE-InsideDoc"));
        f.setParam(QStringLiteral("p_camp"), QStringLiteral("VAL"));
        f.execProc();
        // A scalar function's result is read under @RETURN_VALUE, as if it were one more output
        // parameter.
        QCOMPARE(f.param(QStringLiteral("@RETURN_VALUE")).toString(), QStringLiteral("0"));
    }

    void procedureWithInOutAndRowsFromFunction()
    {
        m_db->ownerExecute(QStringLiteral(
            "create procedure spDouble(x integer, inout y integer default null) language plpgsql as "
            "$$ begin y := x * 2; end $$;"
            "create function fnRange(Start integer, Stop integer default 3) returns table (N integer) "
            "language sql as $$ select generate_series(Start, Stop) $$"));
        // The parameter declared as x is set as @X, and y is read without the @, so neither the
        // prefix nor the case matters. y is never set: its default null goes in and 21 * 2 = 42
        // comes out.
        StoredProc p(m_con, QStringLiteral("spDouble"));
        p.setParam(QStringLiteral("@X"), 21);
        p.execProc();
        QCOMPARE(p.param(QStringLiteral("y")).toInt(), 42);
        // A procedure has no result of its own, yet @RETURN_VALUE can still be read and gives 0.
        QCOMPARE(p.param(QStringLiteral("@RETURN_VALUE")).toInt(), 0);

        StoredProc f(m_con, QStringLiteral("fnRange"));
        f.setParam(QStringLiteral("start"), 1); // Stop keeps its default
        // openProc leaves the object on the first row, so the loop reads before it calls next.
        // Start 1 with the default Stop 3 gives the rows 1, 2 and 3.
        f.openProc();
        QStringList got;
        for (; !f.eof(); f.next())
            got << f.value(QStringLiteral("n")).toString();
        QCOMPARE(got.join(u','), QStringLiteral("1,2,3"));
    }

    // The names the catalogue of the report window gives, and the routine it describes, are the
    // ones a call binds and runs.
    void catalogueNamesBindAndPickTheSameOverload_data()
    {
        QTest::addColumn<QString>("routine");
        QTest::addColumn<QStringList>("names");     // as sp_procedure_params_rowset gives them
        QTest::addColumn<QVariantList>("values");   // given in that order, some left out (invalid)
        QTest::addColumn<QString>("result");
        // An argument without a name is listed by its position, as @$1, and can be set under that
        // name. The third value is invalid, so it is not set and the default 'd' shows up in the
        // result.
        QTest::newRow("no names") << QStringLiteral("t_unnamed")
                                  << QStringList{QStringLiteral("@$1"), QStringLiteral("@$2"), QStringLiteral("@$3")}
                                  << QVariantList{7, QStringLiteral("ș&<"), QVariant()} << QStringLiteral("7|ș&<|d");
        // The position counts all arguments, named ones too: the only unnamed one here is the
        // second, so it is @$2 and not @$1.
        QTest::newRow("unnamed after a named one")
            << QStringLiteral("t_mixed") << QStringList{QStringLiteral("@a"), QStringLiteral("@$2"), QStringLiteral("@c")}
            << QVariantList{1, QStringLiteral("x"), QVariant()} << QStringLiteral("1|x|c");
        // The unnamed argument can be skipped although a later one is given, because that later
        // one, c, has a name to be passed by. The result 2|b|z shows the default 'b' in the
        // middle.
        QTest::newRow("unnamed with its default left out")
            << QStringLiteral("t_mixed") << QStringList{QStringLiteral("@a"), QStringLiteral("@$2"), QStringLiteral("@c")}
            << QVariantList{2, QVariant(), QStringLiteral("z")} << QStringLiteral("2|b|z");
        // Both overloads could take "5". The text one was created first, so the answer must be
        // "text 5" and not "integer 5".
        QTest::newRow("overloads: the first made") << QStringLiteral("t_over") << QStringList{QStringLiteral("@v")}
                                                   << QVariantList{QStringLiteral("5")} << QStringLiteral("text 5");
    }
    void catalogueNamesBindAndPickTheSameOverload()
    {
        // This slot runs once for each data row, but a plain "create function" fails when the same
        // signature exists already, so the flag lets only the first row create the routines.
        static bool made = false;
        if (!made) {
            m_db->ownerExecute(QStringLiteral(
                "create function t_unnamed(integer, text, text default 'd') returns text language sql as "
                "$$ select $1 || '|' || $2 || '|' || $3 $$;"
                "create function t_mixed(a integer, text default 'b', c text default 'c') returns text language sql as "
                "$$ select a || '|' || $2 || '|' || c $$;"
                "create function t_over(v text) returns text language sql as $$ select 'text ' || v $$;"
                "create function t_over(v integer) returns text language sql as $$ select 'integer ' || v $$;"
                // Replaced since, as routines are: the catalogue's row order no longer tells the first.
                "create or replace function t_over(v text) returns text language sql as $$ select 'text ' || v $$;"));
            made = true;
        }
        QFETCH(QString, routine);
        QFETCH(QStringList, names);
        QFETCH(QVariantList, values);
        // The offset drops the first row of the result, so that declared holds just the argument
        // names the data rows list.
        Query cat(m_con, QStringLiteral("select PARAMETER_NAME, TYPE_NAME from dbo.sp_procedure_params_rowset(:Name) offset 1"));
        cat.setParamValue(QStringLiteral("Name"), routine);
        QStringList declared, types;
        for (cat.open(); !cat.eof(); cat.next()) {
            declared << cat.value(0).toString();
            types << cat.value(1).toString();
        }
        QCOMPARE(declared, names);
        if (routine == QLatin1String("t_over"))
            QCOMPARE(types, QStringList{QStringLiteral("varchar")});   // the overload the call runs

        StoredProc f(m_con, routine);
        // An invalid value means the argument is left out altogether, which lets the server's
        // default apply; setting a null instead would override that default.
        for (qsizetype i = 0; i < names.size(); ++i)
            if (values[i].isValid())
                f.setParam(names[i], values[i]);
        f.execProc();
        // QFETCH declares a local variable and is no expression, so the lambda wraps it to give a
        // value in place. Most routines here return their arguments joined by '|', which shows the
        // argument each value reached.
        QCOMPARE(f.param(QStringLiteral("RETURN_VALUE")).toString(), [&] { QFETCH(QString, result); return result; }());
    }

    // The second argument of t_gap has no name, so it can only be passed by position, and that
    // needs a value for a before it. With a left out the call must fail, and the message must
    // quote the name of the argument that is lacking.
    void unnamedArgumentAfterALeftOutOneIsRefused()
    {
        m_db->ownerExecute(QStringLiteral(
            "create function t_gap(a integer default 1, integer default 2) returns integer language sql as $$ select a + $2 $$"));
        StoredProc f(m_con, QStringLiteral("t_gap"));
        f.setParam(QStringLiteral("$2"), 5);
        try {
            f.execProc();
            QFAIL("ran without its first argument");
        } catch (const EQirException &e) {
            QVERIFY2(e.message().contains(QStringLiteral("\"a\"")), qPrintable(e.message()));
        }
        // The same object is used again after the failure and still holds $2 = 5, so adding a = 10
        // gives 15.
        f.setParam(QStringLiteral("a"), 10);
        f.execProc();
        QCOMPARE(f.param(QStringLiteral("RETURN_VALUE")).toInt(), 15);
    }

    // The error for a routine the database does not know must carry the name that was asked for.
    void unknownRoutineIsNamed()
    {
        StoredProc p(m_con, QStringLiteral("spNuExista"));
        try {
            p.execProc();
            QFAIL("an unknown routine ran");
        } catch (const EQirException &e) {
            QVERIFY(e.message().contains(QStringLiteral("spNuExista")));
        }
    }

    void concurrentSessionsNeverShareAnId_data()
    {
        QTest::addColumn<QString>("counter");
        QTest::newRow("counter row") << QStringLiteral("ElemDic");
        QTest::newRow("counter on a server sequence") << QStringLiteral("D406");
    }
    void concurrentSessionsNeverShareAnId()
    {
        // Two threads draw 300 ids each from one counter at the same time; the 600 results must
        // all differ.
        QFETCH(QString, counter);
        constexpr int perThread = 300;
        QList<int> a, b;
        auto worker = [this, counter](QList<int> &out) {
            // Each thread opens its own connection inside the thread instead of sharing m_con. The
            // counter name is copied into the lambda, while out refers to a or b, so each list has
            // a single writer and is read only after wait has returned.
            return QThread::create([this, counter, &out] {
                Connection c;
                c.open(m_db->connectionString());
                for (int i = 0; i < perThread; ++i)
                    out << nextId(c, counter);
            });
        };
        std::unique_ptr<QThread> t1(worker(a)), t2(worker(b));
        t1->start();
        t2->start();
        QVERIFY(t1->wait(60000));
        QVERIFY(t2->wait(60000));
        // A set drops duplicates. The total of 600 shows that both loops ran to their end, and 600
        // entries in the set that no id was handed out twice.
        QSet<int> all;
        for (int v : a + b)
            all.insert(v);
        QCOMPARE(a.size() + b.size(), 2 * perThread);
        QCOMPARE(all.size(), 2 * perThread);
        QVERIFY(!all.contains(0));
    }
};

QTEST_GUILESS_MAIN(tst_StoredProc)
#include "tst_StoredProc.moc"
