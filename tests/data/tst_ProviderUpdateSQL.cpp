/*
 * Drives edits made in a client data set through hand-written SQL into a PostgreSQL test database
 * and checks what arrives there. Edits stay in the data set's change log until ApplyUpdates or
 * ApplyDelta passes them to the provider, which offers each record to the SQL updater. The updater
 * picks the statement list for the kind of change, fills the parameters from the record and runs
 * the statements in order. One database and one connection serve the whole run, while init()
 * rebuilds Partener and Jurnal before each test function and data row, so a test can count on two
 * partners and an empty journal.
 */
#include "ClientDataSet.h"
#include "Connection.h"
#include "DataMessages.h"
#include "DataSetProvider.h"
#include "DbError.h"
#include "ProviderUpdateSQL.h"
#include "QirClientDataSet.h"
#include "QirException.h"
#include "Query.h"
#include "TestDatabase.h"

#include <QtTest>
#include <memory>

// The statements below write what they were given into Jurnal, so a test reads back what each
// parameter received.
class tst_ProviderUpdateSQL : public QObject
{
    Q_OBJECT
    std::unique_ptr<TestDatabase> m_db;
    // Declared after m_db, so it is destroyed first, while the database object still exists.
    Connection m_con;

    // Reads Jurnal in the order its rows were inserted, which the serial Id preserves. A null Text
    // comes back as the word <null>, so it can't be mistaken for an empty string, and an empty
    // table gives an empty list.
    QStringList journal()
    {
        Query q(m_con, QStringLiteral("select coalesce(Text, '<null>') from Jurnal order by Id"));
        q.open();
        QStringList out;
        for (; !q.eof(); q.next())
            out << q.value(0).toString();
        return out;
    }

    // Wires query, provider, client data set and updater together by hand. The hook captures this,
    // so a Fixture must stay where it was constructed; a copy's hook would still drive the updater
    // of the first object.
    struct Fixture
    {
        Query q;
        TDataSetProvider p;
        TClientDataSet ds;
        TProviderUpdateSQL u;
        explicit Fixture(Connection &con) : q(con, QStringLiteral("select Id, Nume, Visibil from Partener order by Id"))
        {
            p.SetDataSet(&q);
            u.SetProvider(&p);
            // Setting applied tells the provider that the record is dealt with, so it does not
            // build an update of its own. When Apply throws, the flag is not reached and the error
            // travels on to the provider.
            p.BeforeUpdateRecord = [this](TDataSetProvider &, TUpdateRecord &r, TUpdateKind k, bool &applied) {
                // The record has to be set before Apply, because the parameter values are looked
                // up in it.
                u.SetDeltaDataSet(&r);
                u.Apply(k);
                applied = true;
            };
            ds.SetProvider(&p);
            // Leaves the cursor on the first row, Id 1. Tests that call Edit or Delete without
            // moving first rely on this to change Alfa.
            ds.Open();
        }
    };

private slots:
    void initTestCase()
    {
        m_db = std::make_unique<TestDatabase>();
        m_con.open(m_db->connectionString());
    }
    void init()
    {
        // Dropping the tables also removes what a test added to Partener, such as a check
        // constraint or an extra column. "if exists" covers the first run, when neither table is
        // there yet.
        m_db->ownerExecute(QStringLiteral(
            "drop table if exists Partener; drop table if exists Jurnal;"
            "create table Partener (Id integer primary key, Nume varchar(40), Visibil integer);"
            "create table Jurnal (Id serial primary key, Text varchar(200));"
            "insert into Partener values (1, 'Alfa', 1), (2, 'Beta', 0)"));
    }
    void cleanupTestCase()
    {
        m_con.close();
        m_db.reset();
    }

    // A separator at the end of a line closes the statement and is cut off together with that
    // line's break; other lines keep their text plus CR LF. So "delete A!" gives "delete A", while
    // a last line "delete B" gives "delete B\r\n".
    void statementLists_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QStringList>("statements");
        QTest::newRow("two statements") << QStringList{"update A", "set x = 1", "!", "delete B"} << "!"
                                        << QStringList{"update A\r\nset x = 1\r\n", "delete B\r\n"};
        // The empty statement before a leading separator is kept, so the statements after it keep
        // their index.
        QTest::newRow("separator first") << QStringList{"!", "delete B"} << "!" << QStringList{"", "delete B\r\n"};
        QTest::newRow("separator then empty line") << QStringList{"delete B", "!", ""} << "!"
                                                   << QStringList{"delete B\r\n", "\r\n"};
        QTest::newRow("line ending in separator") << QStringList{"delete A!", "delete B"} << "!"
                                                  << QStringList{"delete A", "delete B\r\n"};
        // With # as separator the ! inside the literal is plain text. The final "delete B#" closes
        // its statement and opens another, which stays empty.
        QTest::newRow("other separator") << QStringList{"select '!'", "#", "delete B#"} << "#"
                                         << QStringList{"select '!'\r\n", "delete B", ""};
        // Even no lines at all give one empty statement, not an empty list.
        QTest::newRow("empty list") << QStringList{} << "!" << QStringList{""};
    }

    void statementLists()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, separator);
        QFETCH(QStringList, statements);
        QCOMPARE(TProviderUpdateSQL::SplitStatements(lines, separator), statements);
    }

    // A plain parameter takes the field's current value, and the OLD_ prefix takes the value from
    // before the edit. Prefix and field name match in any case: OLD_Nume, old_Id and OLD_ID all
    // resolve.
    void statementsRunInOrderWithNewAndOldValues()
    {
        Fixture f(m_con);
        f.u.ModifySQL = {"insert into Jurnal (Text) values ('nou ' || coalesce(:Nume, '<null>'))", "!",
                         "insert into Jurnal (Text) values ('vechi ' || :OLD_Nume || ' ' || :old_Id)", "!",
                         "update Partener set Nume = :Nume, Visibil = :Visibil where Id = :OLD_ID"};
        QList<int> indexes;
        // Called before each statement with its index in the list, counted from zero. The last
        // argument is left alone here, which lets the statement run.
        f.u.OnExecuteCondition = [&](TProviderUpdateSQL &, TUpdateKind k, int i, bool &) {
            QCOMPARE(k, ukModify);
            indexes << i;
        };
        f.ds.Edit();
        f.ds.FieldByName(QStringLiteral("Visibil"))->SetValue(5); // Nume not changed
        // Moving off the row posts the open edit, so the first change needs no Post.
        f.ds.Next();
        f.ds.Edit();
        f.ds.FieldByName(QStringLiteral("Nume"))->Clear();
        f.ds.Post();
        QCOMPARE(f.ds.ApplyUpdates(0), 0);
        QCOMPARE(indexes, (QList<int>{0, 1, 2, 0, 1, 2}));
        // The first record changed only Visibil, so :Nume falls back to the stored name and gives
        // "nou Alfa", not null. In the second, the cleared name arrives as null while OLD_Nume
        // still holds Beta.
        QCOMPARE(journal(), (QStringList{"nou Alfa", "vechi Alfa 1", "nou <null>", "vechi Beta 2"}));
        Query q(m_con, QStringLiteral("select Id || ':' || coalesce(Nume, '-') || ':' || Visibil from Partener order by Id"));
        q.open();
        QCOMPARE(q.value(0).toString(), QStringLiteral("1:Alfa:5"));
        q.next();
        QCOMPARE(q.value(0).toString(), QStringLiteral("2:-:0"));
        QCOMPARE(f.ds.ChangeCount(), 0);
    }

    // Covers an insert and a delete saved in one call. An inserted record has no earlier values,
    // so its OLD_ parameters are null and the journal gets "vechi <null>". The name containing
    // quotes and SQL travels as a parameter value and is stored as plain text.
    void insertAndDeleteUseTheirOwnLists()
    {
        Fixture f(m_con);
        f.u.InsertSQL = {"insert into Partener (Id, Nume, Visibil) values (:Id, :Nume, :Visibil)", "!",
                         "insert into Jurnal (Text) values ('vechi ' || coalesce(:OLD_Nume, '<null>'))"};
        f.u.DeleteSQL = {"delete from Partener where Id = :OLD_Id"};
        // an empty modify list is never needed here
        f.ds.Append();
        f.ds.FieldByName(QStringLiteral("Id"))->SetValue(3);
        f.ds.FieldByName(QStringLiteral("Nume"))->SetValue(QStringLiteral("O'Neil; drop table Partener; --"));
        f.ds.Post();
        // Back to Alfa, since after Append the cursor is on the new row 3. The log now holds one
        // insert and one delete.
        f.ds.First();
        f.ds.Delete();
        QStringList started;
        // Fires once for a record, not once for a statement: the insert list has two statements
        // but is noted once.
        f.u.OnInsert = [&](TProviderUpdateSQL &) { started << "insert"; };
        f.u.OnDelete = [&](TProviderUpdateSQL &) { started << "delete"; };
        QCOMPARE(f.ds.ApplyUpdates(0), 0);
        QCOMPARE(started, (QStringList{"insert", "delete"}));
        QCOMPARE(journal(), QStringList{"vechi <null>"});
        Query q(m_con, QStringLiteral("select string_agg(Nume, ',' order by Id) from Partener"));
        q.open();
        QCOMPARE(q.value(0).toString(), QStringLiteral("Beta,O'Neil; drop table Partener; --"));
    }

    // Visible matches no field, as the column is called Visibil. With no handler the message is
    // reported, null is bound and the statement still runs; a handler that sets Assigned supplies
    // the value and no message appears.
    void aParameterWithoutFieldIsReportedOrFilled()
    {
        Fixture f(m_con);
        f.u.ModifySQL = {"insert into Jurnal (Text) values (coalesce(:Visible::text, '<null>'))"};
        QStringList messages;
        // The former handler is kept and put back at the end, because this lambda refers to a
        // local list that is gone once the test returns.
        const DataMessageHandler old = SetDataMessageHandler([&](const QString &m) { messages << m; });
        f.ds.Edit();
        f.ds.FieldByName(QStringLiteral("Nume"))->SetValue(QStringLiteral("X"));
        // There is no Post before this; the save takes in the edit that is still open.
        f.ds.ApplyUpdates(0);
        QCOMPARE(messages, QStringList{"Parameter \"Visible\" does not exists"});

        f.u.OnFindParam = [](TProviderUpdateSQL &, TUpdateKind k, TUpdateParam &p) {
            QCOMPARE(k, ukModify);
            // Name comes without the colon and in the spelling of the SQL, so "Visible" turns into
            // VISIBLE.
            p.Value = p.Name.toUpper();
            p.Assigned = true;
        };
        f.ds.Edit();
        f.ds.FieldByName(QStringLiteral("Nume"))->SetValue(QStringLiteral("Y"));
        f.ds.ApplyUpdates(0);
        SetDataMessageHandler(old);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(journal(), (QStringList{"<null>", "VISIBLE"}));
    }

    void skippedStatementsAndRowsNotFound()
    {
        Fixture f(m_con);
        f.u.ModifySQL = {"update Partener set Nume = :Nume where Id = -1", "!",
                         "insert into Jurnal (Text) values (:Nume)"};
        // Accepts index 0 and refuses index 1, so the update runs and the insert into Jurnal does
        // not.
        f.u.OnExecuteCondition = [](TProviderUpdateSQL &, TUpdateKind, int i, bool &accept) { accept = i != 1; };
        f.ds.Edit();
        f.ds.FieldByName(QStringLiteral("Nume"))->SetValue(QStringLiteral("Z"));
        QCOMPARE(f.ds.ApplyUpdates(0), 0); // an update matching no row is no error
        QCOMPARE(journal(), QStringList{});
    }

    // The middle statement gives row 1 the key of row 2 and so breaks the primary key. With no
    // update-error handler set, the DbError reaches the caller of both ApplyDelta and
    // ApplyUpdates.
    void aFailingStatementStopsTheList()
    {
        Fixture f(m_con);
        f.u.ModifySQL = {"insert into Jurnal (Text) values ('inainte')", "!", "update Partener set Id = 2 where Id = 1",
                         "!", "insert into Jurnal (Text) values ('dupa')"};
        f.ds.Edit();
        f.ds.FieldByName(QStringLiteral("Nume"))->SetValue(QStringLiteral("Z"));
        QVERIFY_THROWS_EXCEPTION(DbError, f.ds.ApplyDelta(0));
        QCOMPARE(journal(), QStringList{"inainte"}); // no transaction: the statements after it never ran
        // The change is still pending after the failed ApplyDelta, so the same record can be sent
        // again; only the journal has to be emptied.
        m_con.execute(QStringLiteral("delete from Jurnal"));
        QVERIFY_THROWS_EXCEPTION(DbError, f.ds.ApplyUpdates(0));
        QCOMPARE(journal(), QStringList{}); // in its own transaction nothing of the record stays
        QCOMPARE(f.ds.ChangeCount(), 1); // still there to correct and save again
    }

    // A change whose list holds no statement would "save" and come back on the next read.
    void aKindWithoutStatementsIsAnError_data()
    {
        QTest::addColumn<QStringList>("deleteSQL");
        QTest::newRow("no list") << QStringList{};
        // Splits into an empty statement and two holding nothing but spaces and line breaks, which
        // count as no statement at all.
        QTest::newRow("separators only") << QStringList{"!", "  ", "!", ""};
    }
    void aKindWithoutStatementsIsAnError()
    {
        QFETCH(QStringList, deleteSQL);
        Fixture f(m_con);
        // The error text names the data set by its object name, so the user can tell which one was
        // not saved.
        f.ds.setObjectName(QStringLiteral("Parteneri"));
        f.u.DeleteSQL = deleteSQL;
        f.ds.Delete();
        try {
            f.ds.ApplyUpdates(0);
            QFAIL("a delete without statements was reported saved");
        } catch (const EQirException &e) {
            QCOMPARE(e.message(), QStringLiteral("Setul de date \"Parteneri\" nu are instructiuni SQL pentru stergere (DeleteSQL); "
                                                 "modificarea nu a fost salvata."));
        }
        QCOMPARE(f.ds.ChangeCount(), 1);
        // The deleted row stays hidden in the client while its change is pending, though the
        // server still has both rows.
        QCOMPARE(f.ds.RecordCount(), 1);
        Query q(m_con, QStringLiteral("select count(*) from Partener"));
        q.open();
        QCOMPARE(q.value(0).toInt(), 2);
    }

    // An update-error handler that lets errors go: a record that failed or was never sent stays
    // pending, and a save that stopped at an error writes nothing.
    void recordsNotWrittenStayPending()
    {
        TestDatabase::adminExecute(m_db->name(), QStringLiteral("alter table Partener add constraint Plantat check (Nume <> 'Rau')"));
        Fixture f(m_con);
        f.u.InsertSQL = {"insert into Partener (Id, Nume) values (:Id, :Nume)"};
        QStringList failed;
        // Returning without throwing lets the provider carry on, and the failure then shows in the
        // count that ApplyUpdates or ApplyDelta returns.
        f.p.OnUpdateError = [&](TDataSetProvider &, TUpdateRecord &r, TUpdateKind, std::exception_ptr) {
            failed << r.Value(r.FieldIndex(QStringLiteral("Nume"))).toString();
        };
        for (const auto &[id, name] : {std::pair{3, "Gama"}, {4, "Rau"}, {5, "Delta"}}) {
            f.ds.Append();
            f.ds.FieldByName(QStringLiteral("Id"))->SetValue(id);
            f.ds.FieldByName(QStringLiteral("Nume"))->SetValue(QString::fromLatin1(name));
            f.ds.Post();
        }
        // string_agg over no rows is null, which reads as an empty string; that is how "nothing
        // written" looks below.
        auto names = [&] {
            Query q(m_con, QStringLiteral("select string_agg(Nume, ',' order by Id) from Partener where Id > 2"));
            q.open();
            return q.value(0).toString();
        };
        // In its own transaction the first error undoes everything.
        QCOMPARE(f.ds.ApplyUpdates(0), 1);
        QCOMPARE(names(), QString());
        QCOMPARE(f.ds.ChangeCount(), 3);
        // Without a transaction the first row is written for good, the third never sent: both kept apart.
        QCOMPARE(f.ds.ApplyDelta(0), 1);
        // Takes the written record out of the change log and keeps the failed and the unsent one:
        // 3 changes become 2. Without it Gama would be sent again and hit its own key.
        f.ds.MergeChangeLog();
        QCOMPARE(names(), QStringLiteral("Gama"));
        QCOMPARE(f.ds.ChangeCount(), 2);
        // With no limit the others are written, each failure undone alone.
        QCOMPARE(f.ds.ApplyUpdates(-1), 1);
        QCOMPARE(names(), QStringLiteral("Gama,Delta"));
        QCOMPARE(f.ds.ChangeCount(), 1);
        // Rau was tried in each of the three saves. Delta is missing from the list because it was
        // not sent in the first two and succeeded in the third.
        QCOMPARE(failed, (QStringList{"Rau", "Rau", "Rau"}));
        // corrected, the last one saves once
        QVERIFY(f.ds.Locate(QStringLiteral("Id"), {4}));
        // Editing a row whose insert is still pending must leave it an insert. ModifySQL is empty
        // here, so a modification would be refused for having no statements.
        f.ds.Edit();
        f.ds.FieldByName(QStringLiteral("Nume"))->SetValue(QStringLiteral("Bun"));
        f.ds.Post();
        QCOMPARE(f.ds.ApplyUpdates(0), 0);
        QCOMPARE(names(), QStringLiteral("Gama,Bun,Delta"));
        QCOMPARE(f.ds.ChangeCount(), 0);
    }

    // A key made by the server comes back into the record, so the row can be found again.
    void returnedColumnsAreReadBack()
    {
        TQirClientDataSet ds(nullptr, QStringLiteral("Jurnal"), &m_con);
        ds.SetSQL(QStringLiteral("select Id, Text from Jurnal order by Id"));
        // The returned columns are matched to fields by name. Text is stored as "unu" but returned
        // as "UNU", which shows that the value in the record comes from the server.
        ds.Update().InsertSQL = {"insert into Jurnal (Text) values (:Text) returning Id, upper(Text) as Text"};
        ds.Update().DeleteSQL = {"delete from Jurnal where Id = :OLD_Id"};
        ds.Open();
        for (const char *t : {"unu", "doi"}) {
            ds.Append();
            ds.FieldByName(QStringLiteral("Text"))->SetValue(QString::fromLatin1(t));
            ds.Post();
        }
        QCOMPARE(ds.ApplyUpdates(0), 0);
        ds.First();
        QVERIFY(ds.FieldByName(QStringLiteral("Id"))->AsInteger() > 0);
        QCOMPARE(ds.FieldByName(QStringLiteral("Text"))->AsString(), QStringLiteral("UNU"));
        // Needs the returned key. With a null OLD_Id the statement would match no row, which is no
        // error, and "unu" would remain in Jurnal.
        ds.Delete();
        QCOMPARE(ds.ApplyUpdates(0), 0);
        QCOMPARE(journal(), QStringList{"doi"});
    }

    void failures()
    {
        TProviderUpdateSQL u;
        QCOMPARE(u.Separator(), QStringLiteral("!"));
        try {
            // A refused separator must leave the previous one in force.
            u.SetSeparator(QString());
            QFAIL("an empty separator was accepted");
        } catch (const EQirException &e) {
            QCOMPARE(e.message(), QStringLiteral("The separator must be not null"));
        }
        QCOMPARE(u.Separator(), QStringLiteral("!"));
        try {
            u.Apply(ukModify);
            QFAIL("applied without a provider");
        } catch (const EQirException &e) {
            QCOMPARE(e.message(), QStringLiteral("Provider not assigned !"));
        }
        auto p = std::make_unique<TDataSetProvider>();
        u.SetProvider(p.get());
        // Destroying the provider clears the updater's reference to it, so no dangling pointer is
        // left behind.
        p.reset();
        QVERIFY(!u.Provider());
    }

    // One record spans two tables, so its modify list holds one update for each. The city is found
    // by its old name, because the select does not fetch IdOras.
    void qirClientDataSetEditsJoinedColumns()
    {
        m_db->ownerExecute(QStringLiteral("create table Oras (IdOras integer primary key, Oras varchar(30));"
                                     "alter table Partener add IdOras integer;"
                                     "insert into Oras values (7, 'Iasi'); update Partener set IdOras = 7"));
        TQirClientDataSet ds(nullptr, QStringLiteral("Parteneri"), &m_con);
        ds.SetSQL(QStringList{"select p.Id, p.Nume, o.Oras, upper(p.Nume) as Mare", "from Partener p",
                              "join Oras o on o.IdOras = p.IdOras where p.Id = :Id"});
        ds.Update().ModifySQL = {"update Partener set Nume = :Nume where Id = :OLD_Id", "!",
                                 "update Oras set Oras = :Oras where Oras = :OLD_Oras"};
        ds.SetParamValue(QStringLiteral("Id"), 2);
        ds.Open();
        QCOMPARE(ds.RecordCount(), 1);
        QVERIFY(ds.FieldByName(QStringLiteral("Id"))->ReadOnly() == false); // a table column
        ds.Close();
        // Declared while the data set is closed; opening keeps the read-only mark. Declaring one
        // field does not suppress the others: Oras and Nume are still found after Open.
        ds.AddField(QStringLiteral("Mare"), FieldType::Text)->SetReadOnly(true);
        ds.Open();
        QVERIFY(ds.FieldByName(QStringLiteral("Mare"))->ReadOnly());
        ds.Edit();
        ds.FieldByName(QStringLiteral("Oras"))->SetValue(QStringLiteral("Cluj"));
        ds.FieldByName(QStringLiteral("Nume"))->SetValue(QStringLiteral("Gama"));
        // The refused write leaves the record in edit state with its other values, so the Post
        // below still succeeds.
        QVERIFY_THROWS_EXCEPTION(EQirException, ds.FieldByName(QStringLiteral("Mare"))->SetValue(QStringLiteral("x")));
        ds.Post();
        QCOMPARE(ds.ApplyUpdates(0), 0);
        Query q(m_con, QStringLiteral("select p.Nume || ' ' || o.Oras from Partener p join Oras o using (IdOras) where Id = 2"));
        q.open();
        QCOMPARE(q.value(0).toString(), QStringLiteral("Gama Cluj"));
        QCOMPARE(ds.DataRequest().toString(), ds.GetSQL().join(QLatin1Char('\n')));
    }

    void aQirDataSetMovesToAnotherConnection()
    {
        // as a refresh on a worker thread does: same SQL and parameters, its own session
        TQirClientDataSet ds(nullptr, QStringLiteral("Q"), &m_con);
        // Each PostgreSQL session has its own backend process, so a different Pid proves that the
        // query ran on the other connection. Nr shows that the parameter value survived the move.
        ds.SetSQL(QStringLiteral("select pg_backend_pid() as Pid, :Nr::int as Nr"));
        ds.SetParamValue(QStringLiteral("Nr"), 7);
        ds.Open();
        const int first = ds.FieldByName(QStringLiteral("Pid"))->AsInteger();
        ds.Close();
        Connection worker;
        worker.open(m_db->connectionString());
        ds.SetConnection(&worker);
        ds.Open();
        QVERIFY(ds.FieldByName(QStringLiteral("Pid"))->AsInteger() != first);
        QCOMPARE(ds.FieldByName(QStringLiteral("Nr"))->AsInteger(), 7);
        QCOMPARE(ds.GetConnection(), &worker);
        ds.Close();
        // worker is destroyed before ds, being declared later, so ds must be closed and pointed
        // back at m_con first.
        ds.SetConnection(&m_con);
    }

    // Both columns are the same expression, so only their position tells them apart: the first
    // stays read-only and the second is opened for editing.
    void computedColumnsStayEditableOnlyInTheQirDataSet()
    {
        TQirClientDataSet qir(nullptr, QStringLiteral("Q"), &m_con);
        qir.SetSQL(QStringLiteral("select upper(Nume) as Prima, upper(Nume) as Doua from Partener"));
        qir.Open();
        QVERIFY(qir.FieldByName(QStringLiteral("Prima"))->ReadOnly()); // the first field keeps its state
        QVERIFY(!qir.FieldByName(QStringLiteral("Doua"))->ReadOnly());
    }
};

QTEST_GUILESS_MAIN(tst_ProviderUpdateSQL)
#include "tst_ProviderUpdateSQL.moc"
