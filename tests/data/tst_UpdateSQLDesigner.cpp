/*
 * Checks the scanner TSQLParser and the delete, insert and update statements that
 * TProviderUpdateSQL generates for the table of a select. A Fixture links query, provider, client
 * dataset and statement generator; a test calls GenerateStatements, edits through the dataset and
 * calls ApplyUpdates, which sends each change back through the generated statements. The result is
 * then read from the table with rows. The tables are created once and keep what a test writes, so
 * tests that write use different tables.
 */
#include "ClientDataSet.h"
#include "Connection.h"
#include "DataMessages.h"
#include "DataSetProvider.h"
#include "ProviderUpdateSQL.h"
#include "QirException.h"
#include "Query.h"
#include "SQLParser.h"
#include "TestDatabase.h"

#include <QtTest>
#include <memory>

using TTableNames = QList<TSQLParser::TTableName>;
// QTest::addColumn and QFETCH carry values by meta-type, so the list type has to be declared as
// one before the class uses it.
Q_DECLARE_METATYPE(TTableNames)

// The statements the resolver generates from the catalogue, and the scanner that finds the table.
class tst_UpdateSQLDesigner : public QObject
{
    Q_OBJECT
    std::unique_ptr<TestDatabase> m_db;
    Connection m_con;

    // A client dataset over the query, written through a resolver with generated statements.
    struct Fixture
    {
        // Members are destroyed in reverse order, so u and ds go before the provider they are
        // attached to, and the provider before its query. The provider holds the address of q and
        // its handler captures this, so a Fixture must not be copied or moved.
        Query q;
        TDataSetProvider p;
        TClientDataSet ds;
        TProviderUpdateSQL u;
        Fixture(Connection &con, const QString &sql) : q(con, sql)
        {
            p.SetDataSet(&q);
            u.SetProvider(&p);
            // Called for a changed record: u gets the record as the source of parameter values,
            // then runs the statement for that kind of change. Setting applied reports the record
            // as written.
            p.BeforeUpdateRecord = [this](TDataSetProvider &, TUpdateRecord &r, TUpdateKind k, bool &applied) {
                u.SetDeltaDataSet(&r);
                u.Apply(k);
                applied = true;
            };
            ds.SetProvider(&p);
        }
    };

    // Gives each row as one text with its columns joined by '|', nulls shown as <null> to keep
    // them apart from empty strings. The order is that of the query, so a caller expecting several
    // rows needs an order by or rows that are alike.
    QStringList rows(const QString &sql)
    {
        Query q(m_con, sql);
        q.open();
        QStringList out;
        for (; !q.eof(); q.next()) {
            QStringList cols;
            for (int i = 0; i < q.fieldCount(); ++i)
                cols << (q.isNull(i) ? QStringLiteral("<null>") : q.value(i).toString());
            out << cols.join(u'|');
        }
        return out;
    }

private slots:
    void initTestCase()
    {
        m_db = std::make_unique<TestDatabase>();
        m_con.open(m_db->connectionString());
        // Doua has a key of two fields, FaraCheie has none, and Lata is wide enough to make the
        // lists wrap. Unquoted names are folded to lower case by the server, while "Mixt" keeps
        // its capital. The role's name comes from fnRol at run time, hence the grants built with
        // format. "All tables in schema" covers only tables that exist at that moment, so the
        // grants come after the create statements.
        m_db->ownerExecute(QStringLiteral(
            "create table Doua (An integer, Luna integer, Valoare varchar(40), Nota varchar(40), primary key (An, Luna));"
            "create table FaraCheie (Nume varchar(40), Cod integer);"
            "create schema arhiva; create table arhiva.Partener (Id integer primary key, Nume varchar(60));"
            "create table \"Mixt\" (Id integer primary key, Nume varchar(60));"
            "create table Lata (Id integer primary key, ColoanaNumarUnu integer, ColoanaNumarDoi integer,"
            " ColoanaNumarTrei integer, ColoanaNumarPatru integer, ColoanaNumarCinci integer, ColoanaNumarSase integer);"
            "do $$ begin execute format('grant usage on schema arhiva to %I', fnRol('persoane'));"
            " execute format('grant select, insert, update, delete on all tables in schema arhiva to %I', fnRol('persoane'));"
            " end $$"));
    }
    void cleanupTestCase()
    {
        m_con.close();
        m_db.reset();
    }

    void tokens()
    {
        // Quotes are stripped, and quoted text gets the same kind, 0, as a plain word, so ':q' in
        // quotes comes out as q's text without its colon. A qualified name is one token, a name
        // ending in a point has a kind of its own, and the sign and exponent stay with the number.
        TSQLParser p(QStringLiteral(" select a.b, 'x y' \":q\" saft. -1.5e+3 = ( ) ; ăTab$1"));
        QList<QPair<int, QString>> got;
        // The test comes after the step, so the end token is recorded as well, as the last
        // expected pair.
        do {
            p.NextToken();
            got << qMakePair(int(p.Kind()), p.Token());
        } while (p.Kind() != TSQLParser::tkEnd);
        const QList<QPair<int, QString>> expected{
            {0, "select"}, {0, "a.b"}, {3, ","}, {0, "x y"}, {0, "q"}, {1, "saft."}, {2, "-1.5e+3"}, {4, "="},
            {6, "("}, {7, ")"}, {5, ";"}, {0, QStringLiteral("ăTab$1")}, {8, ""}};
        QCOMPARE(got, expected);
        QCOMPARE(p.NextToken(), TSQLParser::tkEnd);   // past the end it stays there
    }

    void tableNames_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<TTableNames>("names");
        // The flag tells whether the name was written in quotes, which decides if its letter case
        // matters.
        QTest::newRow("one") << "select * from LNG_Translation order by Original" << TTableNames{{"LNG_Translation", false}};
        QTest::newRow("comma list with aliases") << "SELECT a.x, b.y FROM A a, B, C c where a.id = b.id"
                                                 << TTableNames{{"A", false}, {"B", false}, {"C", false}};
        // Only the table before the join is given; _Persoana is left out.
        QTest::newRow("join gives its first table") << "select U.* from _Utilizator U inner join _Persoana P on P.Id = U.Id"
                                                    << TTableNames{{"_Utilizator", false}};
        // The flag belongs to each name separately, and a qualified name stays one text with its
        // point.
        QTest::newRow("quoted and qualified") << "select * from \"Mixt\" m, saft.d406"
                                              << TTableNames{{"Mixt", true}, {"saft.d406", false}};
        // A from clause is not enough: the statement must be a select, so B is not reported here.
        QTest::newRow("not a select") << "update A set x = 1 from B" << TTableNames{};
        QTest::newRow("no from") << "select 1" << TTableNames{};
        // A parenthesis where a table name would stand yields no name, and no error.
        QTest::newRow("subquery") << "select * from (select 1) x" << TTableNames{};
    }
    void tableNames()
    {
        QFETCH(QString, sql);
        QFETCH(TTableNames, names);
        QCOMPARE(TSQLParser::GetTableNames(sql), names);
    }

    void translationTable()
    {
        // The query's columns come back in the server's letter case; the client dataset's fields
        // give the spelling when they are named.
        Fixture f(m_con, QStringLiteral("select * from LNG_Translation order by Original"));
        f.ds.AddField(QStringLiteral("Original"), FieldType::Text, 900);
        f.ds.AddField(QStringLiteral("EN"), FieldType::Text, 1000);
        f.u.GenerateStatements(&f.ds);
        // The where clause compares with :OLD_Original, the value before the edit. The update also
        // sets Original, so comparing with the new value would miss the row whenever the key
        // itself changed.
        QCOMPARE(f.u.DeleteSQL, (QStringList{"delete from LNG_Translation", "where", "  Original = :OLD_Original"}));
        QCOMPARE(f.u.InsertSQL, (QStringList{"insert into LNG_Translation", "  (Original, EN)", "values", "  (:Original, :EN)"}));
        QCOMPARE(f.u.ModifySQL, (QStringList{"update LNG_Translation", "set", "  Original = :Original,", "  EN = :EN",
                                             "where", "  Original = :OLD_Original"}));
    }

    void twoFieldKeyStatementsRun()
    {
        Fixture f(m_con, QStringLiteral("select * from Doua order by An, Luna"));
        // With no dataset passed in, the fields are spelled as the server gives them, an and luna,
        // while the table name keeps the spelling of the select.
        f.u.GenerateStatements();
        QCOMPARE(f.u.DeleteSQL, (QStringList{"delete from Doua", "where", "  an = :OLD_an and", "  luna = :OLD_luna"}));
        // The generated statements write what the user did.
        f.ds.Open();
        // Mixes markup characters, both kinds of quote, and letters from outside ASCII, the last
        // one beyond 16 bits, all of which must come back unchanged.
        const QString hostile = QStringLiteral("ș & < > \" ' 漢 😀");
        f.ds.Append();
        f.ds.FieldByName("an")->SetValue(2024);
        f.ds.FieldByName("luna")->SetValue(3);
        f.ds.FieldByName("valoare")->SetValue(hostile);
        f.ds.Post();
        f.ds.Append();
        f.ds.FieldByName("an")->SetValue(2024);
        f.ds.FieldByName("luna")->SetValue(4);
        f.ds.Post();
        QCOMPARE(f.ds.ApplyUpdates(0), 0);
        // The two inserts are in the table now; merging them into the data makes the next
        // ApplyUpdates carry only the edit and the delete below.
        f.ds.MergeChangeLog();
        QCOMPARE(rows("select An, Luna, Valoare from Doua order by 1, 2"), (QStringList{"2024|3|" + hostile, "2024|4|<null>"}));
        f.ds.First();
        f.ds.Edit();
        // Changes a key field: the update must find the row by the old luna, 3, and store 1. Next
        // then moves to the row with luna 4, which is deleted, so a single row is left.
        f.ds.FieldByName("luna")->SetValue(1);
        f.ds.FieldByName("nota")->SetValue(QStringLiteral("T1"));
        f.ds.Post();
        f.ds.Next();
        f.ds.Delete();
        QCOMPARE(f.ds.ApplyUpdates(0), 0);
        QCOMPARE(rows("select An, Luna, Valoare, Nota from Doua"), (QStringList{"2024|1|" + hostile + "|T1"}));
    }

    void schemaQualifiedAndQuotedNamesRun()
    {
        Fixture f(m_con, QStringLiteral("select * from arhiva.Partener"));
        f.u.GenerateStatements();
        // Each part of a qualified name is quoted separately, in the server's lower case; quoting
        // "arhiva.partener" as a whole would name a single table with a point in it.
        QCOMPARE(f.u.InsertSQL.first(), QStringLiteral("insert into \"arhiva\".\"partener\""));
        Fixture g(m_con, QStringLiteral("select * from \"Mixt\""));
        g.u.GenerateStatements();
        QCOMPARE(g.u.DeleteSQL.first(), QStringLiteral("delete from \"Mixt\""));
        // The list holds pointers because the fixtures must not be copied.
        for (Fixture *x : {&f, &g}) {
            x->ds.Open();
            x->ds.Append();
            x->ds.FieldByName("id")->SetValue(7);
            x->ds.FieldByName("nume")->SetValue(QStringLiteral("Țară"));
            x->ds.Post();
            QCOMPARE(x->ds.ApplyUpdates(0), 0);
        }
        // Both tables hold the same name, and union all keeps both rows where a plain union would
        // merge them into one.
        QCOMPARE(rows("select Nume from arhiva.Partener union all select Nume from \"Mixt\""), (QStringList{"Țară", "Țară"}));
    }

    void wrap()
    {
        Fixture f(m_con, QStringLiteral("select * from Lata"));
        f.u.GenerateStatements();
        const QStringList expected{
            "insert into Lata",
            "  (id, coloananumarunu, coloananumardoi, coloananumartrei, coloananumarpatru, ",
            "   coloananumarcinci, coloananumarsase)",
            "values",
            "  (:id, :coloananumarunu, :coloananumardoi, :coloananumartrei, :coloananumarpatru, ",
            "   :coloananumarcinci, :coloananumarsase)"};
        QCOMPARE(f.u.InsertSQL, expected);
        // Every continued line ends right after the field that took it beyond 70 characters.
        for (const QString &line : f.u.InsertSQL)
            if (line.endsWith(QStringLiteral(", ")))
                QVERIFY(line.size() > 70 && line.size() - line.section(u' ', -2).size() - 1 <= 70);
        // The last field stands on a continued line, so reading back 6 shows that the wrapped
        // lines still run as one statement.
        f.ds.Open();
        f.ds.Append();
        f.ds.FieldByName("id")->SetValue(1);
        f.ds.FieldByName("coloananumarsase")->SetValue(6);
        f.ds.Post();
        QCOMPARE(f.ds.ApplyUpdates(0), 0);
        QCOMPARE(rows("select Id, ColoanaNumarSase from Lata"), QStringList{"1|6"});
    }

    void failuresKeepTheStatements_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("message");
        // An empty message means that the exception is the only report; nothing may reach the
        // message handler.
        QTest::newRow("no primary key") << "select * from FaraCheie" << QString();
        QTest::newRow("no such table") << "select * from NuExista" << "Unable to determine field names for NuExista";
        QTest::newRow("not a select") << "call spX()" << QString();
    }
    void failuresKeepTheStatements()
    {
        QFETCH(QString, sql);
        QFETCH(QString, message);
        Fixture f(m_con, sql);
        // A marker set beforehand: finding it unchanged at the end shows that a failed generation
        // does not overwrite the statements already there.
        f.u.DeleteSQL = QStringList{"delete from X"};
        QStringList messages;
        const DataMessageHandler old = SetDataMessageHandler([&](const QString &m) { messages << m; });
        try {
            f.u.GenerateStatements();
            QFAIL("no failure");
        } catch (const EQirException &e) {
            // All the rows end in this same exception, so only the collected messages tell the
            // unknown table from the other failures.
            QCOMPARE(e.message(), QStringLiteral("Must select at least one key field and one update field"));
        }
        SetDataMessageHandler(old);
        QCOMPARE(messages, message.isEmpty() ? QStringList{} : QStringList{message});
        QCOMPARE(f.u.DeleteSQL, QStringList{"delete from X"});
    }
};

QTEST_GUILESS_MAIN(tst_UpdateSQLDesigner)
#include "tst_UpdateSQLDesigner.moc"
