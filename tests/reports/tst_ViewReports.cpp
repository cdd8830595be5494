/*
 * Runs view reports on a PostgreSQL test database through the business objects, in the steps a
 * user takes: pick or add a record, run the report, save, and read it again with a fresh object.
 * Database, connection and session are set up once and shared by all the tests, which run in the
 * order of their declaration. Some tests put back what they change and others leave records
 * behind, so counts are taken relative to what is there where that matters. Results are compared
 * as sorted text, and LastStatement shows what was really sent.
 */
#include "BOReport.h"
#include "BOViewLink.h"
#include "BOViews.h"
#include "Abort.h"
#include "Connection.h"
#include "DbError.h"
#include "MessageDialog.h"
#include "QirException.h"
#include "Query.h"
#include "ReportFixtures.h"
#include "ScriptedMessages.h"
#include "Session.h"
#include "TestDatabase.h"
#include "ViewReportRunner.h"

#include <QtTest>
#include <memory>

namespace {
// Returns the first column of the first row. An empty result gives an invalid QVariant, for which
// isNull() is true and toInt() is 0, as for a null column.
QVariant scalar(Connection &con, const QString &sql)
{
    Query q(con, sql);
    q.open();
    return q.eof() ? QVariant() : q.value(0);
}

// The result's rows as "text|text|...", sorted: the statement has no order of its own.
QStringList rows(TClientDataSet &ds)
{
    QStringList out;
    // Walks the dataset itself, so its cursor is left at the end. A null cell shows as empty text,
    // as in "|100.00".
    for (ds.First(); !ds.Eof(); ds.Next()) {
        QStringList cells;
        for (int c = 0; c < ds.FieldCount(); ++c)
            cells << ds.Fields(c)->AsString();
        out << cells.join(QLatin1Char('|'));
    }
    // QString compares by character code, not by language, so in the expected lists "x'" comes
    // before "Ș".
    out.sort();
    return out;
}

// A successful call also makes the record found the current one. Many tests rely on that: the
// QVERIFY around it is at the same time the selection that the next Add or Delete call works on.
bool locate(TClientDataSet &ds, const char *field, const QVariant &value)
{
    return ds.Locate(QString::fromLatin1(field), {value});
}
} // namespace

// The view-based reports on a real server: the demo configuration, what the statements may and
// may not do, and the business objects of the reports, views and links.
class tst_ViewReports : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls initTestCase() first, cleanupTestCase() last and the others in this order, so
    // moving a slot changes the data it finds.
    void initTestCase();
    void cleanupTestCase();
    void demoReportAggregatesAndFilters();
    void savedFilterTextGivesTheSameRows();
    void hostileValuesAreComparedNotRun_data();
    void hostileValuesAreComparedNotRun();
    void statementRunsReadOnlyAsTheReportRole();
    void objectsOutsideTheReportViewsAreRefused();
    void reportIsComposedAndSaved();
    void reportListFilter();
    void linksBuildTheirHierarchy();
    void viewsPickObjectsTheReportRoleReads();
    void onlyTheAdministratorEditsViewsAndLinks();
    void deleteLinkAsksAndTakesDescendants();   // last: it removes demo links

private:
    // Creates a new object on each call, with the named report current in Master and its fields
    // and filters following it. qFatal() ends the whole run, since QVERIFY returns without a value
    // and cannot be used in a function that must return one.
    std::unique_ptr<TFBOReport> report(const char *name)
    {
        auto bo = TFBO::Create<TFBOReport>(m_con.get());
        if (!locate(bo->Master, "Name", QString::fromUtf8(name)))
            qFatal("demo report missing");
        return bo;
    }
    // Declared before the connection: members are destroyed in reverse order, so the connection
    // goes before the database it is open on.
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<Connection> m_con;
};

void tst_ViewReports::initTestCase()
{
    // The order matters: the database must exist and hold the demo configuration before the
    // connection opens on it, and the session gets the connection only once it is open.
    m_db = std::make_unique<TestDatabase>();
    ReportFixtures::loadViewReports(*m_db);
    m_con = std::make_unique<Connection>();
    m_con->open(m_db->connectionString());
    // The session receives a plain pointer while m_con keeps the ownership, so it must be cleared
    // before the connection is destroyed.
    Session::instance().setConnection(m_con.get());
    // Person 1 may edit views and links, and is also the owner given to the reports added below.
    Session::instance().idPersoana = 1;
}

void tst_ViewReports::cleanupTestCase()
{
    // Taken down in the reverse order of the setup, the session's pointer first so that it never
    // refers to a destroyed connection.
    Session::instance().setConnection(nullptr);
    m_con.reset();
    m_db.reset();
}

void tst_ViewReports::demoReportAggregatesAndFilters()
{
    auto bo = report("Vanzari pe parteneri");
    QCOMPARE(bo->cdsReportFields.RecordCount(), 4);
    QCOMPARE(bo->cdsFilterFields.RecordCount(), 3);
    // The argument chooses the source of the condition: false takes the filter fields, true the
    // saved filter text.
    QVERIFY(bo->RunViewReport(false));
    // A reference into the object, so another run of bo would change what st shows.
    const TViewReportStatement &st = bo->LastStatement;
    // The partner's name is the only plain field of the four; the others are aggregated and stay
    // out of the group by.
    QVERIFY(st.sql.contains(QLatin1String("group by \"Parteneri\".\"nume\"")));
    // One value for each filter field, in their order. like is case-sensitive in PostgreSQL, so
    // '%a%' finds "Alfa" by its last letter, not its first.
    QCOMPARE(st.paramValues, (QVariantList{QStringLiteral("2024-01-01"), QStringLiteral("FV"), QStringLiteral("%a%")}));
    // Sales invoices of 2024 only: Alfa's purchase and Beta's invoice of 2023 are left out.
    QCOMPARE(rows(bo->cdsResult), (QStringList{
                                      QStringLiteral("Alfa Distributie SRL|2|300.00|357.00"),
                                      QStringLiteral("Beta Construct SA|1|400.00|476.00"),
                                      QStringLiteral("x'); drop table erp.partener; --|1|20.00|23.80"),
                                      QStringLiteral("Ștefănescu Țară & <Fiii> \"Îmbinări\" 📊 北京|1|10.00|11.90"),
                                  }));
    // Fields are counted from 0, so this is the count beside the partner's name. The result column
    // carries the caption given in the report.
    QCOMPARE(bo->cdsResult.Fields(1)->FieldName(), QStringLiteral("Facturi"));

    // Two levels down: invoice > payment, the partner's join first.
    auto payments = report("Incasari pe facturi");
    QVERIFY(payments->RunViewReport(false));
    QVERIFY(payments->LastStatement.sql.contains(QLatin1String(
        "from rapoarte.parteneri \"Parteneri\"\ninner join rapoarte.facturi \"Facturi\" on \"Parteneri\".\"id_partener\" = "
        "\"Facturi\".\"id_partener\"\ninner join rapoarte.plati \"Plati\" on \"Facturi\".\"id_document\" = \"Plati\".\"id_document\"")));
    // Inner joins keep only partners that have both an invoice and a payment.
    QCOMPARE(rows(payments->cdsResult), QStringList{QStringLiteral("Alfa Distributie SRL|1|119.00|119.00")});
}

void tst_ViewReports::savedFilterTextGivesTheSameRows()
{
    // The stored text, the text recomputed from the filter fields and the fields themselves must
    // select the same rows, so the first run is the reference for the next two.
    auto bo = report("Vanzari pe parteneri");
    QVERIFY(bo->RunViewReport(false));
    const QStringList byFields = rows(bo->cdsResult);
    QVERIFY(bo->RunViewReport(true));
    QCOMPARE(rows(bo->cdsResult), byFields);
    // The saved text recomputed from the filter fields reads back the same.
    bo->ComputeFilter();
    // ComputeFilter() has replaced the stored text, so this run reads what the object has just
    // written itself.
    QVERIFY(bo->RunViewReport(true));
    QCOMPARE(rows(bo->cdsResult), byFields);
    // Narrowed by hand in the saved text, still bound.
    bo->cdsFilters.Edit();
    // Mixes a quoted and an unquoted alias and writes NUME in upper case; all three must still
    // find their column. The edit is not posted, so the run meets a record still being edited.
    bo->cdsFilters.FieldByName(QStringLiteral("Value"))->SetValue(
        QStringLiteral("where (\"Facturi\".data >= '2024-03-01' or Parteneri.NUME like 'Ș%') and not Facturi.tip = 'FC'"));
    QVERIFY(bo->RunViewReport(true));
    // Counts partners, not invoices: the rows are grouped by name, so a narrower condition can
    // lower the sums and leave the number of rows as it was.
    QCOMPARE(rows(bo->cdsResult).size(), 4);
    QVERIFY(!bo->LastStatement.sql.contains(QLatin1String("2024-03-01")));
}

void tst_ViewReports::hostileValuesAreComparedNotRun_data()
{
    // found is the number of partners whose name is exactly the value.
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("found");
    // This text really is the name of a demo partner, so comparing it as data finds one row.
    QTest::newRow("quote, statement, comment") << QStringLiteral("x'); drop table erp.partener; --") << 1;
    QTest::newRow("diacritics, markup, emoji, CJK") << QStringLiteral("Ștefănescu Țară & <Fiii> \"Îmbinări\" 📊 北京") << 1;
    // Would be true for every partner if it ever became part of the SQL; as a name it matches
    // none.
    QTest::newRow("always true") << QStringLiteral("' or '1'='1") << 0;
    QTest::newRow("parameter marker and dollar quote") << QStringLiteral(":P1 $$ ; $x$") << 0;
    QTest::newRow("control characters") << QStringLiteral("a\tb\x01") << 0;
}

void tst_ViewReports::hostileValuesAreComparedNotRun()
{
    QFETCH(QString, value);
    QFETCH(int, found);
    // A fresh object for each row. Nothing is applied to the database, so the demo report keeps
    // its three conditions.
    auto bo = report("Vanzari pe parteneri");
    TClientDataSet &ff = bo->cdsFilterFields;
    // Only the name condition, with "=".
    while (ff.RecordCount() > 1) {
        // Deletes from the front until one record is left, which relies on the name condition
        // being the last of the three.
        ff.First();
        ff.Delete();
    }
    ff.Edit();
    // The operator is set by its display name; its id follows from it, as
    // reportIsComposedAndSaved() checks.
    ff.FieldByName(QStringLiteral("Operator"))->SetValue(QStringLiteral("Egal"));
    ff.FieldByName(QStringLiteral("FieldValue"))->SetValue(value);
    // Posted before the runs, so that both ComputeFilter() and the report see the new operator and
    // value.
    ff.Post();
    // First through the filter field, then through the saved text. ComputeFilter() is needed
    // before the second run, because the stored text still holds the demo conditions.
    for (bool saved : {false, true}) {
        if (saved)
            bo->ComputeFilter();
        QVERIFY(bo->RunViewReport(saved));
        QCOMPARE(bo->cdsResult.RecordCount(), found);
        QVERIFY(!bo->LastStatement.sql.contains(value));
    }
    // Read through the program's own connection, which may see the table: it still exists and
    // still holds its four partners.
    QCOMPARE(scalar(*m_con, QStringLiteral("select count(*) from erp.partener")).toInt(), 4);
}

void tst_ViewReports::statementRunsReadOnlyAsTheReportRole()
{
    TClientDataSet ds;
    // Passes a statement straight to the runner without the builder, so the role and the read-only
    // transaction are tested as a barrier of their own.
    RunViewReportStatement(*m_con, {QStringLiteral("select current_user::text as u, current_setting('transaction_read_only') as ro"), {}, {}}, ds);
    QCOMPARE(ds.FieldByName(QStringLiteral("u"))->AsString(), QString::fromLatin1(ReportReaderRole));
    QCOMPARE(ds.FieldByName(QStringLiteral("ro"))->AsString(), QStringLiteral("on"));
    // Everything else is refused, and the connection is the program's again afterwards.
    const QStringList refused{QStringLiteral("select count(*) from erp.partener"),
                              QStringLiteral("select count(*) from _Persoana"),
                              QStringLiteral("select count(*) from rapoarte.parteneri for update"),
                              QStringLiteral("select pg_sleep(5)")};
    // The first two read tables the role has no right to. "for update" names a permitted view, but
    // row locks are not allowed in a read-only transaction. pg_sleep(5) reads no table and must
    // still end in an error when run with 1 as the last argument.
    for (const QString &sql : refused) {
        QVERIFY_THROWS_EXCEPTION(DbError, RunViewReportStatement(*m_con, {sql, {}, {}}, ds, 1));
        // The failed transaction must be closed as well: PostgreSQL rejects every further
        // statement in it until it is rolled back.
        QCOMPARE(m_con->transactionLevel(), 0);
        // If the role were left switched, the next statements of the program would run with the
        // rights of the report reader.
        QCOMPARE(scalar(*m_con, QStringLiteral("select current_user::text")).toString(), TestDatabase::user());
    }
    // The read-only setting belonged to the report's transaction only; the connection can write
    // again, as the following tests need.
    QCOMPARE(scalar(*m_con, QStringLiteral("show transaction_read_only")).toString(), QStringLiteral("off"));
}

void tst_ViewReports::objectsOutsideTheReportViewsAreRefused()
{
    // The administrator pointed a view at a table the reports may not read.
    Query(*m_con, QStringLiteral("update Rep_View set DBName = 'erp.partener' where IdView = 1")).exec();
    // Created after the update, so it loads the changed object name.
    auto bo = report("Vanzari pe parteneri");
    try {
        bo->RunViewReport(false);
        QFAIL("ran");
    } catch (const EQirException &e) {
        // The same sentence covers an object that does not exist and one that may not be read, so
        // it does not tell which is the case.
        QCOMPARE(e.message(), QStringLiteral("Obiectul \"erp.partener\" nu exista sau nu este disponibil pentru rapoarte."));
    }
    // The tests that follow use the same view record, so the demo value is put back.
    Query(*m_con, QStringLiteral("update Rep_View set DBName = 'rapoarte.parteneri' where IdView = 1")).exec();
    // A join condition that tries more than comparing columns is refused before any run.
    Query(*m_con, QStringLiteral("update Rep_ViewLink set LinkSQL = '[p].id_partener = [c].id_partener or "
                                 "[c].id_partener = (select 1)' where IdViewLink = 2")).exec();
    // A new object again, because bo was created before the join condition changed.
    auto again = report("Vanzari pe parteneri");
    QVERIFY_THROWS_EXCEPTION(EQirException, again->RunViewReport(false));
    // Link 2 is on the path to the invoices and to everything below them, so later reports need
    // its real condition back.
    Query(*m_con, QStringLiteral("update Rep_ViewLink set LinkSQL = '[p].id_partener = [c].id_partener' where IdViewLink = 2")).exec();
}

void tst_ViewReports::reportIsComposedAndSaved()
{
    // Builds a report from nothing: master record, two fields with one aggregated, a filter, a
    // run, then saving and reading back. Each step depends on the record left current by the one
    // before.
    auto bo = TFBO::Create<TFBOReport>(m_con.get());
    // The new object stands on its first report, which already has fields, so the offer is limited
    // to their hierarchy.
    QVERIFY(!locate(bo->cdsAvailable, "IdKey", QStringLiteral("501X5")));   // the first report's hierarchy only
    bo->AddMaster();
    bo->Master.FieldByName(QStringLiteral("Name"))->SetValue(QStringLiteral("Linii pe produse"));
    bo->Master.FieldByName(QStringLiteral("IdCategory"))->SetValue(1);
    bo->Master.Post();
    QVERIFY(locate(bo->cdsAvailable, "IdKey", QStringLiteral("102X1")));   // every hierarchy before the first field
    QVERIFY(locate(bo->cdsAvailable, "IdKey", QStringLiteral("501X5")));
    QVERIFY(locate(bo->cdsAvailable, "IdKey", QStringLiteral("302X3")));
    // Adds the record that is current in cdsAvailable, the one located just above.
    bo->AddReportField();
    // Located again because adding a field changes what is offered, and the earlier position
    // cannot be counted on.
    QVERIFY(locate(bo->cdsAvailable, "IdKey", QStringLiteral("302X3")));
    bo->AddReportField();   // the same field once
    QCOMPARE(bo->cdsReportFields.RecordCount(), 1);
    // Only the hierarchy in use is offered now.
    QVERIFY(!locate(bo->cdsAvailable, "IdKey", QStringLiteral("501X5")));
    QVERIFY(locate(bo->cdsAvailable, "IdKey", QStringLiteral("304X3")));
    bo->AddReportField();
    // The field just added is the current record, so the aggregate goes to it and not to the first
    // field.
    bo->cdsReportFields.Edit();
    bo->cdsReportFields.FieldByName(QStringLiteral("Aggregate"))->SetValue(QStringLiteral("SUM"));
    bo->cdsReportFields.Post();
    QVERIFY(locate(bo->cdsAvailable, "IdKey", QStringLiteral("206X2")));
    bo->AddFilterField();
    // Adding the first filter field also gives the report its single filter record, the one that
    // holds the saved text.
    QCOMPARE(bo->cdsFilters.RecordCount(), 1);
    bo->cdsFilterFields.Edit();
    bo->cdsFilterFields.FieldByName(QStringLiteral("FieldValue"))->SetValue(QStringLiteral("2024-02-01"));
    bo->cdsFilterFields.Post();
    // A value alone is not a condition: the run is refused before a result is produced.
    QVERIFY_THROWS_EXCEPTION(EQirException, bo->RunViewReport(false));   // no operator chosen yet
    bo->cdsFilterFields.Edit();
    bo->cdsFilterFields.FieldByName(QStringLiteral("Operator"))->SetValue(QStringLiteral("Egal"));
    bo->cdsFilterFields.Post();
    // Choosing "Egal" by name fills in the id that is stored.
    QCOMPARE(bo->cdsFilterFields.FieldByName(QStringLiteral("IdOperator"))->AsInteger(), 1);
    QVERIFY(bo->RunViewReport(false));
    QCOMPARE(rows(bo->cdsResult), QStringList{QStringLiteral("|100.00")});   // the lines' product is unknown
    // Moving to another report with unsaved fields would lose them.
    QVERIFY_THROWS_EXCEPTION(EQirException, bo->Master.First());
    // One call saves the report together with its fields and filter, as the second object shows by
    // reading them from the database.
    bo->ApplyUpdates();
    QVERIFY(!bo->HasChanges());

    auto reread = TFBO::Create<TFBOReport>(m_con.get());
    QVERIFY(locate(reread->Master, "Name", QStringLiteral("Linii pe produse")));
    QCOMPARE(reread->Master.FieldByName(QStringLiteral("Category"))->AsString(), QStringLiteral("Vanzari"));
    // In Master this column holds the person who owns the report, 1 from the session. The column
    // of the same name in cdsFilterFields is the comparison operator; that both are 1 here is a
    // coincidence.
    QCOMPARE(reread->Master.FieldByName(QStringLiteral("IdOperator"))->AsInteger(), 1);
    QCOMPARE(reread->cdsReportFields.RecordCount(), 2);
    QCOMPARE(reread->cdsFilterFields.RecordCount(), 1);
    QVERIFY(reread->RunViewReport(false));
    QCOMPARE(rows(reread->cdsResult), QStringList{QStringLiteral("|100.00")});
}

void tst_ViewReports::reportListFilter()
{
    // Belongs to person 2 and to category 2, so each of the two list filters has something to act
    // on. Inserted before the object is created, so that it is loaded.
    Query(*m_con, QStringLiteral("insert into Rep_Report (IdReport, Name, IdOperator, IdCategory) values (900, 'Al altcuiva', 2, 2)")).exec();
    auto bo = TFBO::Create<TFBOReport>(m_con.get());
    const int all = bo->Master.RecordCount();
    // A lower bound, not an exact count, because the reports composed by earlier tests stay in the
    // table.
    QVERIFY(all >= 3);
    bo->SetJustMine(true);
    // Exactly the inserted report disappears, as the only one not owned by person 1.
    QCOMPARE(bo->Master.RecordCount(), all - 1);
    bo->SetCategory(2);
    // The two filters add up: category 2 holds report 900 and "Incasari pe facturi", and the first
    // is already hidden as someone else's.
    QCOMPARE(bo->Master.RecordCount(), 1);
    QCOMPARE(bo->Master.FieldByName(QStringLiteral("Name"))->AsString(), QStringLiteral("Incasari pe facturi"));
    QCOMPARE(bo->cdsReportFields.RecordCount(), 4);   // the details follow the list
    bo->SetJustMine(false);
    // -1 lifts the category filter, and with both filters off the full list must return.
    bo->SetCategory(-1);
    QCOMPARE(bo->Master.RecordCount(), all);
    Query(*m_con, QStringLiteral("delete from Rep_Report where IdReport = 900")).exec();
}

void tst_ViewReports::linksBuildTheirHierarchy()
{
    // Builds a chain of three links, partners, invoices, payments, choosing the view in cdsViews
    // before each link is added.
    auto bo = TFBO::Create<TFBOViewLink>(m_con.get());
    QVERIFY(locate(bo->cdsViews, "Name", QStringLiteral("Parteneri")));
    bo->AddRootLink();
    // The id is known as soon as the link is added, before anything is saved, so children can
    // refer to it at once.
    const int root = bo->Master.FieldByName(QStringLiteral("IdViewLink"))->AsInteger();
    // The history of a root is only its own id: link 20 would have ";20".
    QCOMPARE(bo->Master.FieldByName(QStringLiteral("ParentHistory"))->AsString(), QStringLiteral(";%1").arg(root));
    QCOMPARE(bo->Master.FieldByName(QStringLiteral("Alias"))->AsString(), QStringLiteral("Parteneri"));
    QVERIFY(locate(bo->cdsViews, "Name", QStringLiteral("Facturi")));
    bo->AddChildLink();
    // The new link hangs under the link that was current in Master, here the root added before it.
    const int child = bo->Master.FieldByName(QStringLiteral("IdViewLink"))->AsInteger();
    QCOMPARE(bo->cdsParentFields.RecordCount(), 5);    // the partners' fields
    QVERIFY(locate(bo->cdsParentFields, "DBName", QStringLiteral("id_partener")));
    QVERIFY(locate(bo->cdsChildFields, "DBName", QStringLiteral("id_partener")));
    bo->AddParentField();
    bo->AddChildField();
    // Each call appends its side to the condition and nothing in between, so the comparison sign
    // is left for the user to type; the complete condition is set next.
    QCOMPARE(bo->Master.FieldByName(QStringLiteral("LinkSQL"))->AsString(), QStringLiteral("[p].id_partener[c].id_partener"));
    bo->Master.FieldByName(QStringLiteral("LinkSQL"))->SetValue(QStringLiteral("[p].id_partener = [c].id_partener"));
    bo->Master.Post();
    QVERIFY(locate(bo->cdsViews, "Name", QStringLiteral("Plati")));
    // The child is now the current link, so this one goes a level deeper instead of beside it.
    bo->AddChildLink();
    const int grandchild = bo->Master.FieldByName(QStringLiteral("IdViewLink"))->AsInteger();
    // Each level appends its id to the history of its parent: ids 20, 21 and 22 would give
    // ";20;21;22".
    QCOMPARE(bo->Master.FieldByName(QStringLiteral("ParentHistory"))->AsString(),
             QStringLiteral(";%1;%2;%3").arg(root).arg(child).arg(grandchild));
    // Holds the root of the whole hierarchy at every level, not the direct parent, which would be
    // the child here.
    QCOMPARE(bo->Master.FieldByName(QStringLiteral("IdMasterLink"))->AsInteger(), root);
    bo->ApplyUpdates();
    // A root has null as its parent in the table, while the business object shows 0 for it, as the
    // second object confirms.
    QVERIFY(scalar(*m_con, QStringLiteral("select IdViewLinkParent from Rep_ViewLink where IdViewLink = %1").arg(root)).isNull());

    auto reread = TFBO::Create<TFBOViewLink>(m_con.get());
    QVERIFY(locate(reread->Master, "IdViewLink", root));
    QCOMPARE(reread->Master.FieldByName(QStringLiteral("IdViewLinkParent"))->AsInteger(), 0);
}

void tst_ViewReports::deleteLinkAsksAndTakesDescendants()
{
    auto bo = TFBO::Create<TFBOViewLink>(m_con.get());
    // Includes the links that linksBuildTheirHierarchy() saved, so the checks below use
    // differences.
    const int before = bo->Master.RecordCount();
    QVERIFY(locate(bo->Master, "IdViewLink", 2));   // Facturi, under it lines and payments
    {
        // Supplies the answer to the question in place of a user. Each script has a scope of its
        // own, so the first has ended before the second begins.
        ScriptedMessages no({int(MrResult::No)});
        // Answering No raises EAbort, which leaves DeleteLink() before anything is removed; the
        // unchanged count after the block confirms it.
        QVERIFY_THROWS_EXCEPTION(EAbort, bo->DeleteLink());
        QCOMPARE(no.shown().size(), 1);
        QVERIFY(no.shown().first().message.startsWith(QStringLiteral("Se vor sterge toate inregistrarile legate de ierarhia stearsa!")));
    }
    QCOMPARE(bo->Master.RecordCount(), before);
    {
        ScriptedMessages yes({int(MrResult::Yes)});
        bo->DeleteLink();
    }
    // Three links fewer: link 2 and the two below it, 3 and 4.
    QCOMPARE(bo->Master.RecordCount(), before - 3);
    bo->ApplyUpdates();
    // Read from the tables and not from the datasets, to see what was really deleted.
    QCOMPARE(scalar(*m_con, QStringLiteral("select count(*) from Rep_ViewLink where IdViewLink in (2, 3, 4)")).toInt(), 0);
    // The reports lost the fields reached through them.
    QCOMPARE(scalar(*m_con, QStringLiteral("select count(*) from Rep_ReportField where IdViewLink in (2, 3, 4)")).toInt(), 0);
}

void tst_ViewReports::viewsPickObjectsTheReportRoleReads()
{
    auto bo = TFBO::Create<TFBOViews>(m_con.get());
    // The list of database objects is opened by this call, so it has to come before the searches
    // in cdsObjects.
    bo->OpenObjects();
    QVERIFY(locate(bo->cdsObjects, "Name", QStringLiteral("rapoarte.parteneri")));
    // The program itself can read this table; the list follows the rights of the report role
    // instead, so it is not offered.
    QVERIFY(!locate(bo->cdsObjects, "Name", QStringLiteral("erp.partener")));
    QVERIFY(!locate(bo->cdsObjects, "Name", QStringLiteral("_utilizator")));
    bo->AddMaster();
    try {
        // Two values are required and are checked in a fixed order, the database object first and
        // then the name. After a refused Post() the same record stays open, so the following steps
        // complete it.
        bo->Master.Post();
        QFAIL("posted");
    } catch (const EQirException &e) {
        QCOMPARE(e.message(), QStringLiteral("Introduceti numele obiectului din baza de date!"));
    }
    QVERIFY(locate(bo->cdsObjects, "Name", QStringLiteral("rapoarte.plati")));
    // Takes the current record of cdsObjects, fills in the object's name and lists its columns in
    // Detail. With the object known, the next Post() fails on the name.
    bo->ApplyPickedObject();
    try {
        bo->Master.Post();
        QFAIL("posted");
    } catch (const EQirException &e) {
        QCOMPARE(e.message(), QStringLiteral("Introduceti numele view-ului"));
    }
    bo->Master.FieldByName(QStringLiteral("Name"))->SetValue(QStringLiteral("Plati noi"));
    bo->Master.Post();
    // One detail record for each column of the picked object; type and visibility are already
    // filled in, as checked below.
    QCOMPARE(bo->Detail.RecordCount(), 9);
    QVERIFY(locate(bo->Detail, "DBName", QStringLiteral("suma")));
    QCOMPARE(bo->Detail.FieldByName(QStringLiteral("Type"))->AsString(), QStringLiteral("numeric"));
    QCOMPARE(bo->Detail.FieldByName(QStringLiteral("IsVisible"))->AsInteger(), 1);
    bo->ApplyPickedObject();   // picking twice lists the columns twice
    // Twice the 9 columns: picking appends and does not look for columns already listed.
    QCOMPARE(bo->Detail.RecordCount(), 18);
    bo->ApplyUpdates();
    // Goes through the view's name because its new id is not known here. All 18 records are saved,
    // the repeated ones included.
    QCOMPARE(scalar(*m_con, QStringLiteral("select count(*) from Rep_ViewField f join Rep_View v on v.IdView = f.IdView "
                                           "where v.Name = 'Plati noi'")).toInt(), 18);
}

void tst_ViewReports::onlyTheAdministratorEditsViewsAndLinks()
{
    // The rights are checked while the object is being created, so a person without them never
    // gets an object to work with.
    Session::instance().idPersoana = 2;
    QVERIFY_THROWS_EXCEPTION(EQirException, TFBO::Create<TFBOViews>(m_con.get()));
    QVERIFY_THROWS_EXCEPTION(EQirException, TFBO::Create<TFBOViewLink>(m_con.get()));
    // The reports themselves are everyone's.
    auto bo = TFBO::Create<TFBOReport>(m_con.get());
    // The new report takes its owner from the session. It is not applied, so nothing of it reaches
    // the database.
    bo->AddMaster();
    QCOMPARE(bo->Master.FieldByName(QStringLiteral("IdOperator"))->AsInteger(), 2);
    // The session is shared by the whole program: with person 2 left in place,
    // deleteLinkAsksAndTakesDescendants(), which runs next, could not create its TFBOViewLink.
    Session::instance().idPersoana = 1;
}

QTEST_MAIN(tst_ViewReports)
#include "tst_ViewReports.moc"
