/*
 * Drives TClientDataSet through reading, editing with a change log, events, filters, aggregates,
 * ordering, clones, snapshots and lookup fields. The first test reads from a test database by way
 * of a Query and a TDataSetProvider; the others that use a data set build it in memory, where
 * fields are added, CreateDataSet opens it, and records go in by Append, SetValue and Post. Many
 * start from the four records of fillContacts, whose change log is empty and whose cursor stands
 * on the first record. RecNo counts from 1 with 0 for no record, while RecordValue takes rows from
 * 0.
 */
#include "Abort.h"
#include "ClientDataSet.h"
#include "Connection.h"
#include "DataSetProvider.h"
#include "DisplayFormat.h"
#include "QirException.h"
#include "Query.h"
#include "TestDatabase.h"

#include <QtTest>
#include <cmath>
#include <memory>

namespace {

// Contacts: IdContact, Name, Visible, Born (date), Suma (amount), kept as read (no change log).
void fillContacts(TClientDataSet &ds)
{
    // Tests may add aggregates or calculated fields to ds before calling this, even though the
    // fields these refer to are created only here.
    ds.AddField(QStringLiteral("IdContact"), FieldType::Integer);
    ds.AddField(QStringLiteral("Name"), FieldType::Text, 40);
    ds.AddField(QStringLiteral("Visible"), FieldType::Integer);
    ds.AddField(QStringLiteral("Born"), FieldType::DateTime);
    ds.AddField(QStringLiteral("Suma"), FieldType::Decimal);
    ds.CreateDataSet();
    struct Row { int id; const char *name; int visible; QDate born; const char *suma; };
    // The even keys leave room for new ones such as 99 and 18. A null pointer stands for a null
    // field, and the quote in O'Neil is there for the filter tests.
    const Row rows[] = {
        {10, "Ana", 1, QDate(1990, 5, 1), "10.50"},
        {12, "O'Neil", 0, QDate(1985, 1, 31), "1234567.5"},
        {14, "Bogdan", 1, QDate(2000, 12, 30), nullptr},
        {16, nullptr, 1, QDate(), "-3"},
    };
    for (const Row &r : rows) {
        ds.Append();
        ds.FieldByName(QStringLiteral("IdContact"))->SetValue(r.id);
        // A field that is not set after Append stays null.
        if (r.name)
            ds.FieldByName(QStringLiteral("Name"))->SetValue(QString::fromUtf8(r.name));
        ds.FieldByName(QStringLiteral("Visible"))->SetValue(r.visible);
        // An invalid QDate is stored as null, which a filter row below relies on for record 16.
        ds.FieldByName(QStringLiteral("Born"))->SetValue(r.born);
        if (r.suma)
            ds.FieldByName(QStringLiteral("Suma"))->SetText(QString::fromLatin1(r.suma));
        ds.Post();
    }
    // Without this the four inserts would count as changes, and CancelUpdates would remove the
    // records.
    ds.MergeChangeLog();
    // Several tests call Edit straight away and rely on standing on Ana, record 10.
    ds.First();
}

// Reads the records as shown, after filter and ordering, by row number. The cursor stays where it
// is, so a test can check RecNo afterwards.
QList<int> ids(TClientDataSet &ds)
{
    QList<int> out;
    for (int r = 0; r < ds.RecordCount(); ++r)
        out << ds.RecordValue(r, ds.FieldIndex(QStringLiteral("IdContact"))).toInt();
    return out;
}

} // namespace

class tst_ClientDataSet : public QObject
{
    Q_OBJECT

private slots:
    void readsTypedRowsThroughItsProvider()
    {
        TestDatabase db;
        Connection con;
        con.open(db.connectionString());
        db.ownerExecute(QStringLiteral("create table Partener (Id integer primary key, Nume varchar(35), Suma numeric(15,2), "
                                   "Data date); insert into Partener values (1, 'Alfa', 1234.5, '2024-02-29'), "
                                   "(2, null, null, null), (3, 'Gama', 0, '2023-12-31')"));
        // Dublu is an expression, not a column of the table, so nothing could be written back to
        // it; the read-only check below depends on that.
        Query q(con, QStringLiteral("select Id, Nume, Suma, Data, Suma * 2 as Dublu from Partener "
                                    "where Id >= :MinId order by Id"));
        // The provider points to the query and the data set to the provider, so they are declared
        // in this order and destroyed in the reverse one.
        TDataSetProvider p;
        p.SetDataSet(&q);
        TClientDataSet ds;
        ds.SetProvider(&p);
        // Parameter names are matched ignoring case, as are field names further down. With 2 as
        // the lowest key, only records 2 and 3 are read.
        ds.SetParamValue(QStringLiteral("minid"), 2);
        ds.Open();
        QCOMPARE(ds.RecordCount(), 2);
        QCOMPARE(ds.RecNo(), 1);
        QVERIFY(ds.FieldByName(QStringLiteral("Nume"))->IsNull());
        QCOMPARE(ds.FieldByName(QStringLiteral("nume"))->Size(), 35);
        QCOMPARE(ds.FieldByName(QStringLiteral("Suma"))->DataType(), FieldType::Decimal);
        // Nobody set a format here: the numeric(15,2) column got the one for amounts when it was
        // read.
        QCOMPARE(ds.FieldByName(QStringLiteral("Suma"))->DisplayFormat(), DisplayFormat::Amount);
        // a computed column is read-only; a table column is not
        QVERIFY(ds.FieldByName(QStringLiteral("Dublu"))->ReadOnly());
        QVERIFY(!ds.FieldByName(QStringLiteral("Suma"))->ReadOnly());
        ds.Next();
        QCOMPARE(ds.FieldByName(QStringLiteral("Data"))->AsDate(), QDate(2023, 12, 31));
        // The scale of the column is kept, so a zero has two decimals.
        QCOMPARE(ds.FieldByName(QStringLiteral("Suma"))->AsDecimal().toString(), QStringLiteral("0.00"));
        ds.Next();
        // Going past the end sets Eof but leaves the cursor on the last record, so RecNo is still
        // 2.
        QVERIFY(ds.Eof());
        QCOMPARE(ds.RecNo(), 2);

        // Settings of a field survive a reread with other parameters.
        TField *nume = ds.FieldByName(QStringLiteral("Nume"));
        nume->SetDisplayLabel(QStringLiteral("Denumire"));
        ds.Close();
        ds.SetParamValue(QStringLiteral("MinId"), 1);
        ds.Open();
        // The same object serves after reopening, so pointers to fields that a caller keeps stay
        // valid across Close and Open.
        QCOMPARE(ds.FieldByName(QStringLiteral("Nume")), nume);
        QCOMPARE(nume->DisplayLabel(), QStringLiteral("Denumire"));
        QCOMPARE(nume->AsString(), QStringLiteral("Alfa"));
        QCOMPARE(ds.FieldByName(QStringLiteral("Suma"))->DisplayText(), QStringLiteral("1 234.50"));
    }

    void editsAreLoggedAndCanBeUndone()
    {
        TClientDataSet ds;
        fillContacts(ds);
        QCOMPARE(ds.ChangeCount(), 0);

        ds.SetRecNo(2);
        ds.Edit();
        ds.FieldByName(QStringLiteral("Name"))->SetValue(QStringLiteral("Popescu"));
        ds.Next(); // leaving the record posts it
        QCOMPARE(ds.State(), TDataSetState::Browse);
        ds.SetRecNo(2);
        QCOMPARE(ds.FieldByName(QStringLiteral("Name"))->AsString(), QStringLiteral("Popescu"));
        // The value as read stays available beside the posted one until the log is merged or
        // cancelled.
        QCOMPARE(ds.FieldByName(QStringLiteral("Name"))->OldValue().toString(), QStringLiteral("O'Neil"));
        QCOMPARE(ds.UpdateStatus(), TUpdateStatus::Modified);

        ds.First();
        // Deleting record 10 makes 12 the current one, and Insert puts the new record in front of
        // it, so 99 comes first. The log now holds three changes: 12 modified, 10 deleted, 99
        // inserted.
        ds.Delete();
        ds.Insert();
        ds.FieldByName(QStringLiteral("IdContact"))->SetValue(99);
        ds.Post();
        QCOMPARE(ds.ChangeCount(), 3);
        QCOMPARE(ids(ds), (QList<int>{99, 12, 14, 16}));

        // an inserted record deleted again leaves no trace in the log
        ds.Delete();
        QCOMPARE(ds.ChangeCount(), 2);

        // Brings back the deleted record in its old place as well as the old name.
        ds.CancelUpdates();
        QCOMPARE(ds.ChangeCount(), 0);
        QCOMPARE(ids(ds), (QList<int>{10, 12, 14, 16}));
        ds.SetRecNo(2);
        QCOMPARE(ds.FieldByName(QStringLiteral("Name"))->AsString(), QStringLiteral("O'Neil"));

        // merged changes become the values read
        ds.Edit();
        ds.FieldByName(QStringLiteral("Suma"))->SetValue(QVariant::fromValue(*Decimal::parse(u"7.25")));
        ds.Post();
        ds.MergeChangeLog();
        QCOMPARE(ds.ChangeCount(), 0);
        // Once merged, 7.25 is the old value too, so a later CancelUpdates has nothing to take
        // back.
        QCOMPARE(ds.FieldByName(QStringLiteral("Suma"))->OldValue().value<Decimal>().toString(), QStringLiteral("7.25"));
    }

    void cancelDropsTheOpenEditOrInsert()
    {
        TClientDataSet ds;
        fillContacts(ds);
        ds.Edit();
        ds.FieldByName(QStringLiteral("Name"))->SetValue(QStringLiteral("X"));
        // Nothing was posted, so the name read comes back.
        ds.Cancel();
        QCOMPARE(ds.FieldByName(QStringLiteral("Name"))->AsString(), QStringLiteral("Ana"));
        ds.SetRecNo(3);
        ds.Insert();
        // The record being inserted is counted before it is posted.
        QCOMPARE(ds.RecordCount(), 5);
        ds.Cancel();
        QCOMPARE(ds.RecordCount(), 4);
        QCOMPARE(ds.ChangeCount(), 0);
        // Cancelling the insert returns to the record it was opened on, the third one.
        QCOMPARE(ds.FieldByName(QStringLiteral("IdContact"))->AsInteger(), 14);
    }

    void refusedPostOrScrollKeepsTheDataSetWhereItWas()
    {
        TClientDataSet ds;
        fillContacts(ds);
        // A handler refuses by throwing. Post lets the exception through before it logs anything,
        // so the user can correct the record and post again.
        ds.BeforePost = [](TClientDataSet &d) {
            if (d.FieldByName(QStringLiteral("Name"))->IsNull())
                RaiseError(QStringLiteral("Numele este obligatoriu"));
        };
        ds.Edit();
        ds.FieldByName(QStringLiteral("Name"))->Clear();
        QVERIFY_THROWS_EXCEPTION(EQirException, ds.Post());
        QCOMPARE(ds.State(), TDataSetState::Edit);
        QCOMPARE(ds.ChangeCount(), 0);
        // Needed before the scroll check: leaving a record posts an open edit, and the handler
        // above would refuse that with another exception.
        ds.Cancel();

        ds.BeforeScroll = [](TClientDataSet &) { Abort(); };
        // The EAbort reaches the caller and the cursor has not moved, since BeforeScroll runs
        // before the move.
        QVERIFY_THROWS_EXCEPTION(EAbort, ds.Next());
        QCOMPARE(ds.RecNo(), 1);
    }

    void eventsFireInOrder()
    {
        TClientDataSet ds;
        fillContacts(ds);
        QStringList seen;
        // Makes one handler per event. The name is captured by value, because the inner lambda
        // outlives the call that made it; the list is captured by reference, so all handlers write
        // to the same one.
        auto log = [&](const char *name) { return [&seen, name](TClientDataSet &) { seen << QString::fromLatin1(name); }; };
        ds.BeforeInsert = log("BeforeInsert");
        ds.OnNewRecord = log("OnNewRecord");
        ds.AfterInsert = log("AfterInsert");
        ds.BeforePost = log("BeforePost");
        ds.AfterPost = log("AfterPost");
        ds.BeforeScroll = log("BeforeScroll");
        ds.AfterScroll = log("AfterScroll");
        // OnChange belongs to the field and gets the new value already stored; it is set after
        // fillContacts, so only the append below is recorded.
        ds.FieldByName(QStringLiteral("Name"))->OnChange = [&](TField &f) { seen << QStringLiteral("Change ") + f.AsString(); };
        ds.Append();
        ds.FieldByName(QStringLiteral("Name"))->SetValue(QStringLiteral("Nou"));
        ds.Post();
        // The move to the new record happens within the insert, so the scroll events lie between
        // BeforeInsert and AfterScroll. OnNewRecord comes before AfterInsert, so defaults set
        // there are in place for the latter.
        QCOMPARE(seen, (QStringList{"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll",
                                    "Change Nou", "BeforePost", "AfterPost"}));
    }

    void writesNeedEditStateAndAWritableField()
    {
        TClientDataSet ds;
        fillContacts(ds);
        // The data set is in Browse state, and SetValue does not open an edit by itself.
        QVERIFY_THROWS_EXCEPTION(EQirException, ds.FieldByName(QStringLiteral("Name"))->SetValue(QStringLiteral("X")));
        ds.FieldByName(QStringLiteral("Name"))->SetReadOnly(true);
        ds.Edit();
        // Now the state allows writing, so the refusal can come only from the read-only flag.
        QVERIFY_THROWS_EXCEPTION(EQirException, ds.FieldByName(QStringLiteral("Name"))->SetValue(QStringLiteral("X")));
        // a bad text for the field's type
        QVERIFY_THROWS_EXCEPTION(EQirException, ds.FieldByName(QStringLiteral("Born"))->SetText(QStringLiteral("31/02/2024")));
        // The comma is refused rather than read as a decimal sign, whereas spaces between
        // thousands are accepted, so a text as displayed can be typed back.
        QVERIFY_THROWS_EXCEPTION(EQirException, ds.FieldByName(QStringLiteral("Suma"))->SetText(QStringLiteral("12,5")));
        ds.FieldByName(QStringLiteral("Suma"))->SetText(QStringLiteral("1 500.25"));
        QCOMPARE(ds.FieldByName(QStringLiteral("Suma"))->AsDecimal().toString(), QStringLiteral("1500.25"));
    }

    // A value the field cannot hold is refused with a message, never stored wrapped round.
    void integerFieldsRefuseWhatTheyCannotHold_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("stored");   // invalid: refused
        // The upper limit is 2147483647. Kept in 32 bits, 3000000000 would turn into 3000000000 -
        // 4294967296 = -1294967296, a plausible but wrong number.
        QTest::newRow("int 3e9") << "IdContact" << QVariant(qlonglong(3000000000)) << QVariant();
        QTest::newRow("int -3e9") << "IdContact" << QVariant(qlonglong(-3000000000)) << QVariant();
        // The limit itself still fits, which fixes the range check at its edge.
        QTest::newRow("int max") << "IdContact" << QVariant(qlonglong(2147483647)) << QVariant(2147483647);
        // The same number as a decimal and as a double, since each kind of value is converted in
        // its own way and needs the check too.
        QTest::newRow("int from decimal 3e9") << "IdContact" << QVariant::fromValue(Decimal(qint64(3000000000))) << QVariant();
        QTest::newRow("int from double 3e9") << "IdContact" << QVariant(3e9) << QVariant();
        // A fraction is rounded to the nearest integer, not refused and not cut to 7.
        QTest::newRow("int from double 7.6") << "IdContact" << QVariant(7.6) << QVariant(8);
        // Even 64 bits hold only about 9.2e18, so 1e20 is too much for the large field, while 3e9
        // fits.
        QTest::newRow("large from decimal 1e20")
            << "Big" << QVariant::fromValue(*Decimal::parse(u"100000000000000000000")) << QVariant();
        QTest::newRow("large 3e9") << "Big" << QVariant(qlonglong(3000000000)) << QVariant(qlonglong(3000000000));
        QTest::newRow("amount 9.3e12 from double")
            << "Suma" << QVariant(9.3e12) << QVariant::fromValue(*Decimal::parse(u"9300000000000"));
        // NaN is not a number that a decimal could hold, so it is refused like a value out of
        // range.
        QTest::newRow("amount NaN") << "Suma" << QVariant(std::nan("")) << QVariant();
    }
    void integerFieldsRefuseWhatTheyCannotHold()
    {
        QFETCH(QString, field);
        QFETCH(QVariant, value);
        QFETCH(QVariant, stored);
        TClientDataSet ds;
        ds.AddField(QStringLiteral("IdContact"), FieldType::Integer);
        ds.AddField(QStringLiteral("Big"), FieldType::LargeInt);
        ds.AddField(QStringLiteral("Suma"), FieldType::Decimal);
        ds.CreateDataSet();
        ds.Append();
        // A try block is used instead of the throwing macro because the message is checked as
        // well; if nothing is thrown, the failure shows what was stored.
        if (!stored.isValid()) {
            try {
                ds.FieldByName(field)->SetValue(value);
                QFAIL(qPrintable(QStringLiteral("stored %1").arg(ds.FieldByName(field)->Value().toString())));
            } catch (const EQirException &e) {
                QVERIFY2(e.message().contains(QStringLiteral("Valoarea")), qPrintable(e.message()));
            }
            return;
        }
        ds.FieldByName(field)->SetValue(value);
        QCOMPARE(ds.FieldByName(field)->Value(), stored);
    }

    void filters_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("nothing passes") << " 1 = 0 " << QList<int>{};
        QTest::newRow("integer") << "Visible = 1" << QList<int>{10, 14, 16};
        QTest::newRow("key") << "IdContact = 12" << QList<int>{12};
        QTest::newRow("quoted text") << "Name = 'O''Neil'" << QList<int>{12};
        QTest::newRow("and / or") << "Visible = 1 and (IdContact > 12 or Name = 'Ana')" << QList<int>{10, 14, 16};
        // The "not" applies to the whole comparison: not (IdContact <> 14) leaves just 14.
        QTest::newRow("not, different") << "not IdContact <> 14" << QList<int>{14};
        // Dates are compared as numbers of days counted from 30 December 1899, so 31078 is 31
        // January 1985.
        QTest::newRow("date as day number") << "Born = 31078" << QList<int>{12};
        // From 1 January 1990 to before 9 January 2001, which takes in Ana and Bogdan but not
        // O'Neil, born in 1985. Record 16 has no date and fails both comparisons.
        QTest::newRow("date range") << "Born >= 32874 and Born < 36900" << QList<int>{10, 14};
        // A null is not even equal to itself, so record 16 drops out although its key passes.
        QTest::newRow("null never equals") << "Name = Name and IdContact > 0" << QList<int>{10, 12, 14};
        QTest::newRow("is null") << "Name is null or Suma is null" << QList<int>{14, 16};
        QTest::newRow("amount") << "Suma < 0" << QList<int>{16};
        QTest::newRow("an invalid date is stored as null") << "Born is null" << QList<int>{16};
        QTest::newRow("like prefix") << "Name like 'B%'" << QList<int>{14};
        QTest::newRow("like keeps case") << "Name like 'b%'" << QList<int>{};
        // Square brackets may enclose a field name.
        QTest::newRow("ilike ignores case") << "[Name] ilike 'b%'" << QList<int>{14};
        QTest::newRow("like one character") << "Name like '_na'" << QList<int>{10};
        // The n of Ana and the final n of Bogdan match; the capital N of O'Neil does not, since
        // like respects case.
        QTest::newRow("like inside") << "Name like '%n%'" << QList<int>{10, 14};
        QTest::newRow("like a quote") << "Name like 'O''N%'" << QList<int>{12};
        // For a field that is not text, like works on the displayed text: 1234567.5 is shown as "1
        // 234 567.50", with spaces.
        QTest::newRow("like an amount as shown") << "Suma like '1 234%'" << QList<int>{12};
        // The date is compared as day/month/year, so the pattern picks December 2000.
        QTest::newRow("like a date as shown") << "Born like '%/12/2000'" << QList<int>{14};
    }

    void filters()
    {
        QFETCH(QString, filter);
        QFETCH(QList<int>, expected);
        TClientDataSet ds;
        fillContacts(ds);
        ds.SetFilter(filter);
        // The filter text takes effect only once filtering is switched on, and switching it off
        // shows all records again.
        ds.SetFiltered(true);
        QCOMPARE(ids(ds), expected);
        // With no record passing there is no current one, so RecNo is 0; otherwise the cursor
        // stands on the first that passes.
        QCOMPARE(ds.RecNo(), expected.isEmpty() ? 0 : 1);
        ds.SetFiltered(false);
        QCOMPARE(ds.RecordCount(), 4);
    }

    void filterIgnoresCaseWhenAsked()
    {
        TClientDataSet ds;
        fillContacts(ds);
        ds.SetFilter(QStringLiteral("Name = 'ana' or Name like 'o''n%'"));
        ds.SetFiltered(true);
        QCOMPARE(ids(ds), QList<int>{});
        // Takes effect at once, without setting the filter again, and covers both = and like.
        ds.SetFilterCaseInsensitive(true);
        QCOMPARE(ids(ds), (QList<int>{10, 12}));
        QCOMPARE(ds.RecNo(), 1);
        ds.Append();   // a new text in Romanian, found ignoring case
        ds.FieldByName(QStringLiteral("IdContact"))->SetValue(18);
        ds.FieldByName(QStringLiteral("Name"))->SetValue(QStringLiteral("ȘTEFAN"));
        // The new record does not pass the filter in force, so it is hidden after the post until
        // the next filter finds it. Its first letter is outside ASCII, so folding only a to z
        // would miss it.
        ds.Post();
        ds.SetFilter(QStringLiteral("Name like 'ște%'"));
        QCOMPARE(ids(ds), QList<int>{18});
    }

    void aggregatesFollowFilterAndChanges()
    {
        TClientDataSet ds;
        // The aggregates are added while the data set has no fields yet, so an expression can be
        // checked for form now but against the fields only later.
        TAggregateField *sum = ds.AddAggregate(QStringLiteral("Total"), QStringLiteral("SUM(Suma)"));
        TAggregateField *all = ds.AddAggregate(QStringLiteral("Randuri"), QStringLiteral("count(*)"));
        // The spaces, the brackets and the capitals show how freely the expression may be written.
        TAggregateField *named = ds.AddAggregate(QStringLiteral("CuNume"), QStringLiteral("COUNT( [Name] )"));
        TAggregateField *first = ds.AddAggregate(QStringLiteral("Primul"), QStringLiteral("MIN(Born)"));
        TAggregateField *most = ds.AddAggregate(QStringLiteral("Maxim"), QStringLiteral("MAX(Suma)"));
        QVERIFY(!sum->Value().isValid());   // closed
        fillContacts(ds);
        // 10.50 + 1234567.50 - 3.00 = 1234575.00; the null amount of record 14 is passed over.
        QCOMPARE(sum->DisplayText(), QStringLiteral("1 234 575.00"));
        QCOMPARE(all->Value().toInt(), 4);
        // COUNT of a field leaves out the record whose name is null, while count(*) takes all
        // four.
        QCOMPARE(named->Value().toInt(), 3);
        QCOMPARE(first->Value().toDateTime().date(), QDate(1985, 1, 31));
        QCOMPARE(most->DisplayText(), QStringLiteral("1 234 567.50"));
        ds.SetFilter(QStringLiteral("Visible = 1"));
        ds.SetFiltered(true);
        // Only the visible records 10, 14 and 16 count: 10.50 + null - 3.00 = 7.50.
        QCOMPARE(sum->DisplayText(), QStringLiteral("7.50"));
        QCOMPARE(all->Value().toInt(), 3);
        QCOMPARE(first->Value().toDateTime().date(), QDate(1990, 5, 1));
        ds.Last();
        ds.Edit();
        ds.FieldByName(QStringLiteral("Suma"))->SetText(QStringLiteral("0.01"));
        ds.Post();
        // The last record shown is 16, whose -3 became 0.01, so the sum is 10.50 + 0.01. The
        // posted change counts without a merge.
        QCOMPARE(sum->DisplayText(), QStringLiteral("10.51"));
        ds.SetFilter(QStringLiteral(" 1 = 0 "));
        // Over no records a sum is null, shown as an empty text, and not zero; a count is 0.
        QVERIFY(sum->Value().isNull());   // nothing to add up
        QCOMPARE(sum->DisplayText(), QString());
        QCOMPARE(all->Value().toInt(), 0);
        QCOMPARE(ds.FindAggregate(QStringLiteral("total")), sum);
        // Refused when added: a star outside COUNT, an unsupported function, a missing bracket and
        // a name without a function.
        for (const char *bad : {"SUM(*)", "AVG(Suma)", "SUM(Suma", "Suma"})
            QVERIFY_THROWS_EXCEPTION(EQirException, ds.AddAggregate(QStringLiteral("Rau"), QString::fromLatin1(bad)));
        QVERIFY_THROWS_EXCEPTION(EQirException, ds.AddAggregate(QStringLiteral("Total"), QStringLiteral("COUNT(*)")));
        // These two are well formed, and an aggregate may be added before its fields exist, so the
        // check goes on to read Value(), where the field's type and existence matter.
        QVERIFY_THROWS_EXCEPTION(EQirException, ds.AddAggregate(QStringLiteral("Texte"), QStringLiteral("SUM(Name)"))->Value());
        QVERIFY_THROWS_EXCEPTION(EQirException, ds.AddAggregate(QStringLiteral("Lipsa"), QStringLiteral("MAX(Nimic)"))->Value());
    }

    void ordersOnIndexFields()
    {
        TClientDataSet ds;
        // The function gets the record it is asked about, which need not be the current one: a
        // filter computes the field for every record. It looks up IdContact by name when called,
        // so it can be registered before that field exists.
        ds.AddCalculatedField(QStringLiteral("Dublu"), FieldType::Integer, 0, [](const TRecordRef &r) {
            return QVariant(r.value(QStringLiteral("IdContact")).toInt() * 2);
        });
        fillContacts(ds);
        ds.SetRecNo(1); // Ana
        ds.SetIndexFieldNames(QStringLiteral("Name"));
        QCOMPARE(ids(ds), (QList<int>{16, 10, 14, 12})); // nulls first
        // The cursor follows the record, not the position: Ana was first and is now second, behind
        // the null name.
        QCOMPARE(ds.FieldByName(QStringLiteral("Name"))->AsString(), QStringLiteral("Ana"));
        QCOMPARE(ds.RecNo(), 2);
        ds.SetIndexFieldNames(QStringLiteral("Visible;IdContact"));
        // Visible decides first, which puts 12 in front; among equal values the key decides.
        QCOMPARE(ids(ds), (QList<int>{12, 10, 14, 16}));
        ds.SetIndexFieldNames(QStringLiteral("Name"));
        ds.SetFilter(QStringLiteral("Dublu > 25")); // a calculated field in the filter
        ds.SetFiltered(true);
        // The doubles are 20, 24, 28 and 32, so 14 and 16 pass, and the order by name puts the
        // null name of 16 first.
        QCOMPARE(ids(ds), (QList<int>{16, 14}));
        QVERIFY_THROWS_EXCEPTION(EQirException, ds.SetIndexFieldNames(QStringLiteral("Nume")));
        // Without index fields the records return to the order they were added in, and the filter
        // stays in force.
        ds.SetIndexFieldNames(QString());
        QCOMPARE(ids(ds), (QList<int>{14, 16}));
    }

    void aBadFilterIsRefusedAndTheOldOneStays()
    {
        TClientDataSet ds;
        fillContacts(ds);
        ds.SetFilter(QStringLiteral("Visible = 0"));
        ds.SetFiltered(true);
        // Runaway nesting is refused before it runs the stack out.
        const QString deep = QString(100000, u'(') + QStringLiteral("Visible = 1") + QString(100000, u')');
        const QString nots = QStringLiteral("not ").repeated(100000) + QStringLiteral("Visible = 1");
        // Contains no brackets at all, yet a chain this long must be refused as well.
        const QString chain = QStringList(100000, QStringLiteral("Visible = 1")).join(QStringLiteral(" or "));
        // Before the three long ones: an unknown field, an unclosed quote, a missing operator and
        // an unclosed bracket.
        for (const QString &bad : {QStringLiteral("Nume = 1"), QStringLiteral("Name = 'abc"), QStringLiteral("Visible 1"),
                                   QStringLiteral("(Visible = 1"), deep, nots, chain})
            QVERIFY_THROWS_EXCEPTION(EQirException, ds.SetFilter(bad));
        // Visible = 0 still selects record 12, so a refused text replaces nothing.
        QCOMPARE(ids(ds), QList<int>{12});
    }

    void aPostedRecordLeavesTheFilterItNoLongerPasses()
    {
        TClientDataSet ds;
        fillContacts(ds);
        ds.SetFilter(QStringLiteral("Visible = 1"));
        ds.SetFiltered(true);
        ds.Edit();
        ds.FieldByName(QStringLiteral("Visible"))->SetValue(0);
        ds.Post();
        // The record disappears at the post, since the filter is applied to it anew, but it stays
        // in the data set and counts again once filtering is off.
        QCOMPARE(ids(ds), (QList<int>{14, 16}));
        ds.SetFiltered(false);
        QCOMPARE(ds.RecordCount(), 4);
    }

    void clonesShareRowsButNotPosition()
    {
        TClientDataSet ds;
        fillContacts(ds);
        ds.SetFilter(QStringLiteral("Visible = 1"));
        ds.SetFiltered(true);
        TClientDataSet clone;
        // With false the clone takes over the filter of its source; with true, further down, it
        // starts without one and sees all four records.
        clone.CloneCursor(&ds, false);
        QCOMPARE(ids(clone), (QList<int>{10, 14, 16}));
        TClientDataSet all;
        all.CloneCursor(&ds, true);
        QCOMPARE(all.RecordCount(), 4);
        all.Last();
        all.Edit();
        all.FieldByName(QStringLiteral("Name"))->SetValue(QStringLiteral("Vasile"));
        all.Post();
        // Moving and editing in the clone leaves the position of the source alone.
        QCOMPARE(ds.RecNo(), 1);
        ds.Last();
        // The last visible record here is also the last of the clone, 16, so the posted name shows
        // at once. The change log is shared too and counts one change.
        QCOMPARE(ds.FieldByName(QStringLiteral("Name"))->AsString(), QStringLiteral("Vasile"));
        QCOMPARE(ds.ChangeCount(), 1);
    }

    // A snapshot shares the stored values with its dataset; a change to the dataset afterwards
    // (posted, or merged into the stored values) must not reach it, and the dataset shows it.
    void snapshotKeepsItsValuesWhileTheDataSetChanges_data()
    {
        // 0 edits Ana's record, 1 appends a new one, 2 deletes Ana's; each runs once with the
        // change left in the log and once merged.
        QTest::addColumn<int>("change");
        QTest::addColumn<bool>("merge");
        QTest::addColumn<QStringList>("liveNames");
        // Has to be the same text as the one the test below writes, since liveNames is compared
        // with it.
        const QString edited = QStringLiteral("Ștefan & <ţ> \"x\", 日本 😀");
        for (const bool merge : {false, true}) {
            const char *then = merge ? ", then merged" : "";
            QTest::addRow("edit%s", then) << 0 << merge << QStringList{QString(), edited, QStringLiteral("Bogdan"), QStringLiteral("O'Neil")};
            QTest::addRow("insert%s", then) << 1 << merge << QStringList{QString(), QStringLiteral("Ana"), QStringLiteral("Bogdan"),
                                                                       QStringLiteral("O'Neil"), edited};
            QTest::addRow("delete%s", then) << 2 << merge << QStringList{QString(), QStringLiteral("Bogdan"), QStringLiteral("O'Neil")};
        }
    }

    void snapshotKeepsItsValuesWhileTheDataSetChanges()
    {
        QFETCH(int, change);
        QFETCH(bool, merge);
        QFETCH(QStringList, liveNames);
        // Puts every field of every record into text, so a change to any value or to the order
        // shows up.
        const auto rows = [](TClientDataSet &ds) {
            QStringList out;
            for (int r = 0; r < ds.RecordCount(); ++r) {
                QStringList cells;
                for (int c = 0; c < ds.FieldCount(); ++c)
                    cells << ds.RecordValue(r, c).toString();
                out << cells.join(u'|');
            }
            return out;
        };
        TClientDataSet ds;
        fillContacts(ds);
        ds.SetIndexFieldNames(QStringLiteral("Name"));   // the snapshot takes the order shown
        // The caller owns the snapshot. It is taken before any change and must stay as it was
        // through all that follows.
        const std::unique_ptr<TClientDataSet> snapshot = ds.Snapshot();
        const QStringList before = rows(*snapshot);
        QCOMPARE(ids(*snapshot), (QList<int>{16, 10, 14, 12}));
        QCOMPARE(before, rows(ds));

        const QString edited = QStringLiteral("Ștefan & <ţ> \"x\", 日本 😀");
        TField *name = ds.FieldByName(QStringLiteral("Name"));
        // The records are ordered by name, so Ana's is found by its key rather than by position.
        QVERIFY(ds.Locate(QStringLiteral("IdContact"), {10}));
        if (change == 0) {
            ds.Edit();
            name->SetValue(edited);
            ds.FieldByName(QStringLiteral("Suma"))->SetText(QStringLiteral("99.99"));
            ds.Post();
        } else if (change == 1) {
            ds.Append();
            ds.FieldByName(QStringLiteral("IdContact"))->SetValue(18);
            name->SetValue(edited);
            ds.Post();
        } else {
            ds.Delete();
        }
        if (merge)
            ds.MergeChangeLog();

        // Compared after the merge, because that is when the stored values themselves, and not
        // just the log, are changed.
        QCOMPARE(rows(*snapshot), before);
        QStringList shown;
        for (int r = 0; r < ds.RecordCount(); ++r)
            shown << ds.RecordValue(r, name->Index()).toString();
        // Both lists are sorted, since only the names matter here and not the place the edited one
        // took in the index order.
        shown.sort();
        liveNames.sort();
        QCOMPARE(shown, liveNames);
        ds.Close();
        // The shared values must outlive the closing of the data set they came from.
        QCOMPARE(rows(*snapshot), before);
    }

    void lookupAndCalculatedFields()
    {
        // Declared before ds, which keeps a pointer to it for the lookup, so it is destroyed after
        // ds.
        TClientDataSet states;
        states.AddField(QStringLiteral("State"), FieldType::Integer);
        states.AddField(QStringLiteral("StateName"), FieldType::Text, 100);
        states.CreateDataSet();
        for (auto [id, name] : {std::pair{0, "Draft"}, {1, "Validat"}, {-1, "Anulat"}}) {
            states.Append();
            states.FieldByName(QStringLiteral("State"))->SetValue(id);
            states.FieldByName(QStringLiteral("StateName"))->SetValue(QString::fromLatin1(name));
            states.Post();
        }
        TClientDataSet ds;
        ds.AddField(QStringLiteral("State"), FieldType::Integer);
        ds.AddField(QStringLiteral("Suma"), FieldType::Decimal);
        // The value of State in ds is looked for in the State field of the list, and StateName of
        // the record found is shown.
        ds.AddLookupField(QStringLiteral("StateLk"), FieldType::Text, 100, QStringLiteral("State"), &states,
                          QStringLiteral("State"), QStringLiteral("StateName"));
        ds.AddCalculatedField(QStringLiteral("Dublu"), FieldType::Decimal, 0, [](const TRecordRef &r) {
            const QVariant v = r.value(QStringLiteral("Suma"));
            // A null amount gives a null double instead of zero. The sum keeps the scale of its
            // parts: 2.5 + 2.5 is "5.0".
            return v.isNull() ? QVariant() : QVariant::fromValue(v.value<Decimal>() + v.value<Decimal>());
        });
        ds.CreateDataSet();
        ds.Append();
        ds.FieldByName(QStringLiteral("State"))->SetValue(1);
        ds.FieldByName(QStringLiteral("Suma"))->SetText(QStringLiteral("2.5"));
        // seen while editing, before the post
        QCOMPARE(ds.FieldByName(QStringLiteral("StateLk"))->AsString(), QStringLiteral("Validat"));
        QCOMPARE(ds.FieldByName(QStringLiteral("Dublu"))->AsDecimal().toString(), QStringLiteral("5.0"));
        ds.Post();
        QVERIFY(ds.FieldByName(QStringLiteral("StateLk"))->ReadOnly());
        // the lookup follows a change of its list
        states.SetRecNo(2);
        states.Edit();
        states.FieldByName(QStringLiteral("StateName"))->SetValue(QStringLiteral("Validata"));
        states.Post();
        // Nothing in ds was touched, so the name is looked up when it is read and not kept from
        // the post.
        QCOMPARE(ds.FieldByName(QStringLiteral("StateLk"))->AsString(), QStringLiteral("Validata"));
        ds.Edit();
        ds.FieldByName(QStringLiteral("State"))->SetValue(7);
        // No record of the list has the key 7, and this gives a null rather than an error.
        QVERIFY(ds.FieldByName(QStringLiteral("StateLk"))->IsNull());
    }

    void displayTexts_data()
    {
        QTest::addColumn<QString>("format");
        // The numbers are kept as text and parsed into decimals, so no rounding of a double can
        // blur the expected digits.
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("amount") << DisplayFormat::Amount << "1234567.5" << "1 234 567.50";
        // Rounded to two decimals, with the minus in front of the grouped digits.
        QTest::newRow("negative amount") << DisplayFormat::Amount << "-1234.567" << "-1 234.57";
        QTest::newRow("small amount") << DisplayFormat::Amount << "0.004" << "0.00";
        QTest::newRow("whole number") << DisplayFormat::WholeNumber << "9876543210" << "9 876 543 210";
        // A half is rounded away from zero; rounding to the even neighbour would give -2.
        QTest::newRow("rounded half away") << DisplayFormat::WholeNumber << "-2.5" << "-3";
        QTest::newRow("four decimals") << "###,###,###,##0.0000" << "1.23456" << "1.2346";
        // A # after the point shows a digit only if it is needed, so the last zero of 12.10 is
        // dropped, where a 0 in the format would keep it.
        QTest::newRow("optional decimals") << "#,##0.##" << "12.10" << "12.1";
        QTest::newRow("no format") << "" << "12.10" << "12.10";
    }

    void displayTexts()
    {
        QFETCH(QString, format);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        // The result of parse is dereferenced at once, so each value in the table has to be a
        // readable decimal.
        QCOMPARE(DisplayFormat::formatNumber(format, *Decimal::parse(QStringView(value))), expected);
    }
};

QTEST_GUILESS_MAIN(tst_ClientDataSet)
#include "tst_ClientDataSet.moc"
