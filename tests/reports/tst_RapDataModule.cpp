/*
 * Tests the report catalogue module and the routine runner against a PostgreSQL test database with
 * the demo reports. Most tests build a module for one person, change its datasets the way a form
 * would, and then count rows on the server to see what was really written. Person 1 is the
 * administrator, persons 2 and 3 are ordinary users; where the server itself decides by person, a
 * test opens a separate connection registered for that person. The database and the main
 * connection are shared by all tests and the written rows stay, so a test either removes its rows
 * or uses ids that the others do not count.
 */
#include "Connection.h"
#include "DbError.h"
#include "QirException.h"
#include "Query.h"
#include "RapDataModule.h"
#include "ReportFixtures.h"
#include "ReportRoutine.h"
#include "TestDatabase.h"

#include <QtTest>
#include <memory>

namespace {
// Takes the first column of the first row, so the statement must be a count or another single
// number. The caller chooses the connection: counting on m_con what another connection wrote also
// proves that the write was committed.
int count(Connection &con, const QString &sql)
{
    Query q(con, sql);
    q.open();
    return q.value(0).toInt();
}

// Walks the rows by number, so a filtered dataset gives the names that are visible at that moment.
// It needs nothing but a NAME field and therefore serves the procedure and column lists as well as
// the reports.
QStringList reportNames(TClientDataSet &ds)
{
    QStringList l;
    const int name = ds.FieldIndex(QStringLiteral("NAME"));
    for (int row = 0; row < ds.RecordCount(); ++row)
        l << ds.RecordValue(row, name).toString();
    return l;
}
} // namespace

class tst_RapDataModule : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    // The connection goes first, while its database still exists.
    void cleanupTestCase() { m_con.reset(); m_db.reset(); }
    void refusals_data();
    void refusals();
    void newRowsTakeDefaultsAndAreWritten();
    void rights_data();
    void rights();
    void hidingAndShowingLeavesOneRowAtMost();
    void twoUsersHideTheSameReport();
    void procedureParams_data();
    void procedureParams();
    void serverLists();
    void historyPurgesAndLocates();
    void runLogCutsLongFilters();
    void unregisteredRunIsNotTakenForAnOldSession();
    void keyLogKeepsRunsOfTheSameChoice();
    void resultSetsOfTablesAndCursors();
    void scriptRecreatesTheReport();
    void onlyTheAdministratorWritesClauses();
    void idGenerator();

private:
    // Each call gives a freshly opened module, so it reads the server's present state and not what
    // an earlier module held. Without a connection it uses m_con, whose session is registered for
    // person 1 whatever person is passed. That will do for reading the lists; a write that the
    // server ties to the session's person needs a connection from personConnection.
    std::unique_ptr<TRapDataModule> module(int person, Connection *con = nullptr)
    {
        auto m = std::make_unique<TRapDataModule>(con ? con : m_con.get(), person);
        m->Open();
        return m;
    }
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<Connection> m_con;
};

// The session is registered last, after the demo data is loaded, since the tests that write the
// catalogue through m_con depend on it.
void tst_RapDataModule::initTestCase()
{
    m_db = std::make_unique<TestDatabase>();
    m_con = std::make_unique<Connection>();
    m_con->open(m_db->connectionString());
    ReportFixtures::loadDemoReports(*m_db);
    ReportFixtures::registerSession(*m_con, 1);   // the server lets only the administrator write clauses
}

// Each row leaves exactly one required field empty and fills those that are checked along with it,
// so the expected message can come from one check only.
void tst_RapDataModule::refusals_data()
{
    QTest::addColumn<QString>("dataSet");
    QTest::addColumn<QStringList>("fields");     // "Field=value"
    QTest::addColumn<QString>("message");
    // An empty text after the equals sign is turned into null by refusals, while the blanks of the
    // next row stay a text of three blanks. Both have to count as a missing name.
    QTest::newRow("category without name") << "cdsCategory" << QStringList{"NAME="} << "Introduceti numele categoriei!";
    QTest::newRow("category of blanks") << "cdsCategory" << QStringList{"NAME=   "} << "Introduceti numele categoriei!";
    QTest::newRow("parameter of blanks") << "cdsParam" << QStringList{"NAME=  "} << "Introduceti numele parametrului!";
    // The name is filled and ISTREE is on, so the blank PARENTID is the one thing left to refuse.
    QTest::newRow("tree without parent") << "cdsParam" << QStringList{"NAME=Cont", "ISTREE=1", "PARENTID= "}
                                         << "Introduceti parintele parametrului!";
    QTest::newRow("action without name") << "cdsAction" << QStringList{"ProcedureName=p", "ParameterValues=:x"}
                                         << "Introduceti numele actiunii!";
    QTest::newRow("action without routine") << "cdsAction" << QStringList{"Name=A", "ParameterValues=:x"}
                                            << "Introduceti numele procedurii!";
    QTest::newRow("action without arguments") << "cdsAction" << QStringList{"Name=A", "ProcedureName=p", "ParameterValues= "}
                                              << "Introduceti paremetrii procedurii!";
}

void tst_RapDataModule::refusals()
{
    QFETCH(QString, dataSet);
    QFETCH(QStringList, fields);
    QFETCH(QString, message);
    auto m = module(1);
    // Parameters and actions belong to a report, so category 2 and then its report 4 are made
    // current before a row is appended.
    QVERIFY(m->cdsCategory.Locate(QStringLiteral("REPORTCATEGORYID"), {2}));
    QVERIFY(m->cdsReport.Locate(QStringLiteral("REPORTID"), {4}));
    // The dataset is found by its object name, so the names in the data rows must match those set
    // in the module, including upper and lower case.
    auto *ds = m->findChild<TClientDataSet *>(dataSet);
    QVERIFY(ds);
    const int before = ds->RecordCount();
    ds->Append();
    for (const QString &f : fields) {
        // Takes everything after the first equals sign: "ParameterValues=:x" gives the field
        // ParameterValues and the value ":x", and a value may itself contain an equals sign.
        const QString value = f.section(u'=', 1);
        ds->FieldByName(f.section(u'=', 0, 0))->SetValue(value.isEmpty() ? QVariant() : QVariant(value));
    }
    try {
        ds->Post();
        QFAIL("posted");
    } catch (const EQirException &e) {
        QCOMPARE(e.message(), message);
    }
    QCOMPARE(ds->State(), TDataSetState::Insert);   // the row stays to be corrected
    // The refused row is still being inserted, so it has to be cancelled before the count can be
    // back where it was.
    ds->Cancel();
    QCOMPARE(ds->RecordCount(), before);
}

// Follows one category and one report through their whole life: insert, defaults, rename,
// parameter, action and delete. No step asks for the changes to be sent; Post and Delete must
// write to the server by themselves, which the counts on m_con confirm.
void tst_RapDataModule::newRowsTakeDefaultsAndAreWritten()
{
    auto m = module(1);
    m->cdsCategory.Append();
    // Both kinds of quote, a letter outside Latin-1 and markup characters have to come back
    // unchanged; the report's Category field is compared with the same text further down.
    m->cdsCategory.FieldByName(QStringLiteral("NAME"))->SetValue(QStringLiteral("Analize ș\"ț' <&>"));
    m->cdsCategory.Post();
    const int category = m->cdsCategory.FieldByName(QStringLiteral("REPORTCATEGORYID"))->AsInteger();
    QVERIFY(category > 3);
    QCOMPARE(m->cdsReport.RecordCount(), 0);          // the list followed the new category

    m->cdsReport.Append();
    m->cdsReport.FieldByName(QStringLiteral("REPORTCATEGORYID"))->SetValue(category);
    m->cdsReport.FieldByName(QStringLiteral("NAME"))->SetValue(QStringLiteral("Raport nou"));
    m->cdsReport.FieldByName(QStringLiteral("PROCEDURENAME"))->SetValue(QStringLiteral("_rpt__TestGol"));
    // The id and the two flags are read before Post, so they must be in the row while it is still
    // being inserted.
    QVERIFY(m->cdsReport.FieldByName(QStringLiteral("REPORTID"))->AsInteger() > 12);
    QCOMPARE(m->cdsReport.FieldByName(QStringLiteral("IsActiv"))->AsInteger(), 1);
    QCOMPARE(m->cdsReport.FieldByName(QStringLiteral("Visible"))->AsInteger(), 1);
    m->cdsReport.Post();
    const int report = m->cdsReport.FieldByName(QStringLiteral("REPORTID"))->AsInteger();
    // No pending change is left after Post, so the row went to the server and is not waiting in
    // the dataset.
    QCOMPARE(m->cdsReport.ChangeCount(), 0);
    QCOMPARE(m->cdsReport.RecordCount(), 1);          // visible at once in the filtered list
    QCOMPARE(m->cdsReport.FieldByName(QStringLiteral("Category"))->AsString(), QStringLiteral("Analize ș\"ț' <&>"));
    QCOMPARE(count(*m_con, QStringLiteral("select count(*) from QIR_REP_REPORT where IsActiv = 1 and REPORTID = %1").arg(report)), 1);

    // A parameter added while the report is in edit posts the report first.
    m->cdsReport.Edit();
    m->cdsReport.FieldByName(QStringLiteral("NAME"))->SetValue(QStringLiteral("Raport nou redenumit"));
    m->cdsParam.Append();
    QCOMPARE(m->cdsReport.State(), TDataSetState::Browse);
    // The test never sets REPORTID on the parameter; the new row takes it from the current report.
    QCOMPARE(m->cdsParam.FieldByName(QStringLiteral("REPORTID"))->AsInteger(), report);
    QCOMPARE(m->cdsParam.FieldByName(QStringLiteral("ISMULTIPLE"))->AsInteger(), 0);
    m->cdsParam.FieldByName(QStringLiteral("NAME"))->SetValue(QStringLiteral("Text"));
    m->cdsParam.FieldByName(QStringLiteral("PARAMNAME"))->SetValue(QStringLiteral("@Text"));
    m->cdsParam.Post();
    m->cdsAction.Append();
    m->cdsAction.FieldByName(QStringLiteral("Name"))->SetValue(QStringLiteral("Linii"));
    m->cdsAction.FieldByName(QStringLiteral("ProcedureName"))->SetValue(QStringLiteral("qir_act_LiniiFactura"));
    m->cdsAction.FieldByName(QStringLiteral("ParameterValues"))->SetValue(QStringLiteral(":Nr"));
    m->cdsAction.Post();
    QCOMPARE(count(*m_con, QStringLiteral("select count(*) from QIR_REP_PARAM where REPORTID = %1 and NAME = 'Text'").arg(report)), 1);
    // The new name is on the server although the test never posted the report itself: appending
    // the parameter did it.
    QCOMPARE(count(*m_con, QStringLiteral("select count(*) from QIR_REP_REPORT where NAME = 'Raport nou redenumit'")), 1);

    // Deleting the report takes its parameters and actions along.
    m->cdsReport.Delete();
    QCOMPARE(count(*m_con, QStringLiteral("select count(*) from QIR_REP_REPORT where REPORTID = %1").arg(report)), 0);
    QCOMPARE(count(*m_con, QStringLiteral("select count(*) from QIR_REP_PARAM where REPORTID = %1").arg(report)), 0);
    // The category goes last, once its report is gone, and the catalogue is back to the demo rows
    // for the tests that follow.
    m->cdsCategory.Delete();
    QCOMPARE(count(*m_con, QStringLiteral("select count(*) from QIR_REP_REPORTCATEGORY where REPORTCATEGORYID = %1").arg(category)), 0);
}

// The two flags of a row tell rights from choice. Where both are false the person may not see the
// report at all, and showing all reports does not change that. False followed by true means that
// he hid it himself.
void tst_RapDataModule::rights_data()
{
    QTest::addColumn<int>("person");
    QTest::addColumn<int>("category");
    QTest::addColumn<QString>("report");
    QTest::addColumn<bool>("listed");          // with "Vezi toate rapoartele" off
    QTest::addColumn<bool>("listedWithAll");   // with it on
    QTest::newRow("administrator, inactive") << 1 << 3 << "Test raport inactiv" << true << true;
    QTest::newRow("administrator, group only") << 1 << 3 << "Test 130001 randuri" << true << true;
    QTest::newRow("user, inactive") << 2 << 3 << "Test raport inactiv" << false << false;
    QTest::newRow("user, outside his groups") << 2 << 3 << "Test 130001 randuri" << false << false;
    // The same report is used for persons 2 and 3: hiding is kept per person, so it is missing for
    // the one and listed for the other.
    QTest::newRow("user, hidden by him") << 2 << 3 << "Test 65000 randuri" << false << true;
    QTest::newRow("other user, hidden by someone else") << 3 << 3 << "Test 65000 randuri" << true << true;
    QTest::newRow("user, ordinary report") << 2 << 2 << "Facturi neachitate" << true << true;
}

void tst_RapDataModule::rights()
{
    QFETCH(int, person);
    QFETCH(int, category);
    QFETCH(QString, report);
    QFETCH(bool, listed);
    QFETCH(bool, listedWithAll);
    auto m = module(person);
    // The report list holds the current category only, so a report of another category would look
    // like one that is not allowed.
    QVERIFY(m->cdsCategory.Locate(QStringLiteral("REPORTCATEGORYID"), {category}));
    QCOMPARE(reportNames(m->cdsReport).contains(report), listed);
    // The same module is used for both checks, so the list has to be filtered again when the
    // setting changes.
    m->SetShowAll(true);
    QCOMPARE(reportNames(m->cdsReport).contains(report), listedWithAll);
}

void tst_RapDataModule::hidingAndShowingLeavesOneRowAtMost()
{
    // A person's own tick writes his own row: the server takes the person from the session.
    const auto maria = ReportFixtures::personConnection(m_db->name(), 3);
    auto m = module(3, maria.get());
    // Counted on m_con while the module writes through the other connection, so the row must have
    // been committed to be seen.
    const QString hidden = QStringLiteral("select count(*) from QIR_REP_REPORT_USER_NOTVISIBLE where REPORTID = 1 and IDPERSOANA = 3");
    QVERIFY(m->cdsReport.Locate(QStringLiteral("REPORTID"), {1}));
    const int before = m->cdsReport.RecordCount();
    m->cdsReport.Edit();
    m->cdsReport.FieldByName(QStringLiteral("Visible"))->SetValue(0);
    m->cdsReport.Post();
    QCOMPARE(count(*m_con, hidden), 1);
    QCOMPARE(m->cdsReport.RecordCount(), before - 1);   // gone from the filtered list

    // A hidden report can be edited again only after it is listed again, so all reports are shown
    // before it is located.
    m->SetShowAll(true);
    QVERIFY(m->cdsReport.Locate(QStringLiteral("REPORTID"), {1}));
    m->cdsReport.Edit();
    // Another field is changed while Visible stays 0. Posting must not add a second row for the
    // same report and person, so the count remains 1.
    m->cdsReport.FieldByName(QStringLiteral("Description"))->SetValue(QStringLiteral("Hidden twice"));
    m->cdsReport.Post();
    QCOMPARE(count(*m_con, hidden), 1);
    m->cdsReport.Edit();
    m->cdsReport.FieldByName(QStringLiteral("Visible"))->SetValue(1);
    m->cdsReport.Post();
    QCOMPARE(count(*m_con, hidden), 0);
    // The hidden report of person 2 comes from the demo data and must survive what person 3 does.
    QCOMPARE(count(*m_con, QStringLiteral("select count(*) from QIR_REP_REPORT_USER_NOTVISIBLE where REPORTID = 6 and IDPERSOANA = 2")), 1);
}

// Both persons have the report in edit before either of them posts, so the second Post works on
// data read before the first one's row existed. Each must add or remove the row of its own person
// and leave the other's alone.
void tst_RapDataModule::twoUsersHideTheSameReport()
{
    const auto ionCon = ReportFixtures::personConnection(m_db->name(), 2);
    const auto mariaCon = ReportFixtures::personConnection(m_db->name(), 3);
    auto ion = module(2, ionCon.get());
    auto maria = module(3, mariaCon.get());
    for (TRapDataModule *m : {ion.get(), maria.get()}) {
        QVERIFY(m->cdsCategory.Locate(QStringLiteral("REPORTCATEGORYID"), {2}));
        QVERIFY(m->cdsReport.Locate(QStringLiteral("REPORTID"), {5}));
        m->cdsReport.Edit();
        m->cdsReport.FieldByName(QStringLiteral("Visible"))->SetValue(0);
    }
    ion->cdsReport.Post();
    maria->cdsReport.Post();
    const QString rows = QStringLiteral("select count(*) from QIR_REP_REPORT_USER_NOTVISIBLE where REPORTID = 5");
    QCOMPARE(count(*m_con, rows), 2);
    ion->SetShowAll(true);
    QVERIFY(ion->cdsReport.Locate(QStringLiteral("REPORTID"), {5}));
    ion->cdsReport.Edit();
    ion->cdsReport.FieldByName(QStringLiteral("Visible"))->SetValue(1);
    ion->cdsReport.Post();
    // Of the two rows one is left after Ion shows the report again; the next count makes sure that
    // it is the row of person 3.
    QCOMPARE(count(*m_con, rows), 1);   // Maria's choice stays hers
    QCOMPARE(count(*m_con, QStringLiteral("select count(*) from QIR_REP_REPORT_USER_NOTVISIBLE where REPORTID = 5 "
                                          "and IDPERSOANA = 3")), 1);
}

// The expected lists are in the order of the routine's declaration, with the return value as the
// first entry even when there are no parameters. That entry is what tells a routine without
// parameters from an unknown one, whose list is empty.
void tst_RapDataModule::procedureParams_data()
{
    QTest::addColumn<QString>("routine");
    QTest::addColumn<QStringList>("params");   // name:type, the return value first
    QTest::newRow("trial balance") << "_rpt__BalantaVerificare"
        << QStringList{"@RETURN_VALUE:integer", "@datastart:date", "@dataend:date", "@cont:varchar", "@doarcusold:varchar"};
    // A routine is found whatever the case of its name, and the parameter names come back in small
    // letters.
    QTest::newRow("name in capitals") << "_RPT__FACTURINEACHITATE"
        << QStringList{"@RETURN_VALUE:integer", "@idpartener:integer", "@iddocument:bigint", "@doarscadente:varchar",
                       "@sumaminima:numeric", "@tipdocument:varchar", "@datareferinta:date"};
    QTest::newRow("multi-select") << "_rpt__JurnalCont"
        << QStringList{"@RETURN_VALUE:integer", "@conturi:integer", "@datastart:date", "@dataend:date"};
    QTest::newRow("no parameters") << "_rpt__Test65000" << QStringList{"@RETURN_VALUE:integer"};
    QTest::newRow("refcursors") << "_rpt__TestRefcursor" << QStringList{"@RETURN_VALUE:integer", "@luni:integer"};
    QTest::newRow("unknown") << "_rpt__Nimic" << QStringList{};
    // The quote in the name has to reach the server as part of a value. It then matches no routine
    // and gives an empty list, and the count of _Persoana at the end of the test shows that
    // nothing else ran.
    QTest::newRow("hostile name") << "x'); drop table _Persoana; --" << QStringList{};
}

void tst_RapDataModule::procedureParams()
{
    QFETCH(QString, routine);
    QFETCH(QStringList, params);
    auto m = module(1);
    m->OpenProcParams(routine);
    QStringList got;
    // The list is built in dataset order and compared as a whole, so a missing, extra or misplaced
    // parameter fails the test.
    for (m->cdsProcParams.First(); !m->cdsProcParams.Eof(); m->cdsProcParams.Next())
        got << m->cdsProcParams.FieldByName(QStringLiteral("PARAMETER_NAME"))->AsString() + u':'
                   + m->cdsProcParams.FieldByName(QStringLiteral("TYPE_NAME"))->AsString();
    QCOMPARE(got, params);
    // Every type name is one the values row can cast a value to.
    for (const QString &p : params) {
        // From "@RETURN_VALUE:integer" this makes cast(null as integer); a type name the server
        // does not know would raise an error. For an unknown routine the loop has nothing to do.
        Query cast(*m_con, QStringLiteral("select cast(null as %1)").arg(p.section(u':', 1)));
        cast.open();
    }
    QCOMPARE(count(*m_con, QStringLiteral("select count(*) from _Persoana")), 4);
}

void tst_RapDataModule::serverLists()
{
    // In a LIKE pattern an underscore stands for any one character, so _rpt__ would also accept
    // this name: x for the first underscore, then rpt, then y and z for the other two.
    m_db->ownerExecute(QStringLiteral("create function xrptyzabc() returns integer language sql as $$ select 1 $$"));
    auto m = module(1);
    m->OpenProcedures();
    const QStringList procedures = reportNames(m->cdsProcedures);
    // PostgreSQL folds unquoted names to small letters, so the list has them that way although
    // other tests write _rpt__BalantaVerificare.
    QVERIFY(procedures.contains(QStringLiteral("_rpt__balantaverificare")));
    QVERIFY(procedures.contains(QStringLiteral("_rpt__testrefcursor")));
    QVERIFY(!procedures.contains(QStringLiteral("qir_act_liniifactura")));
    QVERIFY(!procedures.contains(QStringLiteral("xrptyzabc")));   // "_" is no wildcard here

    m->OpenTables();
    QVERIFY(m->cdsTables.Locate(QStringLiteral("name"), {QStringLiteral("_persoana")}));
    // The suggested alias drops the leading underscore of the table name: _persoana becomes
    // persoana.
    QCOMPARE(m->cdsTables.FieldByName(QStringLiteral("alias"))->AsString(), QStringLiteral("persoana"));
    // A table of the erp schema is listed with the schema in front, and OpenColumns below takes
    // the name in that same form.
    QVERIFY(m->cdsTables.Locate(QStringLiteral("name"), {QStringLiteral("erp.partener")}));
    QVERIFY(m->cdsTables.Locate(QStringLiteral("name"), {QStringLiteral("vrptconturi")}));

    m->OpenColumns(QStringLiteral("erp.partener"));
    const QStringList columns = reportNames(m->cdsColumns);
    QVERIFY(columns.contains(QStringLiteral("id_partener")));
    QVERIFY(columns.contains(QStringLiteral("nume")));
    // The whole text is looked up as one table name, so it finds no columns and the table it
    // mentions keeps its four rows.
    m->OpenColumns(QStringLiteral("_persoana'; drop table _Persoana; --"));
    QCOMPARE(m->cdsColumns.RecordCount(), 0);
    QCOMPARE(count(*m_con, QStringLiteral("select count(*) from _Persoana")), 4);
}

void tst_RapDataModule::historyPurgesAndLocates()
{
    // Runs logged by other tests would spoil the exact counts below.
    m_con->execute(QStringLiteral("delete from log_report"));
    // Two sessions of Popescu Ion: one of today, one that logged in eleven days ago.
    Connection today, old;
    today.open(m_db->connectionString());
    old.open(m_db->connectionString());
    ReportFixtures::registerSession(today, 2);
    ReportFixtures::registerSession(old, 2);
    // Logs one run on the given connection and returns its id. The person is not passed: the
    // server takes him from the session registered on that connection.
    auto run = [](Connection &c, const QString &name, const QString &procedure) {
        Query q(c, QStringLiteral("select IdLog from _LogReportRun(:N, :P, :F)"));
        q.setParamValue(QStringLiteral("N"), name);
        q.setParamValue(QStringLiteral("P"), procedure);
        q.setParamValue(QStringLiteral("F"), QStringLiteral("@IdPartener = 990001"));
        q.open();
        return q.value(0).toInt();
    };
    const int recent = run(today, QStringLiteral("Facturi neachitate"), QStringLiteral("_rpt__FacturiNeachitate"));
    // Same routine but a name that no report has, as after a report was renamed. It stays in the
    // history without a report to go to.
    const int renamed = run(today, QStringLiteral("Nume vechi"), QStringLiteral("_rpt__FacturiNeachitate"));
    const int stale = run(old, QStringLiteral("Facturi neachitate"), QStringLiteral("_rpt__FacturiNeachitate"));
    // The login time is kept both with the session and with the logged run, so both are moved back
    // by the same eleven days and remain in step.
    m_con->execute(QStringLiteral("update _ConnectedUsers set Login_time = Login_time - interval '11 days' where SPID = %1; "
                                  "update LOG_LOG set Login_time = Login_time - interval '11 days' where Id = %2")
                       .arg(old.serverProcessId()).arg(stale));

    // Opening the module is what purges the old runs, so the count has to come after it. Of the
    // three runs logged above, recent and renamed are left.
    auto m = module(2);
    QCOMPARE(count(*m_con, QStringLiteral("select count(*) from log_report where IdLog = %1").arg(stale)), 0);
    QCOMPARE(m->cdsHistory.RecordCount(), 2);
    QVERIFY(m->cdsHistory.Locate(QStringLiteral("IdLog"), {recent}));
    QCOMPARE(m->cdsHistory.FieldByName(QStringLiteral("Persoana"))->AsString(), QStringLiteral("Popescu Ion"));
    QCOMPARE(m->cdsHistory.FieldByName(QStringLiteral("Versiune"))->AsString(), QStringLiteral("1.0.0.1"));
    // The report may be in another category than the current one, so both lists have to move: to
    // category 2 first and then to report 4 within it.
    QVERIFY(m->LocateFromHistory());
    QCOMPARE(m->cdsCategory.FieldByName(QStringLiteral("REPORTCATEGORYID"))->AsInteger(), 2);
    QCOMPARE(m->cdsReport.FieldByName(QStringLiteral("REPORTID"))->AsInteger(), 4);

    QVERIFY(m->cdsHistory.Locate(QStringLiteral("IdLog"), {renamed}));
    QVERIFY(m->cdsHistory.FieldByName(QStringLiteral("REPORTID"))->IsNull());
    // With no report behind the run the result is false; having the same routine as an existing
    // report is not enough.
    QVERIFY(!m->LocateFromHistory());

    QCOMPARE(module(3)->cdsHistory.RecordCount(), 0);   // someone else's runs stay his
    QCOMPARE(module(1)->cdsHistory.RecordCount(), 2);   // the administrator sees them all
}

void tst_RapDataModule::runLogCutsLongFilters()
{
    // The text is 1514 characters long: 13 up to and including ș, 1500 times x and the closing
    // quote. The first 1000 must be kept, that is 987 times x. As ș takes two bytes in UTF-8, a
    // cut by bytes would keep one x less.
    const QString filters = QStringLiteral("@Conturi = 'ș%1'").arg(QString(1500, u'x'));
    Query q(*m_con, QStringLiteral("select IdLog from _LogReportRun('Jurnal', '_rpt__JurnalCont', :F)"));
    q.setParamValue(QStringLiteral("F"), filters);
    q.open();
    const int id = q.value(0).toInt();
    Query stored(*m_con, QStringLiteral("select Filters, ll.TableName from log_report l join LOG_LOG ll on ll.Id = l.IdLog "
                                        "where IdLog = :Id"));
    stored.setParamValue(QStringLiteral("Id"), id);
    stored.open();
    QCOMPARE(stored.value(0).toString(), filters.left(1000));
    // The caller passes no table name; the logging routine fills it in by itself.
    QCOMPARE(stored.value(1).toString(), QStringLiteral("_Report"));
}

// A process id reused by a connection that never registered (the command line): its run is
// not listed under an older session of another person, nor purged with it.
void tst_RapDataModule::unregisteredRunIsNotTakenForAnOldSession()
{
    Connection cli;
    cli.open(m_db->connectionString());
    // Another person's old session row: only the server's administrator may write one for her.
    TestDatabase::adminExecute(m_db->name(), QStringLiteral("insert into _ConnectedUsers (SPID, Login_time, HostName, IdUser, Versiune) values "
                                                            "(%1, localtimestamp - interval '20 days', 'alt', 3, '0.9')").arg(cli.serverProcessId()));
    // Logged on the connection that never registered, while the session table holds a row with the
    // same process id and a login time twenty days back.
    Query q(cli, QStringLiteral("select IdLog from _LogReportRun('Jurnal', '_rpt__JurnalCont', '@Cont = NULL')"));
    q.open();
    const int id = q.value(0).toInt();
    QVERIFY(id > 0);
    // The run must carry the start time of the server process as its login time. Had it taken the
    // time from the old session row, the join would find nothing.
    QCOMPARE(count(cli, QStringLiteral("select count(*) from LOG_LOG ll join pg_stat_activity a on a.pid = ll.SPID "
                                       "where ll.Id = %1 and ll.Login_time = a.backend_start::timestamp").arg(id)), 1);
    QCOMPARE(module(3)->cdsHistory.RecordCount(), 0);   // not the other person's run
    // Checked after the module of person 3 was opened, because that opening is what purges old
    // runs.
    QCOMPARE(count(*m_con, QStringLiteral("select count(*) from log_report where IdLog = %1").arg(id)), 1);   // not purged
}

void tst_RapDataModule::keyLogKeepsRunsOfTheSameChoice()
{
    // One window, one session number, the same account chosen for two runs.
    m_con->execute(QStringLiteral(
        "insert into LOG_QIR_REP_KEYS (SESSION, KEYID, LOGINDATE, SPID, IDLOG) values "
        "(77, '4111', '2024-05-01 10:00', 42, 501), (77, '4111', '2024-05-01 10:00', 42, 502)"));
    // The two rows differ in IDLOG alone, so a lookup by session number and key could not tell the
    // runs apart. Each run must get its one key back and not two.
    auto m = module(1);
    for (int idLog : {501, 502}) {
        m->qHistoryKeys.setParamValue(QStringLiteral("session"), 77);
        m->qHistoryKeys.setParamValue(QStringLiteral("IdLog"), idLog);
        m->qHistoryKeys.open();
        QCOMPARE(m->qHistoryKeys.recordCount(), 1);
        QCOMPARE(m->qHistoryKeys.value(0).toString(), QStringLiteral("4111"));
        // The query is closed before the next run's parameters are set on it.
        m->qHistoryKeys.close();
    }
}

// Covers the two ways a routine can give its results, as a table or as cursors, and both must come
// back as a list of sets. The transaction level is checked after a good run and after a failed
// one, since whatever the runner opens it has to close in either case.
void tst_RapDataModule::resultSetsOfTablesAndCursors()
{
    ReportRoutine empty(*m_con, QStringLiteral("_rpt__TestGol"));
    auto sets = empty.openAll();
    // A table without rows is still one result set, and its columns are known, so a grid can show
    // the headers.
    QCOMPARE(int(sets.size()), 1);
    QCOMPARE(sets[0]->recordCount(), 0);
    QCOMPARE(sets[0]->field(1).name, QStringLiteral("Text"));

    ReportRoutine cursors(*m_con, QStringLiteral("_rpt__TestRefcursor"));
    // The number of months decides the columns of the first set: two months give Luna 1 and Luna 2
    // after the two fixed columns.
    cursors.setParam(QStringLiteral("@Luni"), 2);
    sets = cursors.openAll();
    QCOMPARE(int(sets.size()), 2);
    QStringList names;
    for (const FieldInfo &f : sets[0]->fields())
        names << f.name;
    QCOMPARE(names, (QStringList{"Cod", "Partener", "Luna 1", "Luna 2"}));
    QCOMPARE(sets[1]->field(0).name, QStringLiteral("Parteneri"));
    // Read after openAll has returned. A PostgreSQL cursor normally ends with its transaction, so
    // the rows must have been fetched by then.
    QVERIFY(sets[1]->value(0).toInt() >= 1);
    QCOMPARE(m_con->transactionLevel(), 0);

    // The grid's set; the routine twice on one connection (cursor names are reused).
    auto first = cursors.openFirst();
    // Four columns identify this as the first of the two sets.
    QCOMPARE(first->fieldCount(), 4);

    ReportRoutine refused(*m_con, QStringLiteral("_rpt__TestEroare"));
    try {
        refused.openAll();
        QFAIL("no error");
    } catch (const DbError &e) {
        QVERIFY(e.message().contains(QStringLiteral("Eroare: Raportul nu poate rula")));
    }
    // A failed statement blocks the rest of its transaction in PostgreSQL, so the level must be
    // back at zero before the connection is used for the next routine.
    QCOMPARE(m_con->transactionLevel(), 0);

    ReportRoutine big(*m_con, QStringLiteral("_rpt__Test65000"));
    // The full number of rows has to arrive, with no limit cutting it short.
    QCOMPARE(big.openFirst()->recordCount(), 65000);
}

// Scripts a report, deletes it on the server and runs the script to bring it back. The ids must be
// restored as well, since the checks look for report 4 and parameter 9 again. It also leaves the
// demo report in place for the tests that follow.
void tst_RapDataModule::scriptRecreatesTheReport()
{
    auto m = module(1);
    QVERIFY(m->cdsCategory.Locate(QStringLiteral("REPORTCATEGORYID"), {2}));
    QVERIFY(m->cdsReport.Locate(QStringLiteral("REPORTID"), {4}));
    const QString script = m->ScriptReport();
    const QStringList lines = script.split(u'\n');
    QCOMPARE(lines.first(), QStringLiteral("-- Raport 4: Facturi neachitate"));
    // Counts lines and not statements, so each insert has to start on a line of its own.
    QCOMPARE(lines.filter(QStringLiteral("insert into QIR_REP_PARAM")).size(), 5);
    QCOMPARE(lines.filter(QStringLiteral("insert into QIR_REP_REPORT_ACTION")).size(), 3);

    const QString where = QStringLiteral("select WHERECLAUSE from QIR_REP_PARAM where PARAMID = 9");
    // The clause of one parameter is kept from before the deletion and compared afterwards, which
    // shows that the script quotes such a text correctly.
    Query before(*m_con, where);
    before.open();
    const QString clause = before.value(0).toString();
    before.close();
    // Deleted with a plain statement and not through the module, so it is the server that removes
    // the parameters together with the report.
    m_con->execute(QStringLiteral("delete from QIR_REP_REPORT where REPORTID = 4"));
    QCOMPARE(count(*m_con, QStringLiteral("select count(*) from QIR_REP_PARAM where REPORTID = 4")), 0);
    // The whole script goes to the server in one call, comment lines included.
    m_con->execute(script);
    QCOMPARE(count(*m_con, QStringLiteral("select count(*) from QIR_REP_PARAM where REPORTID = 4")), 5);
    Query after(*m_con, where);
    after.open();
    QCOMPARE(after.value(0).toString(), clause);
}

void tst_RapDataModule::onlyTheAdministratorWritesClauses()
{
    Connection user, admin;
    user.open(m_db->connectionString());
    admin.open(m_db->connectionString());
    ReportFixtures::registerSession(user, 2);
    ReportFixtures::registerSession(admin, 1);
    // The clause holds a second statement, but it is bound into a text column and merely stored
    // here. The same insert serves both persons, so the outcome depends on who sends it and not on
    // the statement.
    auto write = [](Connection &c, int paramId) {
        Query q(c, QStringLiteral("insert into QIR_REP_PARAM (PARAMID, REPORTID, NAME, PARAMNAME, WHERECLAUSE) "
                                  "values (:Id, 1, 'P', '@P', '1 = 1; delete from _Persoana')"));
        q.setParamValue(QStringLiteral("Id"), paramId);
        q.exec();
    };
    // The catalogue is the administrators': an ordinary person writes none of it, not even a
    // caption, whatever his program claims.
    const QStringList refused{QStringLiteral("update QIR_REP_PARAM set NAME = 'Cont ales' where PARAMID = 3"),
                              QStringLiteral("update QIR_REP_PARAM set ORDERFIELD = 'denumire desc' where PARAMID = 3"),
                              QStringLiteral("insert into _ConnectedUsers (SPID, Login_time, HostName, IdUser, Versiune) "
                                             "select pg_backend_pid(), now(), 'x', 1, '1.0.0.1'")};
    // The last of these statements tries to register the user's own process as person 1. It has to
    // be refused too, because the server reads the person from that table.
    for (const QString &sql : refused) {
        try {
            Query q(user, sql);
            q.exec();
            QFAIL(qPrintable(QStringLiteral("an ordinary person could: ") + sql));
        } catch (const DbError &e) {
            // 42501 is PostgreSQL's code for insufficient privilege. Checking it makes sure the
            // statement failed for lack of rights and not for a constraint or a typing error.
            QVERIFY2(e.sqlState() == QLatin1String("42501"), qPrintable(e.message()));
        }
    }
    try {
        write(user, 901);
        QFAIL("an ordinary user wrote a clause");
    } catch (const DbError &e) {
        QCOMPARE(e.sqlState(), QStringLiteral("42501"));
    }
    // The administrator's insert has to pass, which also proves that the refused one was valid. Of
    // the ids 901 and 902 only the second is then found.
    write(admin, 902);
    QCOMPARE(count(*m_con, QStringLiteral("select count(*) from QIR_REP_PARAM where PARAMID in (901, 902)")), 1);
}

void tst_RapDataModule::idGenerator()
{
    auto m = module(1);
    const int a = m->GetNextId(QStringLiteral("Session"));
    // The same counter under another spelling: upper and lower case must not matter, so the second
    // number is above the first.
    const int b = m->GetNextId(QStringLiteral("SESSION"));
    QVERIFY(b > a);
    // Ids up to 12 are taken to be in use by the demo reports, so the counter has to continue
    // after them.
    QVERIFY(m->GetNextId(QStringLiteral("REPORT")) > 12);
    // An unknown counter name is an error from the server and does not start a new counter.
    QVERIFY_THROWS_EXCEPTION(DbError, m->GetNextId(QStringLiteral("Altceva")));
}

QTEST_MAIN(tst_RapDataModule)
#include "tst_RapDataModule.moc"
