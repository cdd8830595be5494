/*
 * Exercises TReportParams against a real database: how the parameters of a routine and their
 * catalogue configuration become typed inputs, and how these become arguments, filter text and
 * stored keys. The helper build() creates a model and its panel for one report; a test then edits
 * Values, Dates or Multi and looks at AssignArguments or at a dependent lookup. Keys of
 * multi-select parameters go through TReportKeys to a table, where a routine on another connection
 * finds them by session number. The tests share one database and two connections, so rows inserted
 * by one test stay visible to the later ones.
 */
#include "Connection.h"
#include "QirException.h"
#include "Query.h"
#include "RapDataModule.h"
#include "ReportFixtures.h"
#include "ReportKeys.h"
#include "ReportParams.h"
#include "Session.h"
#include "TestDatabase.h"

#include <QtTest>
#include <memory>

namespace {
// Gives the first column of the first row, or an invalid QVariant when the query returns no rows.
QVariant value(Connection &con, const QString &sql)
{
    Query q(con, sql);
    q.open();
    return q.eof() ? QVariant() : q.value(0);
}
} // namespace

// The parameter panel's model over the demo catalogue, and the keys of multi-select parameters.
class tst_ReportParams : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs the slots in the order declared here, with initTestCase first and
    // cleanupTestCase last.
    void initTestCase();
    void cleanupTestCase();
    void kindsAndArguments_data();
    void kindsAndArguments();
    void mandatoryParametersRefuseTheRun();
    void partnerRereadsOnlyItsDependentLookup();
    void activeValuesNarrowTheLookup();
    void missingRoutineAndConfigurationMismatch();
    void multiSelectKeepsOneRowPerKeyAndPassesNullForAll();
    void keysAreWrittenReadOnAnotherConnectionAndDeleted();
    void restoreRunPutsBackValuesAndKeys();
    void restoredValuesAreExact();
    void listParameterComparedOnlyWithNullIsTyped();

private:
    std::unique_ptr<TReportParams> build(int reportId, const QString &procedure)
    {
        // The constructor alone does not fill Params; BuildParamPanel does, so callers get a model
        // that is ready to use. A test that must set something before the panel is built creates
        // the object itself.
        auto p = std::make_unique<TReportParams>(*m_rap, *m_own, reportId, procedure);
        p->BuildParamPanel();
        return p;
    }
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<Connection> m_con, m_own;
    std::unique_ptr<TRapDataModule> m_rap;
};

void tst_ReportParams::initTestCase()
{
    m_db = std::make_unique<TestDatabase>();
    m_con = std::make_unique<Connection>();
    m_con->open(m_db->connectionString());
    ReportFixtures::loadDemoReports(*m_db);
    // The duplicate needs its own open(). It is the second connection given to each TReportParams,
    // while the data module works on the first.
    m_own = m_con->duplicate();
    m_own->open();
    // The session is a single object for the whole process and gets a plain pointer here, which
    // cleanupTestCase has to clear.
    Session::instance().setConnection(m_con.get());
    Session::instance().idPersoana = 1;
    m_rap = std::make_unique<TRapDataModule>(m_con.get(), 1);
}

void tst_ReportParams::cleanupTestCase()
{
    // The order is the reverse of the setup: the module was given a pointer to m_con, the session
    // holds one too, and both connections are to the database that goes last. Resetting m_con
    // earlier would leave those pointers dangling.
    m_rap.reset();
    Session::instance().setConnection(nullptr);
    m_own.reset();
    m_con.reset();
    m_db.reset();
}

void tst_ReportParams::kindsAndArguments_data()
{
    // The kinds column has one letter per parameter, in panel order: L lookup, M multi-select, D
    // date, C check box, P plain. The filters column is the text expected for the log, in the same
    // order.
    QTest::addColumn<int>("reportId");
    QTest::addColumn<QString>("procedure");
    QTest::addColumn<QString>("kinds");
    QTest::addColumn<QString>("filters");
    // Defaults come from the configured queries; a date default reaches a date argument as a date.
    QTest::newRow("dates, tree lookup, check box") << 1 << "_rpt__BalantaVerificare" << "DDLC"
                                                   << "@DataStart = '20240101',@DataEnd = '20241231',@Cont = NULL,@DoarCuSold = NULL";
    // A multi-select that covers all rows passes NULL and not its session number.
    QTest::newRow("multi-select with every row") << 2 << "_rpt__JurnalCont" << "MDD"
                                                 << "@Conturi = NULL,@DataStart = '20240101',@DataEnd = '20240131'";
    // The invisible document type keeps its default; the date without configuration is a date.
    QTest::newRow("lookups, check box, plain, invisible") << 4 << "_rpt__FacturiNeachitate" << "LLCPPD"
                                                          << "@IdPartener = NULL,@IdDocument = NULL,@DoarScadente = NULL,"
                                                             "@SumaMinima = NULL,@TipDocument = 'FV',@datareferinta = NULL";
    // A routine without parameters gives two empty strings, and runs through the same checks.
    QTest::newRow("no parameters") << 6 << "_rpt__Test65000" << "" << "";
}

void tst_ReportParams::kindsAndArguments()
{
    QFETCH(int, reportId);
    QFETCH(QString, procedure);
    QFETCH(QString, kinds);
    QFETCH(QString, filters);
    auto p = build(reportId, procedure);
    // The letter is picked by the numeric value of the kind, so the string must follow the order
    // of TParamKind. A kind inserted in the middle of the enumeration would shift the letters
    // after it.
    QString got;
    for (const TProcParams &pp : p->Params)
        got += QStringLiteral("LMDCP").at(int(pp.Kind));
    QCOMPARE(got, kinds);
    const QList<QVariant> args = p->AssignArguments();
    QCOMPARE(TReportParams::BuildFiltersText(p->Params, args), filters);
    // The filter text shows a date as 20240101 even when the argument is a real date, so the type
    // is checked here. Text in that form would not convert with toDate().
    if (reportId == 1)
        QCOMPARE(args[0].toDate(), QDate(2024, 1, 1));
    // With no parameters there are no fields to hold, and the value data set stays closed.
    QCOMPARE(p->Values.Active(), !kinds.isEmpty());
}

void tst_ReportParams::mandatoryParametersRefuseTheRun()
{
    // The account must be in the table before the panel is built, or the lookup could not offer
    // it. The conflict clause lets several tests insert the same account.
    m_db->ownerExecute(QStringLiteral("insert into erp.cont (simbol, denumire, tip) values ('4111', 'Clienti', 'A') "
                                      "on conflict do nothing"));
    auto p = build(1, QStringLiteral("_rpt__BalantaVerificare"));
    // Dates are kept apart from Values and are keyed by the parameter's position: 1 is the end
    // date. A null QDate stands for an empty one.
    p->Dates[1] = QDate();
    // The labels come back in panel order. The check box is also null at this point but is not
    // listed, as it is not mandatory.
    QCOMPARE(p->MissingMandatory(), QStringList({QStringLiteral("Data sfarsit"), QStringLiteral("Cont")}));
    try {
        p->CheckMandatory();
        QFAIL("the check let an empty mandatory parameter through");
    } catch (const EQirException &e) {
        QCOMPARE(e.message(), QStringLiteral("Trebuie sa se completeze filtrele :\r\n        'Data sfarsit'\r\n        'Cont'\r\n"));
    }
    p->Dates[1] = QDate(2024, 6, 30);
    // A value the list does not hold is no value.
    p->Values.Edit();
    // The post itself succeeds with an unknown account; it is MissingMandatory that treats the
    // parameter as still empty.
    p->Values.Fields(2)->SetValue(QStringLiteral("NU-EXISTA"));
    p->Values.Post();
    QCOMPARE(p->MissingMandatory(), QStringList{QStringLiteral("Cont")});
    p->Values.Edit();
    p->Values.Fields(2)->SetValue(QStringLiteral("4111"));
    p->Values.Post();
    // Must return without raising: an exception here would leave the test function and fail it.
    p->CheckMandatory();
    // A string argument receives a date as yyyymmdd text.
    QCOMPARE(p->AssignArguments().at(2).toString(), QStringLiteral("4111"));
}

void tst_ReportParams::partnerRereadsOnlyItsDependentLookup()
{
    m_db->ownerExecute(QStringLiteral(
        "insert into erp.partener (id_partener, nume, tip_persoana, cod_fiscal, platitor_tva, cod_tara, is_client, moneda) "
        "values (990002, 'Șoim ț SRL', 'J', 'IE123', true, 'IE', false, 'EUR') on conflict do nothing"));
    // Built after the insert, so the partner list already includes the new partner.
    auto p = build(4, QStringLiteral("_rpt__FacturiNeachitate"));
    // The document list depends on parameter 0, the partner. The same pointer is used to the end
    // of the test, so the list has to be reread in place and not replaced by a new object.
    TQirClientDataSet *facturi = p->LookupOf(1);
    QVERIFY(facturi);
    const int all = facturi->RecordCount();
    QVERIFY(all >= 1);
    p->Values.Edit();
    p->Values.Fields(0)->SetValue(990002);
    // Posting the record is what sets off the reread; the test makes no call of its own to refresh
    // the list.
    p->Values.Post();
    QCOMPARE(facturi->RecordCount(), 0);         // the new partner has no invoice
    p->Values.Edit();
    // Going back to a partner with an invoice shows that the list fills again after being empty.
    p->Values.Fields(0)->SetValue(990001);
    p->Values.Post();
    QCOMPARE(facturi->RecordCount(), 1);
    QCOMPARE(facturi->Fields(0)->AsLargeInt(), 990000001LL);
}

void tst_ReportParams::activeValuesNarrowTheLookup()
{
    auto p = std::make_unique<TReportParams>(*m_rap, *m_own, 4, QStringLiteral("_rpt__FacturiNeachitate"));
    // Set before the panel is built, because the lookups are read while it is being built. A later
    // change needs another BuildParamPanel, as below.
    p->SetActiveValues(true);
    p->BuildParamPanel();
    const int active = p->LookupOf(0)->RecordCount();
    p->SetActiveValues(false);
    p->BuildParamPanel();
    // The strict comparison needs at least one partner who is not a client. The test before this
    // one inserts one, with is_client false.
    QVERIFY(p->LookupOf(0)->RecordCount() > active);   // the partner that is no client shows only now
    // With the restriction off there is no where clause: the table name is followed directly by
    // the ordering. The comparison is literal, down to the two spaces after "by".
    QVERIFY(p->LookupSQL(p->Params[0]).endsWith(QStringLiteral(" from erp.partener order by  nume")));
}

void tst_ReportParams::missingRoutineAndConfigurationMismatch()
{
    // Created outside the try block: naming an unknown routine is accepted by the constructor and
    // refused only when the panel is built.
    auto missing = std::make_unique<TReportParams>(*m_rap, *m_own, 99, QStringLiteral("_rpt__NuExista"));
    try {
        missing->BuildParamPanel();
        QFAIL("a missing routine was accepted");
    } catch (const EQirException &e) {
        QVERIFY(e.message().contains(QStringLiteral("_rpt__NuExista")));
    }
    // Report 8's routine declares @Text without configuration; a configured @Absent is not declared.
    m_db->ownerExecute(QStringLiteral("insert into QIR_REP_PARAM (PARAMID, REPORTID, NAME, PARAMNAME) values (900, 8, 'Absent', '@Absent')"));
    auto p = build(8, QStringLiteral("_rpt__TestGol"));
    // The routine decides which parameters exist. The configured @Absent adds none, while the
    // unconfigured one still appears, as a plain field.
    QCOMPARE(p->Count(), 1);
    QCOMPARE(p->Params[0].Kind, TParamKind::Plain);
    // Without a configured name the label is the declared one, in lower case because PostgreSQL
    // folds unquoted identifiers.
    QCOMPARE(p->Params[0].Label(), QStringLiteral("text"));   // as the server declares it
    // One warning for each direction: declared but not configured, and configured but not
    // declared. Neither stops the panel from being built.
    QCOMPARE(p->Warnings.size(), 2);
    QVERIFY(p->Warnings.join(u' ').contains(QStringLiteral("@Absent")));
}

void tst_ReportParams::multiSelectKeepsOneRowPerKeyAndPassesNullForAll()
{
    auto p = build(2, QStringLiteral("_rpt__JurnalCont"));
    // A reference into the model, valid for the panel as it is now. After the rebuild below the
    // entry is looked up again.
    TMultiSelect &m = *p->Multi.value(0);
    QVERIFY(m.Session > 0);
    // The field of a multi-select parameter holds the session number, not the chosen keys.
    QCOMPARE(p->Values.Fields(0)->AsInteger(), m.Session);
    QVERIFY(m.All);
    m.Add(QStringLiteral("4111 Clienti"), QStringLiteral("4111"));
    // The second Add has the same key and changes nothing, so the list keeps one entry.
    m.Add(QStringLiteral("4111 Clienti"), QStringLiteral("4111"));
    QCOMPARE(m.Keys(), QStringList{QStringLiteral("4111")});
    // Add has also switched All off, as the argument is now the session number under which the
    // routine can find the keys.
    QCOMPARE(p->AssignArguments().at(0).toInt(), m.Session);
    // All takes precedence over the keys: one is still chosen, yet the argument is null.
    m.All = true;
    QVERIFY(p->AssignArguments().at(0).isNull());
    // A rebuild draws a new session and forgets the choice.
    const int before = m.Session;
    p->BuildParamPanel();
    QVERIFY(p->Multi.value(0)->Session != before);
    QVERIFY(p->Multi.value(0)->Keys().isEmpty());
}

void tst_ReportParams::keysAreWrittenReadOnAnotherConnectionAndDeleted()
{
    // The routine returns what it finds stored under the session passed to it, which is how a
    // report reads its multi-select keys.
    m_db->ownerExecute(QStringLiteral(
        "create function _rpt__TestChei(Sesiune integer) returns table (\"Cheie\" varchar) language sql stable as $$ "
        "select keyId::varchar from QIR_REP_KEYS where session = Sesiune order by 1 $$"));
    // These would break SQL or array text put together without escaping: quotes, commas, braces
    // and a backslash. The third has characters outside ASCII, with an emoji that takes two UTF-16
    // units, and the last is longer than a key may be.
    const QStringList hostile{QStringLiteral("O'Neil & <Sons> \"Ltd\""), QStringLiteral("a,b{c}\\d"),
                              QStringLiteral("ș ț ă î â 漢字 😀"), QString(120, u'x')};
    const int idLog = TReportKeys::LogRun(*m_con, QStringLiteral("Test"), QStringLiteral("_rpt__TestChei"), QString());
    // One call writes several sessions. The result counts keys, not sessions: 4 + 1 = 5.
    QCOMPARE(TReportKeys::WriteKeys(*m_con, {{777001, hostile}, {777002, {QStringLiteral("k")}}}, idLog), 5);
    // The routine runs on another connection, as the report window's.
    Query read(*m_own, QStringLiteral("select * from _rpt__TestChei(777001)"));
    QStringList got;
    for (read.open(); !read.eof(); read.next())
        got << read.value(0).toString();
    QStringList expected = hostile;
    expected[3] = QString(100, u'x');   // cut to 100 characters
    std::sort(expected.begin(), expected.end());
    // Both lists are sorted by QString, since the server's order by follows its own collation.
    std::sort(got.begin(), got.end());
    QCOMPARE(got, expected);
    // The log has the keys of both sessions under the one run.
    QCOMPARE(value(*m_con, QStringLiteral("select count(*) from LOG_QIR_REP_KEYS where IdLog = %1").arg(idLog)).toInt(), 5);
    // Deleting one window's session leaves the other's pending keys.
    TReportKeys::DeleteKeys(*m_con, {777001});
    QCOMPARE(value(*m_con, QStringLiteral("select count(*) from QIR_REP_KEYS where session = 777001")).toInt(), 0);
    QCOMPARE(value(*m_con, QStringLiteral("select count(*) from QIR_REP_KEYS where session = 777002")).toInt(), 1);
    // Removes the second session too, so no pending keys are left for later tests.
    TReportKeys::DeleteKeys(*m_con, {777002});
}

void tst_ReportParams::restoreRunPutsBackValuesAndKeys()
{
    auto p = build(2, QStringLiteral("_rpt__JurnalCont"));
    const int idLog = TReportKeys::LogRun(*m_con, QStringLiteral("Jurnal"), QStringLiteral("_rpt__JurnalCont"), QString());
    // Stored under session 555, as if by an earlier window; the panel built above has a session
    // number of its own.
    TReportKeys::WriteKeys(*m_con, {{555, {QStringLiteral("5121"), QStringLiteral("4111")}}}, idLog);
    // The filter text supplies the values, and the run id leads to the keys logged with it.
    p->RestoreRun(QStringLiteral("@Conturi = 555,@DataStart = '20240301',@DataEnd = NULL"), idLog);
    TMultiSelect &m = *p->Multi.value(0);
    QVERIFY(!m.All);
    QStringList keys = m.Keys();
    // Sorted because the order in which the keys come back is not part of what is checked.
    keys.sort();
    QCOMPARE(keys, QStringList({QStringLiteral("4111"), QStringLiteral("5121")}));
    QCOMPARE(p->AssignArguments().at(0).toInt(), m.Session);   // the current session, not the old one
    QCOMPARE(p->Dates.value(1), QDate(2024, 3, 1));
    QVERIFY(p->Dates.value(2).isNull());
    // The second restore works on the same model, so it must also clear what the first one set:
    // the keys go and All is switched on again.
    p->RestoreRun(QStringLiteral("@Conturi = NULL,@DataStart = NULL,@DataEnd = NULL"), idLog);
    QVERIFY(p->Multi.value(0)->All);
    QVERIFY(p->Multi.value(0)->Keys().isEmpty());
    TReportKeys::DeleteKeys(*m_con, {555});
}

// A value holding "," "=" or a quote comes back in its own parameter, unchanged.
void tst_ReportParams::restoredValuesAreExact()
{
    // The text contains a comma, an equals sign and the name of a real parameter with a value. A
    // plain split on commas would cut it here and put 7 into the amount.
    const QString hostile = QStringLiteral("O'Neil, @SumaMinima = 7,ș ț 漢字 😀 'x'");
    auto p = build(4, QStringLiteral("_rpt__FacturiNeachitate"));
    p->Values.Edit();
    // Position 3 is the minimum amount, entered as text as a user would type it; position 4 is the
    // document type.
    p->Values.Fields(3)->SetText(QStringLiteral("12.5"));
    p->Values.Fields(4)->SetValue(hostile);
    p->Values.Post();
    const QString filters = TReportParams::BuildFiltersText(p->Params, p->AssignArguments());
    auto q = build(4, QStringLiteral("_rpt__FacturiNeachitate"));
    // The run id can be 0 because this report has no multi-select parameter, hence no keys to
    // fetch. A second model is used so that nothing can be left over from the first.
    q->RestoreRun(filters, 0);
    QCOMPARE(q->Values.Fields(3)->AsString(), p->Values.Fields(3)->AsString());
    QCOMPARE(q->Values.Fields(4)->AsString(), hostile);
    QVERIFY(q->Values.Fields(0)->IsNull());
    // An empty text stays an empty text, not a null.
    QCOMPARE(TReportParams::SplitFiltersText(QStringLiteral("@A = '',@B = NULL,@C = 'NULL',@D = 5")),
             (QList<QVariant>{QString(), QVariant(), QStringLiteral("NULL"), QStringLiteral("5")}));
    // Asked separately because the comparison of the lists alone does not make the difference
    // between empty and null plain.
    QVERIFY(!TReportParams::SplitFiltersText(QStringLiteral("@A = ''")).first().isNull());
}

// A list condition that only compares a parameter with null: the parameter takes the type of the
// filter it comes from, or the server cannot tell its type.
void tst_ReportParams::listParameterComparedOnlyWithNullIsTyped()
{
    // With Doar4 null the condition lets every account through; with any number only accounts
    // starting with 4 remain. The two inserted accounts, 4111 and 5121, fall on either side.
    // DependentParameters makes the list of Cont follow Doar4, and the doubled quotes are stored
    // as single ones.
    m_db->ownerExecute(QStringLiteral(
        "insert into erp.cont (simbol, denumire, tip) values ('4111', 'Clienti', 'A'), ('5121', 'Conturi la banci', 'A') "
        "on conflict do nothing;"
        "create function _rpt__TestTipat(Doar4 integer default null, Cont varchar default null) "
        "returns table (\"X\" integer) language sql stable as $$ select 1 $$;"
        "insert into QIR_REP_REPORT (REPORTID, REPORTCATEGORYID, NAME, PROCEDURENAME, ISCRYSTAL) values "
        "(61, 3, 'Test tipat', '_rpt__TestTipat', 0);"
        "insert into QIR_REP_PARAM (PARAMID, REPORTID, NAME, PARAMNAME, DependentParameters) values "
        "(610, 61, 'Doar 4', '@Doar4', 'Cont,Doar4=Doar4');"
        "insert into QIR_REP_PARAM (PARAMID, REPORTID, NAME, PARAMNAME, LOOKUPTABLE, LOOKUPFIELD, KEYFIELD, ORDERFIELD, "
        "WHERECLAUSE) values (611, 61, 'Cont', '@Cont', 'erp.cont', 'denumire', 'simbol', 'simbol', "
        "'(:Doar4 is null or simbol like ''4%'')')"));
    auto p = build(61, QStringLiteral("_rpt__TestTipat"));
    TQirClientDataSet *list = p->LookupOf(1);
    // The list must already be open with Doar4 null, the state in which the server has no value to
    // take the type from.
    QVERIFY(list && list->Active());
    const int all = list->RecordCount();
    QVERIFY(all >= 2);
    p->Values.Edit();
    p->Values.Fields(0)->SetValue(1);
    p->Values.Post();
    // The value 1 only has to be non-null; 5121 now drops out.
    QVERIFY(list->RecordCount() < all);
    // Column 0 is the account symbol, so each remaining row is checked against the condition and
    // not just counted.
    for (int row = 0; row < list->RecordCount(); ++row)
        QVERIFY(list->RecordValue(row, 0).toString().startsWith(u'4'));
}

QTEST_MAIN(tst_ReportParams)
#include "tst_ReportParams.moc"
