/*
 * Checks how a list of filter conditions and sort fields turns into SQL text, bound values, server
 * parameters, saved files and finally rows in a dataset. Most tests fill a filter from one shared
 * field table, add conditions by field index and compare the generated text and values exactly,
 * spaces included. The last test sends the same path through query, provider and client dataset to
 * a real database. Tests that use this chain connect it before running the filter, and declare the
 * objects in that order so each outlives those pointing at it.
 */
#include "Abort.h"
#include "ClientDataSet.h"
#include "Connection.h"
#include "DataSetProvider.h"
#include "FilterClientDataset.h"
#include "QirException.h"
#include "Query.h"
#include "ScriptedMessages.h"
#include "TestDatabase.h"

#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {
// AddCondition takes a position in FilterFields, so the order here is part of the tests: 0 Nume, 1
// Id, 2 Data, 3 Suma, 4 Are linii, 5 Linii. Inserting an entry anywhere but at the end changes
// what the numbers below mean.
void addFields(TFilterClientDataset &f)
{
    f.FilterFields = {
        {QStringLiteral("Nume"), QStringLiteral("p.Nume"), FieldType::Text},
        {QStringLiteral("Id"), QStringLiteral("p.Id"), FieldType::Integer},
        {QStringLiteral("Data"), QStringLiteral("p.Data"), FieldType::Date},
        {QStringLiteral("Suma"), QStringLiteral("p.Suma"), FieldType::Decimal},
        {QStringLiteral("Are linii"), QStringLiteral("exists (select 1 from Linie l where l.Id = p.Id)"), FieldType::Integer,
         nullptr, {}, {}, true},
        {QStringLiteral("Linii"), QStringLiteral("(select count(*) from Linie l where l.Id = p.Id) ##"), FieldType::Integer},
    };
    // AddOrder indexes this separate list, so Data is 1 here although it is 2 among the filter
    // fields.
    f.OrderFields = {{QStringLiteral("Nume"), QStringLiteral("p.Nume")}, {QStringLiteral("Data"), QStringLiteral("p.Data")}};
}
} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot it is named after. The tests build their own filter objects, so they do not depend on
// running order.
class tst_FilterClientDataset : public QObject
{
    Q_OBJECT

private slots:
    void composeSQL_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QString>("order");
        QTest::addColumn<bool>("noOrderBy");
        QTest::addColumn<QString>("expected");
        // The condition goes in front of the marker, which stays in the text. As the marker starts
        // an SQL line comment, anything inserted after it on that line would be ignored.
        QTest::newRow("marker inside a where")
            << "select * from P where A = 1 --FILTRU--\norder by X" << " B = :Filtru_1" << "" << false
            << "select * from P where A = 1  AND  B = :Filtru_1 --FILTRU--\norder by X";
        // Without a where the condition brings its own WHERE, and it has to land before group by
        // to be valid SQL.
        QTest::newRow("group by without where")
            << "select A, count(*) from P group by A" << " A > :Filtru_1" << "" << false
            << "select A, count(*) from P WHERE  A > :Filtru_1  group by A";
        // The only where belongs to the subquery in order by, after the point of insertion. A
        // plain search for the word would wrongly choose AND; the outer select still needs WHERE.
        QTest::newRow("the only where after the insertion point")
            << "select * from P\norder by (select max(x) from Q where y = 1)" << "B = 2" << "" << false
            << "select * from P WHERE B = 2 \norder by (select max(x) from Q where y = 1)";
        QTest::newRow("no clause, no where") << "select * from P" << "  B = 2" << "ORDER BY p.Nume" << false
                                             << "select * from P WHERE B = 2 ORDER BY p.Nume";
        QTest::newRow("NoOrderBy puts it at the end") << "select * from P where A = 1 order by X" << "B = 2" << ""
                                                      << true << "select * from P where A = 1 order by X AND B = 2";
        QTest::newRow("no condition") << "select * from P order by X" << "" << "ORDER BY Y desc " << false
                                      << "select * from P order by X ORDER BY Y desc ";
    }

    void composeSQL()
    {
        QFETCH(QString, base);
        QFETCH(QString, condition);
        QFETCH(QString, order);
        QFETCH(bool, noOrderBy);
        QFETCH(QString, expected);
        // The comparison is on text alone and no server parses the result, so a changed space
        // fails a row just as a changed keyword does.
        QCOMPARE(TFilterClientDataset::ComposeSQL(base, condition, order, noOrderBy), expected);
    }

    void conditionsAreBoundNeverPasted()
    {
        TFilterClientDataset f;
        addFields(f);
        f.AddCondition(0, QStringLiteral(" like "), QStringLiteral("abc'; drop table P; --"));
        f.AddCondition(2, QStringLiteral(" >= "), QDate(2024, 1, 31));
        // This field's expression is a complete condition, so neither the operator nor a value
        // appears in the SQL.
        f.AddCondition(4, QStringLiteral(" = "), {});
        f.AddCondition(5, QStringLiteral(" > "), 2);
        f.AddCondition(3, QStringLiteral(" is null "), {});
        QVariantList values;
        // Placeholders are numbered by bound value, not by condition: five conditions give only
        // Filtru_1 to Filtru_3, because the exists test and "is null" bind nothing. The ## of
        // field 5 is dropped but the space before it stays, hence the double space before the
        // operator.
        QCOMPARE(f.ConditionText(&values),
                 QStringLiteral(" UPPER(p.Nume)  like :Filtru_1 AND p.Data >= :Filtru_2 AND exists (select 1 from Linie "
                                "l where l.Id = p.Id) AND (select count(*) from Linie l where l.Id = p.Id)  > :Filtru_3 AND "
                                "p.Suma is null "));
        // A "like" value is upper-cased to match UPPER(p.Nume) and gets a trailing %, which makes
        // it a prefix search. The order of the values must follow the placeholder numbers.
        QCOMPARE(values, (QVariantList{QStringLiteral("ABC'; DROP TABLE P; --%"), QDate(2024, 1, 31), 2LL}));
        // handed to a server procedure as one text, the values are quoted literals
        QCOMPARE(f.LiteralConditionText(),
                 QStringLiteral(" UPPER(p.Nume)  like 'ABC''; DROP TABLE P; --%' AND p.Data >= '20240131' AND exists "
                                "(select 1 from Linie l where l.Id = p.Id) AND (select count(*) from Linie l where l.Id = "
                                "p.Id)  > 2 AND p.Suma is null "));
        // The display text keeps the case as typed and has no %, so it is made from the input and
        // not from the bound value.
        QCOMPARE(f.Conditions()[0].Display, QStringLiteral("Nume starts with abc'; drop table P; --"));
        QCOMPARE(f.Conditions()[2].Display, QStringLiteral("Are linii"));
    }

    void wrongOperatorsAreRefused()
    {
        TFilterClientDataset f;
        addFields(f);
        // Field 1 is an Integer without a lookup list, so "like" is refused. QFAIL records the
        // failure and returns from the test if no exception comes.
        for (auto [field, message] : {std::pair{1, "You must use string fields for this operand!"}}) {
            try {
                f.AddCondition(field, QStringLiteral(" like "), 5);
                QFAIL("accepted");
            } catch (const EQirException &e) {
                QCOMPARE(e.message(), QString::fromLatin1(message));
            }
        }
        TClientDataSet list;
        // Attaching a lookup dataset to the same field changes which rule refuses "like", and with
        // it the message.
        f.FilterFields[1].LookupDataSet = &list;
        try {
            f.AddCondition(1, QStringLiteral(" like "), 5);
            QFAIL("accepted");
        } catch (const EQirException &e) {
            QCOMPARE(e.message(), QStringLiteral("You can not use string fields for this operand!"));
        }
        f.AddCondition(1, QStringLiteral(" = "), QVariant()); // no list entry chosen: nothing
        QVERIFY_THROWS_EXCEPTION(EQirException, f.AddCondition(3, QStringLiteral(" = "), QStringLiteral("doi")));
        // One check covers all the calls above: neither a refused condition nor an ignored empty
        // one may leave an entry behind.
        QVERIFY(f.Conditions().isEmpty());
    }

    void useParamHandsTheTextsToParameters()
    {
        // The connection stays unopened, since RebuildCommandText only has to fill parameters and
        // not fetch rows.
        Connection never; // nothing is read here
        Query q(never, QStringLiteral("select * from dbo.Raport(:Filter, :Order)"));
        TDataSetProvider prov;
        prov.SetDataSet(&q);
        TClientDataSet ds;
        ds.SetProvider(&prov);
        TFilterClientDataset f;
        addFields(f);
        f.SetClientDataSet(&ds);
        f.UseParam = true;
        f.AddCondition(1, QStringLiteral(" = "), 5);
        f.AddOrder(0);
        f.RebuildCommandText();
        // In this mode the condition and order texts travel as parameter values, so the dataset's
        // own command text stays empty. The 5 is written into the text as a literal, because a
        // placeholder inside a parameter value would not be bound.
        QCOMPARE(ds.CommandText(), QString());
        QCOMPARE(ds.Params().ParamByName(QStringLiteral("Filter")).Value.toString(), QStringLiteral("p.Id = 5"));
        QCOMPARE(ds.Params().ParamByName(QStringLiteral("Order")).Value.toString(), QStringLiteral("ORDER BY p.Nume"));
    }

    void orderText()
    {
        TFilterClientDataset f;
        addFields(f);
        f.AddOrder(0);
        f.AddOrder(1);
        f.ToggleOrderDirection(1);
        QCOMPARE(f.OrderLineText(1), QStringLiteral("Data (desc)"));
        QCOMPARE(f.OrderText(), QStringLiteral("ORDER BY p.Nume , p.Data desc "));
    }

    void savedFiltersRoundTrip()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("f.flt"));
        TFilterClientDataset f;
        addFields(f);
        f.AddCondition(0, QStringLiteral(" = "), QStringLiteral("O'Neil"));
        f.AddCondition(2, QStringLiteral(" < "), QDate(2024, 1, 31));
        f.AddCondition(3, QStringLiteral(" is null "), {});
        // Holds what could break the file format: a closing tag, a line end, both kinds of quotes,
        // an ampersand and non-Latin letters. It is passed as value and as display text, so both
        // are escaped.
        const QString hostile = QStringLiteral("a</Value>\r\n\"b\" 'c' & <d> ș 日本");
        f.AddCondition(0, QStringLiteral(" <> "), hostile, hostile);
        f.SaveToFile(path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        // Four conditions give four pieces, so no line end follows the last one. Written raw, the
        // line end in the hostile text would appear twice and make six.
        QCOMPARE(text.split(QStringLiteral("\r\n")).size(), 4); // one line per condition, line ends in values escaped
        // Dates are stored as a day number counted from 30 December 1899, so 31 January 2024 is
        // 45322. The display text keeps the readable form.
        QCOMPARE(text.split(QStringLiteral("\r\n"))[1],
                 QStringLiteral("<Display>Data < 31/01/2024</Display><FieldDisplayName>Data</FieldDisplayName>"
                                "<Operand> < </Operand><Value>45322.0</Value>"));

        TFilterClientDataset g;
        addFields(g);
        g.AddCondition(1, QStringLiteral(" = "), 7); // existing conditions stay
        g.LoadFromFile(path);
        // One existing condition plus four loaded ones, with the existing one first. Only four
        // values are bound below because "is null" has none.
        QCOMPARE(g.Conditions().size(), 5);
        QVariantList values;
        g.ConditionText(&values);
        QCOMPARE(values, (QVariantList{7LL, QStringLiteral("O'NEIL"), QDate(2024, 1, 31), hostile.toUpper()}));
        QCOMPARE(g.Conditions()[2].Display, QStringLiteral("Data < 31/01/2024"));
        QCOMPARE(g.Conditions()[4].Display, hostile);
    }

    void malformedFilesChangeNothing_data()
    {
        QTest::addColumn<QString>("content");
        QTest::newRow("missing part") << "<Display>x</Display><FieldDisplayName>Id</FieldDisplayName><Operand> = </Operand>";
        // The operator is placed in the SQL as text and cannot be bound, so only known operators
        // may be read from a file.
        QTest::newRow("unknown operator")
            << "<Display></Display><FieldDisplayName>Id</FieldDisplayName><Operand> ; drop </Operand><Value>1</Value>";
        // The value starts with a valid number, so the whole text has to be parsed and not just
        // its leading digits.
        QTest::newRow("not a number")
            << "<Display></Display><FieldDisplayName>Id</FieldDisplayName><Operand> = </Operand><Value>1 or 1=1</Value>";
        QTest::newRow("not a day number")
            << "<Display></Display><FieldDisplayName>Data</FieldDisplayName><Operand> = </Operand><Value>ieri</Value>";
        QTest::newRow("not a filter") << "\x89PNG\r\n";
        QTest::newRow("day number nan")
            << "<Display></Display><FieldDisplayName>Data</FieldDisplayName><Operand> = </Operand><Value>nan</Value>";
        // Parses as a finite double but lies far outside the range of an integer day count, so the
        // range must be checked before converting.
        QTest::newRow("day number past year 9999")
            << "<Display></Display><FieldDisplayName>Data</FieldDisplayName><Operand> = </Operand><Value>1e300</Value>";
    }

    void malformedFilesChangeNothing()
    {
        QFETCH(QString, content);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rau.flt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write((QStringLiteral("<Display>Nume = A</Display><FieldDisplayName>Nume</FieldDisplayName>"
                                   "<Operand> = </Operand><Value>A</Value>\r\n") + content).toUtf8());
        // Closing flushes the buffered text, which must be on disk before LoadFromFile opens the
        // same path.
        file.close();
        TFilterClientDataset f;
        addFields(f);
        f.AddCondition(1, QStringLiteral(" = "), 3);
        try {
            f.LoadFromFile(path);
            QFAIL("a malformed file was loaded");
        } catch (const EQirException &e) {
            QCOMPARE(e.message(), QStringLiteral("Fisierul \"%1\" nu este un filtru valid (linia 2). Filtrul nu a fost "
                                                 "schimbat.").arg(path));
        }
        // Only the condition on Id from before the load remains; the valid first line was not
        // added.
        QCOMPARE(f.Conditions().size(), 1);
    }

    void aSavedFieldThatNoLongerExistsIsLeftOut()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("vechi.flt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Cod is not in the field table, so its line is skipped without an error, unlike a
        // malformed line. The second line has an empty display text, which is rebuilt as "Id = 5"
        // on loading.
        file.write("<Display>Cod = 5</Display><FieldDisplayName>Cod</FieldDisplayName><Operand> = </Operand><Value>5</Value>\r\n"
                   "<Display></Display><FieldDisplayName>Id</FieldDisplayName><Operand> = </Operand><Value>5</Value>");
        file.close();
        TFilterClientDataset f;
        addFields(f);
        f.LoadFromFile(path);
        QCOMPARE(f.Conditions().size(), 1);
        QCOMPARE(f.Conditions()[0].Display, QStringLiteral("Id = 5"));
    }

    void filtersRowsOnTheServer()
    {
        TestDatabase db;
        Connection con;
        con.open(db.connectionString());
        // The Linie rows give P.Id 1 a count of two, 2 none and 3 one. The results expected below
        // depend on these counts and on the dates.
        db.ownerExecute(QStringLiteral("create table P (Id integer, Nume varchar(40), Data date, Suma numeric(10,2));"
                                   "create table Linie (Id integer);"
                                   "insert into P values (1, 'Abc', '2024-01-01', 1), (2, 'abd', '2024-02-01', null),"
                                   " (3, 'x''; delete from P; --', '2024-03-01', 3); insert into Linie values (1), (1), (3)"));
        Query q(con, QStringLiteral("select p.* from P p where p.Id > 0"));
        TDataSetProvider prov;
        prov.SetDataSet(&q);
        TClientDataSet ds;
        ds.SetProvider(&prov);
        TFilterClientDataset f(nullptr, QStringLiteral("Filter"));
        addFields(f);
        f.SetClientDataSet(&ds);
        f.Active = true;

        // no condition: asked first; No reads nothing
        {
            // Answers the question with No and records its text, so no message box is needed. The
            // block limits the scripted answer to this one call.
            ScriptedMessages answers({MrResult::No});
            QVERIFY_THROWS_EXCEPTION(EAbort, f.Execute(true));
            QCOMPARE(answers.messages(), QStringList{"Nu ati introdus nici o filtrare!\rDoriti sa continuati"});
            QVERIFY(!ds.Active());
        }
        // Sorts the ids because SQL promises no row order without order by; the checks are about
        // which rows arrive. Reading moves the dataset's cursor to the end.
        auto ids = [&] {
            QList<int> out;
            for (ds.First(); !ds.Eof(); ds.Next())
                out << ds.FieldByName(QStringLiteral("Id"))->AsInteger();
            std::sort(out.begin(), out.end());
            return out;
        };
        // Bound as AB% against the upper-cased column, this finds both Abc and abd despite their
        // different case.
        f.AddCondition(0, QStringLiteral(" like "), QStringLiteral("ab"));
        f.Execute(true);
        QCOMPARE(ids(), (QList<int>{1, 2}));
        f.ClearConditions();
        // Row 3 holds this text with lower-case letters while the bound value is upper-cased, so
        // the empty result relies on a case-sensitive comparison.
        f.AddCondition(0, QStringLiteral(" = "), QStringLiteral("x'; delete from p; --"));
        f.Execute(true);
        QCOMPARE(ids(), QList<int>{});     // compared as a value: upper-cased, no match, nothing deleted
        f.ClearConditions();
        // At least one line leaves ids 1 and 3, and a date after 15 January leaves 2 and 3; joined
        // by AND, only 3 remains.
        f.AddCondition(5, QStringLiteral(" >= "), 1);
        f.AddCondition(2, QStringLiteral(" > "), QDate(2024, 1, 15));
        f.AddOrder(1, true);
        f.Execute(true);
        QCOMPARE(ids(), QList<int>{3});
        QCOMPARE(f.GetFilterDescription(), QStringLiteral("Linii >= 1\nData > 15/01/2024"));

        // The conditions stay in the list while this is set; only the result and the description
        // change. Clearing it later brings the single row back without adding them again.
        f.SetNoRecords(true);
        f.Execute(false);
        QCOMPARE(ds.RecordCount(), 0);
        QCOMPARE(f.GetFilterDescription(), QStringLiteral("Fara inregistrari"));

        // a cancelled dialog leaves everything as it was
        f.SetNoRecords(false);
        f.Execute(false);
        const QString command = ds.CommandText();
        // The handler is set on the class, not on one filter, so the previous one is kept and put
        // back. Returning false stands for a cancelled dialog, which Execute reports with EAbort.
        const auto old = TFilterClientDataset::SetDialogHandler([](TFilterClientDataset &) { return false; });
        QVERIFY_THROWS_EXCEPTION(EAbort, f.Execute(true));
        TFilterClientDataset::SetDialogHandler(old);
        QCOMPARE(ds.CommandText(), command);
        QCOMPARE(ds.RecordCount(), 1);

        // Counts the table itself and not the filtered dataset: three rows mean that the delete
        // text used as a value was never run.
        Query check(con, QStringLiteral("select count(*) from P"));
        check.open();
        QCOMPARE(check.value(0).toInt(), 3);
    }
};

// Starts the tests with a QCoreApplication and no GUI, which is why questions and the dialog are
// answered by script. The moc include after it is needed because the Q_OBJECT class is defined in
// a source file.
QTEST_GUILESS_MAIN(tst_FilterClientDataset)
#include "tst_FilterClientDataset.moc"
