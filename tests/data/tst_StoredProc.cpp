#include "Connection.h"
#include "DbError.h"
#include "QirException.h"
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
    Connection m_con;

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
        QCOMPARE(nextId(m_con, QStringLiteral("elemdic")), first + 1);
        QCOMPARE(nextId(m_con, QStringLiteral("NoSuchSequence")), 0);

        StoredProc log(m_con, QStringLiteral("_LOG_Event"));
        log.setParam(QStringLiteral("@Message"), QStringLiteral("Error: test"));
        log.execProc();
        const int id = log.param(QStringLiteral("@id")).toInt();
        QVERIFY(id > 0);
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
        QCOMPARE(f.param(QStringLiteral("@RETURN_VALUE")).toString(), QStringLiteral("0"));
    }

    void procedureWithInOutAndRowsFromFunction()
    {
        m_db->ownerExecute(QStringLiteral(
            "create procedure spDouble(x integer, inout y integer default null) language plpgsql as "
            "$$ begin y := x * 2; end $$;"
            "create function fnRange(Start integer, Stop integer default 3) returns table (N integer) "
            "language sql as $$ select generate_series(Start, Stop) $$"));
        StoredProc p(m_con, QStringLiteral("spDouble"));
        p.setParam(QStringLiteral("@X"), 21);
        p.execProc();
        QCOMPARE(p.param(QStringLiteral("y")).toInt(), 42);
        QCOMPARE(p.param(QStringLiteral("@RETURN_VALUE")).toInt(), 0);

        StoredProc f(m_con, QStringLiteral("fnRange"));
        f.setParam(QStringLiteral("start"), 1); // Stop keeps its default
        f.openProc();
        QStringList got;
        for (; !f.eof(); f.next())
            got << f.value(QStringLiteral("n")).toString();
        QCOMPARE(got.join(u','), QStringLiteral("1,2,3"));
    }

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
        QFETCH(QString, counter);
        constexpr int perThread = 300;
        QList<int> a, b;
        auto worker = [this, counter](QList<int> &out) {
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
