/*
 * Exercises the helper functions that work across data sets and queries: feeding a detail from its
 * master, summing, filtering, copying and locating records, and reopening queries. One connection
 * and one table, Linie, are set up in initTestCase() and shared by the tests that need a server,
 * so a test that adds rows must delete them again. The other data comes from makeMaster(), an
 * in-memory set with one complete record and one nearly empty one. Many checks count how often
 * something was reopened or where the cursor ended, because the helpers must not reread or move
 * without need.
 */
#include "ClientDataSet.h"
#include "Connection.h"
#include "DataSetHelpers.h"
#include "DataSetProvider.h"
#include "QirException.h"
#include "Query.h"
#include "TestDatabase.h"

#include <QtTest>
#include <memory>

namespace {
// Record 1 has all fields set, with a quote in Name and a time of day in DataStart; record 2 has
// just Id406, so its other two fields are null. The filter and locate tests depend on both, and on
// the cursor starting at record 1.
TClientDataSet *makeMaster(QObject *owner)
{
    auto *m = new TClientDataSet(owner, QStringLiteral("Master"));
    m->AddField(QStringLiteral("Id406"), FieldType::Integer);
    m->AddField(QStringLiteral("Name"), FieldType::Text);
    m->AddField(QStringLiteral("DataStart"), FieldType::DateTime);
    m->CreateDataSet();
    m->Append();
    m->FieldByName(QStringLiteral("Id406"))->SetValue(1);
    m->FieldByName(QStringLiteral("Name"))->SetValue(QStringLiteral("O'Neil"));
    m->FieldByName(QStringLiteral("DataStart"))->SetValue(QDateTime(QDate(2024, 1, 31), QTime(13, 0)));
    m->Post();
    m->Append();
    m->FieldByName(QStringLiteral("Id406"))->SetValue(2);
    m->Post();
    m->First();
    return m;
}
} // namespace

class tst_DataSetHelpers : public QObject
{
    Q_OBJECT
    std::unique_ptr<TestDatabase> m_db;
    Connection m_con;

private slots:
    void initTestCase()
    {
        m_db = std::make_unique<TestDatabase>();
        m_con.open(m_db->connectionString());
        // Id406 1 gets five lines with Suma 1.5, 3, 4.5, 6 and 7.5, together 22.5. The single line
        // of Id406 2 adds 7, for 29.5 in all.
        m_db->ownerExecute(QStringLiteral("create table Linie (Id406 integer, Nr integer, Suma numeric(15,2));"
                                     "insert into Linie select 1, g, g * 1.5 from generate_series(1, 5) g;"
                                     "insert into Linie values (2, 1, 7)"));
    }
    void cleanupTestCase()
    {
        // The connection is closed first, while the database it uses still exists.
        m_con.close();
        m_db.reset();
    }

    void syncDetailParamsReopensOnlyWhenTheMasterMoved()
    {
        QObject owner;
        TClientDataSet *master = makeMaster(&owner);
        Query q(m_con, QStringLiteral("select * from Linie where Id406 = :Id406 and Nr >= :MinNr order by Nr"));
        TDataSetProvider p;
        p.SetDataSet(&q);
        TClientDataSet detail;
        detail.SetProvider(&p);
        detail.SetParamValue(QStringLiteral("MinNr"), 2);
        int opens = 0;
        detail.AfterOpen = [&](TClientDataSet &) { ++opens; };

        // The detail is still closed, so this call opens it. Id406 comes from the master's current
        // record, and Nr from 2 to 5 gives four records.
        SyncDetailParams(*master, detail, false, true);
        QCOMPARE(opens, 1);
        QCOMPARE(detail.RecordCount(), 4);
        QCOMPARE(detail.Params().ParamByName(QStringLiteral("MinNr")).Value.toInt(), 2); // no master field: kept
        detail.SetRecNo(4);
        // The master has not moved, so nothing is reopened. The same call with true as third
        // argument reopens anyway.
        SyncDetailParams(*master, detail, false, true);
        QCOMPARE(opens, 1);
        SyncDetailParams(*master, detail, true, true);
        QCOMPARE(opens, 2);
        QCOMPARE(detail.RecNo(), 4); // kept position
        master->Next();
        // Id406 2 has one line, with Nr 1, which the earlier minimum of 2 would leave out.
        detail.SetParamValue(QStringLiteral("MinNr"), 0);
        SyncDetailParams(*master, detail, false, true);
        QCOMPARE(opens, 3);
        QCOMPARE(detail.RecNo(), 1); // fewer records: the last one
        // without keep position every parameter needs a master field
        QVERIFY_THROWS_EXCEPTION(EQirException, SyncDetailParams(*master, detail, true, false));
    }

    void sumFieldDoesNotMoveTheCursor()
    {
        Query q(m_con, QStringLiteral("select * from Linie order by Id406, Nr"));
        TDataSetProvider p;
        p.SetDataSet(&q);
        TClientDataSet ds;
        ds.SetProvider(&p);
        ds.Open();
        ds.SetFilter(QStringLiteral("Id406 = 1"));
        ds.SetFiltered(true);
        ds.SetRecNo(3);
        // With false the sum covers the filtered records only; with true it includes those the
        // filter hides. Neither call may leave the cursor anywhere but on record 3.
        QCOMPARE(SumField(ds, QStringLiteral("Suma"), false).value<Decimal>().toString(), QStringLiteral("22.50"));
        QCOMPARE(SumField(ds, QStringLiteral("Suma"), true).value<Decimal>().toString(), QStringLiteral("29.50"));
        QCOMPARE(ds.RecNo(), 3);
    }

    void filterFromMaster_data()
    {
        QTest::addColumn<int>("recNo");
        QTest::addColumn<QString>("filter");
        // The quote in the text is doubled to keep the filter valid. The date is written as a
        // whole day number, without the master's 13:00, so that it can equal a Date field.
        QTest::newRow("text, date, integer") << 1 << "Nume = 'O''Neil' and Data = 45322 and Id = 1";
        // A null in the master gives a condition that is never true, so the detail shows no
        // records. The blanks belong to the expected text.
        QTest::newRow("a null master value") << 2 << " 1 = 0 ";
    }

    void filterFromMaster()
    {
        QFETCH(int, recNo);
        QFETCH(QString, filter);
        QObject owner;
        TClientDataSet *master = makeMaster(&owner);
        master->SetRecNo(recNo);
        TClientDataSet detail;
        detail.AddField(QStringLiteral("Nume"), FieldType::Text);
        detail.AddField(QStringLiteral("Data"), FieldType::Date);
        detail.AddField(QStringLiteral("Id"), FieldType::Integer);
        detail.CreateDataSet();
        detail.Append();
        detail.FieldByName(QStringLiteral("Nume"))->SetValue(QStringLiteral("O'Neil"));
        detail.FieldByName(QStringLiteral("Data"))->SetValue(QDate(2024, 1, 31));
        detail.FieldByName(QStringLiteral("Id"))->SetValue(1);
        detail.Post();
        // The two lists pair up by position: Name with Nume, DataStart with Data, Id406 with Id.
        SetFilterFromMaster(*master, detail, {"Name", "DataStart", "Id406"}, {"Nume", "Data", "Id"});
        QCOMPARE(detail.Filter(), filter);
        QVERIFY(detail.Filtered());
        QCOMPARE(detail.RecordCount(), recNo == 1 ? 1 : 0);
    }

    void recordsCopyAndLocate()
    {
        QObject owner;
        TClientDataSet *master = makeMaster(&owner);
        const TRows rows = DataSetToRows(*master);
        QCOMPARE(rows.size(), 2);
        TClientDataSet copy;
        copy.AddField(QStringLiteral("Id406"), FieldType::Integer);
        copy.AddField(QStringLiteral("Name"), FieldType::Text);
        copy.AddField(QStringLiteral("DataStart"), FieldType::DateTime)->SetReadOnly(true);
        copy.CreateDataSet();
        // The names in braces are fields to leave out, matched without regard to case: id406
        // excludes Id406.
        AppendRows(copy, {"id406"}, rows);
        PostIfEditing(copy);
        QCOMPARE(copy.RecordCount(), 2);
        copy.First();
        QVERIFY(copy.FieldByName(QStringLiteral("Id406"))->IsNull());       // excluded
        QVERIFY(copy.FieldByName(QStringLiteral("DataStart"))->IsNull());   // read-only
        QCOMPARE(copy.FieldByName(QStringLiteral("Name"))->AsString(), QStringLiteral("O'Neil"));

        // Record 2 has a null Name, so the match comes from Id406. When nothing matches, as with
        // the next text, the cursor goes to the first record instead of staying on 2.
        LocateByKeyText(QStringLiteral("2"), {master->FieldByName(QStringLiteral("Id406")), master->FieldByName(QStringLiteral("Name"))});
        QCOMPARE(master->RecNo(), 2);
        LocateByKeyText(QStringLiteral("nimic"), {master->FieldByName(QStringLiteral("Id406"))});
        QCOMPARE(master->RecNo(), 1);
    }

    void refreshQueryReopensOnlyForNewValues()
    {
        Query q(m_con, QStringLiteral("select count(*) from Linie where Id406 = :Id406"));
        RefreshQuery(q, {"Id406"}, {1}, false);
        QCOMPARE(q.value(0).toInt(), 5);
        // The count is now 6, but the query keeps showing 5 until it is reopened by a new value or
        // by true as last argument.
        m_con.execute(QStringLiteral("insert into Linie values (1, 9, 0)"));
        RefreshQuery(q, {"Id406"}, {1}, false);
        QCOMPARE(q.value(0).toInt(), 5); // same value: not reread
        RefreshQuery(q, {"Id406"}, {1}, true);
        QCOMPARE(q.value(0).toInt(), 6);
        // In SQL a comparison with null is not true for any row, so the count is 0. Going from 1
        // to null counts as a new value and reopens the query.
        RefreshQuery(q, {"Id406"}, {QVariant()}, false);
        QCOMPARE(q.value(0).toInt(), 0);
        // Nr 9 is used only by the row added above, so this puts the shared table back as it was.
        m_con.execute(QStringLiteral("delete from Linie where Nr = 9"));
    }

    void busyCursorIsRestoredOnFailure()
    {
        QList<bool> states;
        SetBusyCursorHook([&](bool busy) { states << busy; });
        Query bad(m_con, QStringLiteral("select * from NuExista"));
        QVERIFY_THROWS_EXCEPTION(std::exception, OpenDataSets(QList<Query *>{&bad}, false));
        // The hook refers to the local list, so it is removed before that list goes away.
        SetBusyCursorHook({});
        // The table does not exist, so opening throws, yet the hook must still be called with
        // false after true.
        QCOMPARE(states, (QList<bool>{true, false}));
    }
};

QTEST_GUILESS_MAIN(tst_DataSetHelpers)
#include "tst_DataSetHelpers.moc"
