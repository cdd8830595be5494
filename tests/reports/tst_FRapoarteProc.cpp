/*
 * Runs reports through the report window and checks what the user sees, what the server logs and
 * what the exports, prints and charts produce. A run into the grid is asynchronous and uses the
 * window's own connection: Executa() starts it, the test lets events through until IsRunning()
 * turns false, and m_con meanwhile stays free to read the log. The tests share one database and
 * one catalogue, which open() moves to the wanted report before it builds the window. Messages,
 * file dialogs and print output go to handlers set by a test; those that refer to its locals are
 * taken out again before it ends.
 */
#include "Connection.h"
#include "DBGrid.h"
#include "Decimal.h"
#include "FRapoarteProc.h"
#include "DBTreeView.h"
#include "FShowQuery.h"
#include "QirException.h"
#include "ReportLayout.h"
#include "ReportPrinting.h"
#include "FReportParams.h"
#include "Query.h"
#include "RapDataModule.h"
#include "ReportFixtures.h"
#include "ReportParams.h"
#include "ReportRun.h"
#include "ReportRunner.h"
#include "ScriptedMessages.h"
#include "FGrafic.h"
#include "FileChoice.h"
#include "GridPrint.h"
#include "FPagePreview.h"
#include "PageLayoutJob.h"
#include "ChartData.h"
#include "ReportExport.h"
#include "Util.h"
#include "DbfWriter.h"
#include "Session.h"
#include "TestDatabase.h"

#include <QApplication>
#include <QCheckBox>
#include <QChartView>
#include <QBarSeries>
#include <QBarSet>
#include <QLineSeries>
#include <QComboBox>
#include <QTreeWidget>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPointer>
#include <QDomDocument>
#include <QProcess>
#include <QScrollArea>
#include <QSemaphore>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QtTest>
#include <atomic>
#include <memory>

namespace {
// A query without rows gives an invalid QVariant, which reads as 0 or as an empty text. A missing
// log row therefore fails a comparison with "OK" or "Oprit" instead of stopping the test.
QVariant value(Connection &con, const QString &sql)
{
    Query q(con, sql);
    q.open();
    return q.eof() ? QVariant() : q.value(0);
}
} // namespace

// The report window: a run into the grid on the window's own connection, a failing run, a
// cancelled run and two windows at once.
class tst_FRapoarteProc : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void runShowsTheResultColouredWithoutItsStyleColumns();
    void failingRoutineKeepsTheWindowUsableAndLogsTheFailure();
    void opresteCancelsOnTheServer();
    void statusBarShowsTheRunsTime();
    void twoWindowsRunAtOnce();
    void multiSelectKeysReachTheRoutineAndAreDeleted();
    void actionValuesAreBoundNotPasted();
    void actionRoutineIsLookedUpNotPasted();
    void actionArgumentsSplitOutsideQuotes_data();
    void actionArgumentsSplitOutsideQuotes();
    void treeParameterIsChosenInThePicker();
    void treePickerLeavesItsReportWindowInFront();
    void printableRunShowsTheReportLayout();
    void documentPrintingGoesThroughTheLayoutOfItsName();
    void exportIsRefusedBeforeTheFirstRun();
    void exportsWriteWhatTheKindSays_data();
    void exportsWriteWhatTheKindSays();
    void dbfAsksBeforeReplacingAPart();
    void printShowsTheFiltersAndTheRows();
    void chartOfTheResult();
    void chartClosesWithItsResult();
    void nothingTheRunUsesChangesWhileItRuns();
    void stopAfterTheLastStatementIsNotLost();
    void errorAfterAStopStaysAnError();
    void closingDuringARunDoesNotWaitForIt();
    void savedWidthsAreNotCut();
    void previewShowsThePageWhileTheRestAreLaidOut();
    void previewCountsThePagesOfTheLayout();
    void chartLeavesOutTheTotalLine();
    void twoLevelTitlesShowAsTwoHeaderRows();
    void rowColoursInTheGridAndTheWorkbook();
    void screenshot();

private:
    // Moves the shared catalogue to the report and builds a window on it. The id has to exist in
    // some category: the search reports nothing when it does not. A later open() moves the same
    // catalogue on while earlier windows are still alive, so those must go on with the report they
    // were opened for.
    std::unique_ptr<TFFRapoarteProc> open(int reportId)
    {
        m_rap->cdsCategory.First();
        // Every category: find the report wherever it is.
        for (m_rap->cdsCategory.First(); !m_rap->cdsCategory.Eof(); m_rap->cdsCategory.Next())
            if (m_rap->cdsReport.Locate(QStringLiteral("REPORTID"), {reportId}))
                break;
        auto w = std::unique_ptr<TFFRapoarteProc>(TFFBaseForm::Create<TFFRapoarteProc>(nullptr, nullptr, *m_rap));
        w->resize(1200, 600);
        w->show();
        return w;
    }
    // Starts a run and waits for its end. True means that the run is over, not that it succeeded;
    // the tests read the error text or the log for that. False means it was still going after
    // timeoutMs.
    static bool runAndWait(TFFRapoarteProc &w, int timeoutMs = 20000)
    {
        w.Executa();
        // Covers a run that is already over when Executa() returns, so that no wait is started for
        // it.
        if (!w.IsRunning())
            return true;
        QElapsedTimer t;
        t.start();
        // qWait keeps handling events, and the end of a run needs that to reach the window. A
        // plain sleep here would hold up the very thing being waited for.
        while (w.IsRunning() && t.elapsed() < timeoutMs)
            QTest::qWait(20);
        return !w.IsRunning();
    }
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<Connection> m_con;
    // Last of the three, so destroyed first: the catalogue works on m_con, and m_con on m_db.
    std::unique_ptr<TRapDataModule> m_rap;
};

void tst_FRapoarteProc::initTestCase()
{
    m_db = std::make_unique<TestDatabase>();
    ReportFixtures::loadDemoReports(*m_db);
    // Routines with known results for reports 50 to 53. _rpt__TestCulori returns 8 rows: even rows
    // have a Color, row 3 a Font, row 4 an IdDocument of "4;NC". _rpt__TestChei returns the keys
    // stored for the session number it receives, and _rpt__TestLentChei does so after a pause.
    // _rpt__TestOprireEsuata catches its own cancellation and raises another error. qir_act_Ecou
    // returns its argument unchanged, which shows exactly what an action sent.
    m_db->ownerExecute(QStringLiteral(
        "create function _rpt__TestCulori(Prefix varchar default 'R') returns table (\"Nr\" integer, \"Text\" varchar, "
        "\"Suma\" numeric, \"Color\" integer, \"Font\" varchar, \"IdDocument\" varchar) language sql stable as $$ "
        "select i, Prefix || ' ' || i || ' O''Neil & <Sons> ș ț 漢字', i * 1000.5, "
        "case when i % 2 = 0 then 14211327 end, case when i = 3 then 'Color=255;Style=Bold Italic;' end, "
        "case when i = 4 then i || ';NC' else i::text end from generate_series(1, 8) i $$;"
        "create function _rpt__TestChei(Conturi integer default null) returns table (\"Cont\" varchar) language sql stable as $$ "
        "select k.keyId::varchar from QIR_REP_KEYS k where k.session = Conturi order by 1 $$;"
        "create function _rpt__TestLentChei(Conturi integer default null, Secunde numeric default 1) "
        "returns table (\"Cont\" varchar) language plpgsql as $$ begin perform pg_sleep(Secunde); "
        "return query select k.keyId::varchar from QIR_REP_KEYS k where k.session = Conturi order by 1; end $$;"
        "create function _rpt__TestOprireEsuata(Secunde integer default 30) returns table (\"X\" integer) "
        "language plpgsql as $$ begin begin perform pg_sleep(coalesce(Secunde, 30)); exception when query_canceled then "
        "raise exception 'Eroare: curatenia dupa oprire a esuat'; end; return query select 1; end $$;"
        "create function qir_act_Ecou(Valoare varchar) returns table (\"Primit\" varchar) language sql as $$ select Valoare $$;"
        "insert into QIR_REP_REPORT (REPORTID, REPORTCATEGORYID, NAME, PROCEDURENAME, ISCRYSTAL, Description) values "
        "(50, 3, 'Test culori', '_rpt__TestCulori', 0, 'Randuri colorate'), (51, 3, 'Test chei', '_rpt__TestChei', 0, null), "
        "(53, 3, 'Test oprire esuata', '_rpt__TestOprireEsuata', 0, null);"
        "insert into QIR_REP_REPORT (REPORTID, REPORTCATEGORYID, NAME, PROCEDURENAME, ISCRYSTAL, CheckActive) values "
        "(52, 3, 'Test chei lent', '_rpt__TestLentChei', 0, 1);"
        "insert into QIR_REP_PARAM (PARAMID, REPORTID, NAME, PARAMNAME, ISMULTIPLE, LOOKUPTABLE, LOOKUPFIELD, KEYFIELD, ORDERFIELD) "
        "values (50, 51, 'Conturi', '@Conturi', 1, 'erp.cont', 'simbol', 'simbol', 'simbol'), "
        "(52, 52, 'Conturi', '@Conturi', 1, 'erp.cont', 'simbol', 'simbol', 'simbol');"
        "insert into QIR_REP_REPORT_ACTION (ReportActionId, ReportId, Name, ProcedureName, ParameterValues) values "
        "(50, 50, 'Ecou', 'qir_act_Ecou', ':Text')"));
    m_con = std::make_unique<Connection>();
    m_con->open(m_db->connectionString());
    ReportFixtures::registerSession(*m_con, 1);
    Session::instance().setConnection(m_con.get());
    Session::instance().idPersoana = 1;
    m_rap = std::make_unique<TRapDataModule>(m_con.get(), 1);
    m_rap->Open();
}

// The catalogue goes first because it works on the connection, then the singleton drops its
// pointer to it, and the database is released once nobody uses it.
void tst_FRapoarteProc::cleanupTestCase()
{
    m_rap.reset();
    Session::instance().setConnection(nullptr);
    m_con.reset();
    m_db.reset();
}

void tst_FRapoarteProc::runShowsTheResultColouredWithoutItsStyleColumns()
{
    auto w = open(50);
    QCOMPARE(w->windowTitle(), QStringLiteral("Test culori"));
    QVERIFY(runAndWait(*w));
    QCOMPARE(w->lblNrInregistrari->text(), QStringLiteral("8"));
    QVERIFY(w->edEroare->text().isEmpty());
    // Color, Font and IdDocument steer how a row looks and what its menu offers. They stay in the
    // result but get no column, hence -1 for each.
    QCOMPARE(w->grdRezultat->columnOfField(QStringLiteral("Color")), -1);
    QCOMPARE(w->grdRezultat->columnOfField(QStringLiteral("Font")), -1);
    QCOMPARE(w->grdRezultat->columnOfField(QStringLiteral("IdDocument")), -1);
    const int text = w->grdRezultat->columnOfField(QStringLiteral("Text"));
    QVERIFY(text >= 0);
    QVERIFY(w->grdRezultat->columnWidth(text) <= 200);
    // The first row holds 1 * 1000.5. The grid shows it with a space between the thousands and
    // with two decimals, whatever the number of decimals the server sent.
    QCOMPARE(w->grdRezultat->model()->index(0, w->grdRezultat->columnOfField(QStringLiteral("Suma"))).data().toString(),
             QStringLiteral("1 000.50"));
    QVERIFY(w->btnExecuta->isVisible());
    // Read over the shared connection, not the window's own, so it sees the entry as any other
    // session would.
    QCOMPARE(value(*m_con, QStringLiteral("select Result from log_report where IdLog = %1").arg(w->LastIdLog)).toString(),
             QStringLiteral("OK"));
    // A row whose IdDocument is "id;NC" offers only "Vezi nota".
    w->grdRezultat->setCurrentIndex(w->grdRezultat->model()->index(3, 0));
    // The menu is built for the current row, so the row is chosen first. The caller owns the menu,
    // hence the unique_ptr.
    std::unique_ptr<QMenu> menu(w->BuildPopupMenu());
    QStringList visible;
    for (QAction *a : menu->actions())
        if (a->isVisible() && !a->isSeparator())
            visible << a->text();
    // Row 4 carries "4;NC": the suffix leaves the accounting note as the one built-in entry, and
    // the part before it becomes AccountingNoteId, 4. "Ecou" is there because it is an action of
    // report 50, not of the row.
    QCOMPARE(visible, QStringList({QStringLiteral("Vezi nota"), QStringLiteral("Ecou")}));
    QCOMPARE(w->AccountingNoteId, 4);
}

void tst_FRapoarteProc::failingRoutineKeepsTheWindowUsableAndLogsTheFailure()
{
    ScriptedMessages answers({MrResult::OK});
    auto w = open(9);
    QVERIFY(runAndWait(*w));
    QVERIFY2(w->edEroare->text().contains(QStringLiteral("Raportul nu poate rula")), qPrintable(w->edEroare->text()));
    // The failure is reported twice, in a message and in the error box of the window, so it can
    // still be read after the message is closed.
    QVERIFY(answers.messages().join(u' ').contains(QStringLiteral("Raportul nu poate rula")));
    QVERIFY(w->pnlBottom->isEnabled());
    QVERIFY(w->btnExecuta->isVisible());
    QCOMPARE(w->windowTitle(), QStringLiteral("Test eroare"));
    QVERIFY(value(*m_con, QStringLiteral("select Result from log_report where IdLog = %1").arg(w->LastIdLog))
                .toString().startsWith(QStringLiteral("Eroare")));
}

void tst_FRapoarteProc::opresteCancelsOnTheServer()
{
    auto w = open(10);
    w->Params().Values.Edit();
    // Sixty seconds, three times the limit of the wait below. A run that ends within 20 seconds
    // can have ended through the cancel and not by finishing its pause.
    w->Params().Values.Fields(0)->SetValue(60);
    w->Params().Values.Post();
    QElapsedTimer t;
    t.start();
    w->Executa();
    QVERIFY(w->IsRunning());
    QVERIFY(w->btnOpreste->isVisible());
    QVERIFY(!w->pnlBottom->isEnabled());
    // Gives the worker time to send the statement, so that the stop finds it executing on the
    // server.
    QTest::qWait(300);
    w->Opreste();
    while (w->IsRunning() && t.elapsed() < 20000)
        QTest::qWait(20);
    QVERIFY(!w->IsRunning());
    QVERIFY(t.elapsed() < 20000);
    // A stopped run has its own text in the window and its own result, "Oprit", in the log,
    // distinct from the "Eroare" of a failure.
    QCOMPARE(w->edEroare->text(), TReportRun::CancelledText());
    QCOMPARE(value(*m_con, QStringLiteral("select Result from log_report where IdLog = %1").arg(w->LastIdLog)).toString(),
             QStringLiteral("Oprit"));
    // The window's connection is usable again.
    QCOMPARE(value(w->OwnConnection(), QStringLiteral("select 1")).toInt(), 1);
}

void tst_FRapoarteProc::statusBarShowsTheRunsTime()
{
    auto w = open(10);
    w->Params().Values.Edit();
    w->Params().Values.Fields(0)->SetValue(1);
    w->Params().Values.Post();
    w->Executa();
    QVERIFY(w->IsRunning());
    QCOMPARE(w->lblStatusTimp->text(), QStringLiteral("0"));
    // The text starts as a bare "0" and takes the form of a time with " s" once the clock has
    // ticked. Seeing that while the one-second run is going shows that the status bar is updated
    // during it and not just at the end.
    QTRY_VERIFY_WITH_TIMEOUT(w->lblStatusTimp->text().endsWith(QLatin1String(" s")), 5000);   // ticks during the run
    QElapsedTimer t;
    t.start();
    while (w->IsRunning() && t.elapsed() < 20000)
        QTest::qWait(20);
    QVERIFY(!w->IsRunning());
    QVERIFY(w->stbStatus->isVisible());
    QCOMPARE(w->lblStatusTimp->text(), w->lblTimp->text());
    // The part before the first space is the number: "1.05 s" would give 1.05. The report pauses
    // for a second, so a smaller figure would mean that the clock did not cover the whole run.
    QVERIFY2(w->lblTimp->text().section(u' ', 0, 0).toDouble() >= 1.0, qPrintable(w->lblTimp->text()));   // slept a second
}

void tst_FRapoarteProc::twoWindowsRunAtOnce()
{
    auto slow = open(10);
    slow->Params().Values.Edit();
    slow->Params().Values.Fields(0)->SetValue(3);
    slow->Params().Values.Post();
    // Opened before the slow run starts, which leaves the shared catalogue on report 50. The slow
    // window must still run report 10, and its single row at the end confirms that it did.
    auto quick = open(50);
    slow->Executa();
    QVERIFY(slow->IsRunning());
    QVERIFY(runAndWait(*quick));
    QVERIFY(slow->IsRunning());   // the quick one finished while the slow one still ran
    QCOMPARE(quick->lblNrInregistrari->text(), QStringLiteral("8"));
    // Has no limit of its own because the slow report was told to take three seconds.
    while (slow->IsRunning())
        QTest::qWait(20);
    QCOMPARE(slow->lblNrInregistrari->text(), QStringLiteral("1"));
}

void tst_FRapoarteProc::multiSelectKeysReachTheRoutineAndAreDeleted()
{
    m_db->ownerExecute(QStringLiteral("insert into erp.cont (simbol, denumire, tip) values ('4111', 'Clienti', 'A'), ('5121', 'Conturi', 'A') "
                                      "on conflict do nothing"));
    auto w = open(51);
    TMultiSelect &m = *w->Params().Multi.value(0);
    m.Add(QStringLiteral("4111"), QStringLiteral("4111"));
    // A quote inside a key would break a statement put together from text. The key has to be
    // stored and come back as an ordinary value.
    m.Add(QStringLiteral("x'y"), QStringLiteral("x'y"));
    QVERIFY(runAndWait(*w));
    // The routine returns the keys found under the session number it was given. Two rows prove
    // both that the keys were written before the call and that the argument was that number and
    // not the keys themselves.
    QCOMPARE(w->Result().RecordCount(), 2);
    QCOMPARE(value(*m_con, QStringLiteral("select count(*) from QIR_REP_KEYS where session = %1").arg(m.Session)).toInt(), 0);
    // The working keys are deleted after the run, but a copy is kept under the number of the log
    // entry, so the choice made for a past run can still be seen.
    QCOMPARE(value(*m_con, QStringLiteral("select count(*) from LOG_QIR_REP_KEYS where IdLog = %1").arg(w->LastIdLog)).toInt(), 2);
    // "Toate ": the routine receives null, no key is written.
    m.All = true;
    QVERIFY(runAndWait(*w));
    // The argument is null now, and a comparison with null is not true for any row, so the routine
    // returns nothing. A key left over from the first run would not change that.
    QCOMPARE(w->Result().RecordCount(), 0);
    QCOMPARE(value(*m_con, QStringLiteral("select count(*) from LOG_QIR_REP_KEYS where IdLog = %1").arg(w->LastIdLog)).toInt(), 0);
}

void tst_FRapoarteProc::actionValuesAreBoundNotPasted()
{
    auto w = open(50);
    w->Params().Values.Edit();
    // This prefix becomes the start of the Text column, which the action passes on. Besides the
    // quote and the statement it contains ":Nr" and a comma, so a value that was scanned again for
    // column names or split as an argument list would also come out changed.
    w->Params().Values.Fields(0)->SetValue(QStringLiteral("x'); drop table log_report; --:Nr,"));
    w->Params().Values.Post();
    QVERIFY(runAndWait(*w));
    // An action takes its arguments from the current row, so the row is fixed before it runs.
    w->Result().First();
    w->RunAction(50);
    TFFShowQuery *shown = nullptr;
    // RunAction does not hand back the window it opens, so it is looked for among the top-level
    // ones. The isVisible() test leaves out windows that were closed but still exist.
    for (QWidget *t : QApplication::topLevelWidgets())
        if (auto *s = qobject_cast<TFFShowQuery *>(t); s && s->isVisible())
            shown = s;
    QVERIFY(shown);
    QCOMPARE(shown->DBGrid1->dataSet()->Fields(0)->AsString(), w->Result().FieldByName(QStringLiteral("Text"))->AsString());
    // Rows can still be counted, so the table named in the text was not dropped.
    QVERIFY(value(*m_con, QStringLiteral("select count(*) from log_report")).toInt() > 0);
    shown->close();
}

// A procedure name written into the catalogue is looked up among the database's routines, never
// pasted: a name carrying statements names no routine, and nothing of it runs.
void tst_FRapoarteProc::actionRoutineIsLookedUpNotPasted()
{
    // Action 51 has whole statements in place of a name. Action 53 names a function that does
    // exist on the server, but in pg_catalog. Both have to be refused, so existing somewhere on
    // the server is not enough. Action 52 differs from the created routine in the case of its
    // letters and has to be found.
    m_db->ownerExecute(QStringLiteral(
        "insert into QIR_REP_REPORT_ACTION (ReportActionId, ReportId, Name, ProcedureName, ParameterValues) values "
        "(51, 50, 'Rau', 'qir_act_Ecou(''x''); delete from log_report; select * from qir_act_Ecou', ':Text'), "
        "(52, 50, 'Constante', 'QIR_ACT_ECOU', '''a,b ''''ș'''''), "
        "(53, 50, 'Catalogul', 'pg_catalog.pg_sleep', '1')"));
    auto w = open(50);
    QVERIFY(runAndWait(*w));
    w->Result().First();
    // Taken before the refused actions: an unchanged number afterwards shows that the delete
    // carried in the name of action 51 did not run.
    const int logs = value(*m_con, QStringLiteral("select count(*) from log_report")).toInt();
    for (int action : {51, 53}) {
        try {
            w->RunAction(action);
            QFAIL("an action ran a routine the catalogue does not hold");
        } catch (const EQirException &e) {
            QVERIFY2(e.message().contains(QStringLiteral("nu exista")), qPrintable(e.message()));
        }
    }
    QCOMPARE(value(*m_con, QStringLiteral("select count(*) from log_report")).toInt(), logs);
    // A constant goes as a bound value, commas and quotes whole; the name matches ignoring case.
    w->RunAction(52);
    TFFShowQuery *shown = nullptr;
    for (QWidget *t : QApplication::topLevelWidgets())
        if (auto *sq = qobject_cast<TFFShowQuery *>(t); sq && sq->isVisible())
            shown = sq;
    QVERIFY(shown);
    QCOMPARE(shown->DBGrid1->dataSet()->Fields(0)->AsString(), QStringLiteral("a,b 'ș'"));
    shown->close();
}

void tst_FRapoarteProc::actionArgumentsSplitOutsideQuotes_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("items");
    // An empty text means no arguments, not one empty argument; a routine without parameters would
    // otherwise be called with one.
    QTest::newRow("empty") << QString() << QStringList{};
    QTest::newRow("columns") << QStringLiteral(":A, :B") << QStringList{QStringLiteral(":A"), QStringLiteral(":B")};
    // Four items come out of ":A,'x, y','it''s', 5". The comma inside 'x, y' does not split, the
    // doubled quote does not end 'it''s' and stays doubled, the outer quotes are kept, and the
    // space before 5 is trimmed.
    QTest::newRow("quoted comma and quote") << QStringLiteral(":A,'x, y','it''s', 5")
                                            << QStringList{QStringLiteral(":A"), QStringLiteral("'x, y'"),
                                                           QStringLiteral("'it''s'"), QStringLiteral("5")};
}

void tst_FRapoarteProc::actionArgumentsSplitOutsideQuotes()
{
    QFETCH(QString, list);
    QFETCH(QStringList, items);
    QCOMPARE(TReportRunner::SplitActionArguments(list), items);
}

void tst_FRapoarteProc::treeParameterIsChosenInThePicker()
{
    // Several tests insert these two accounts into the shared database, so an existing row is left
    // as it is. The name of an account then depends on which test came first, and for that reason
    // the checks below rely on the symbol.
    m_db->ownerExecute(QStringLiteral("insert into erp.cont (simbol, denumire, tip) values ('4111', 'Clienti', 'A'), "
                                      "('5121', 'Conturi la banci', 'A') on conflict do nothing"));
    auto w = open(1);
    // The picker exists from the moment the panel is built and is reused at each showPopup(), so
    // one pointer serves for all three openings below.
    auto *tree = w->pnlParams->findChild<TFFTreeForm *>();
    QVERIFY(tree);
    auto *cb = qobject_cast<QComboBox *>(w->pnlParams->Editor(2));
    QVERIFY(cb);
    // The panel shows the 260 pixels the account box is configured with.
    QCoreApplication::processEvents();
    // The right edge of the combo box, measured from the left of its parent, must lie inside the
    // visible part of the scroll area. The events handled just before let the layout settle; until
    // then the geometry says nothing.
    QVERIFY(static_cast<QScrollArea *>(w->pnlFiltre)->viewport()->width() > cb->geometry().right());
    // "Renunta" leaves the value; "Adauga" takes the node found by "Filtrare".
    QTimer::singleShot(0, tree, [tree] { tree->reject(); });
    // showPopup() opens the picker and returns when it is closed, so the answer has to be queued
    // before the call. Here and in the two openings that follow, the timer function plays the
    // user.
    cb->showPopup();
    QVERIFY(w->Params().Values.Fields(2)->IsNull());
    QTimer::singleShot(0, tree, [tree] { tree->accept(); });   // "Adauga" with no node chosen
    cb->showPopup();
    QVERIFY(w->Params().Values.Fields(2)->IsNull());
    // Typing in the filter moves the tree to the matching node, and accept() takes that one. The
    // parameter receives the key "5121", while the text of the node begins with it and may go on
    // with the name.
    QTimer::singleShot(0, tree, [tree] {
        QTest::keyClicks(tree->edFiltrare, QStringLiteral("5121"));
        tree->accept();
    });
    cb->showPopup();
    QCOMPARE(w->Params().Values.Fields(2)->AsString(), QStringLiteral("5121"));
    QVERIFY(tree->tvLista->currentItem());
    QVERIFY(tree->tvLista->currentItem()->text(0).startsWith(QStringLiteral("5121")));
}

// Another window (the chooser) may come forward while the picker is open: once it closes, the
// report window the picker belongs to is the active one again.
void tst_FRapoarteProc::treePickerLeavesItsReportWindowInFront()
{
    QMdiArea area;
    area.resize(1400, 900);
    area.show();
    QMdiSubWindow *chooser = area.addSubWindow(new QWidget);
    chooser->show();
    auto w = open(1);
    // Both pointers are taken while the test still holds the window, since the unique_ptr is empty
    // after release() below.
    auto *tree = w->pnlParams->findChild<TFFTreeForm *>();
    auto *cb = qobject_cast<QComboBox *>(w->pnlParams->Editor(2));
    QVERIFY(tree && cb);
    QMdiSubWindow *report = area.addSubWindow(w.release());   // the area owns it now
    report->show();
    area.setActiveSubWindow(report);
    // Runs while the picker is open: it brings the other window to the front and then dismisses
    // the picker. Without the switch the report window would simply have stayed active, and the
    // test would pass whatever the picker does.
    QTimer::singleShot(0, tree, [&area, chooser, tree] {
        area.setActiveSubWindow(chooser);
        tree->reject();
    });
    cb->showPopup();
    QCOMPARE(area.activeSubWindow(), report);
}

void tst_FRapoarteProc::printableRunShowsTheReportLayout()
{
    // Layouts are looked for in the "Rapoarte" folder below exeDir, as the full path in the
    // message further down shows, so this points the program at the layouts in the source tree.
    Session::instance().exeDir = QStringLiteral(DECLARATII_SOURCE_DIR "/reports");
    QString title;
    int pages = 0;
    // Receives the finished print in place of the preview or the printer. The lambda refers to
    // locals of this test and is taken out with nullptr before they go.
    TReportPrint::SetOutput([&](TReportPrint &print, const QString &, bool toPrinter) {
        QVERIFY(!toPrinter);
        title = print.Title;
        pages = print.Renderer->PageCount();
    });
    auto w = open(3);
    QVERIFY(w->chkPrintabil->isVisible() && w->chkPrintabil->isChecked());
    w->Executa();
    // A printable run is over when Executa() returns, unlike a run into the grid, so there is no
    // wait and the values from the handler can be read at once.
    QVERIFY(!w->IsRunning());
    QCOMPARE(title, QStringLiteral("BalantaSintetica"));
    QCOMPARE(pages, 1);
    QVERIFY(!w->Result().Active());   // the grid is not touched
    // A layout that is not shipped.
    auto missing = open(5);
    try {
        missing->Executa();
        QFAIL("a missing layout was accepted");
    } catch (const EQirException &e) {
        QCOMPARE(e.message(), QStringLiteral("Nu exista fisierul raport: " DECLARATII_SOURCE_DIR "/reports/Rapoarte/ListaParteneri.xml"));
    }
    TReportPrint::SetOutput(nullptr);
}

void tst_FRapoarteProc::documentPrintingGoesThroughTheLayoutOfItsName()
{
    Session::instance().exeDir = QStringLiteral(DECLARATII_SOURCE_DIR "/reports");
    setupReportWindows();
    QString title;
    TReportPrint::SetOutput([&](TReportPrint &print, const QString &, bool) {
        title = print.Title;
        // By the time the output handler is called the data has been read: its seven fields are
        // already there to be laid out.
        QCOMPARE(print.Data->FieldCount(), 7);
    });
    // The master-detail object names its layout ".rpt"; the layout of that name is ".xml".
    TReportPrint::PrintDocumentReport(QStringLiteral("JurnalPeConturi.rpt"),
                                      {QStringLiteral("@Conturi"), QStringLiteral("@DataStart"), QStringLiteral("@DataEnd")},
                                      {QString(), QStringLiteral("20240101"), QString()});
    QCOMPARE(title, QStringLiteral("JurnalPeConturi"));
    try {
        TReportPrint::PrintDocumentReport(QStringLiteral("TFBONuExista.rpt"), {}, {});
        QFAIL("a missing document layout was accepted");
    } catch (const EQirException &e) {
        QVERIFY(e.message().startsWith(QStringLiteral("Nu exista fisierul raport: ")));
    }
    TReportPrint::SetOutput(nullptr);
}

void tst_FRapoarteProc::screenshot()
{
    const QString target = qEnvironmentVariable("DECLARATII_SCREENSHOT_DIR");
    if (target.isEmpty())
        QSKIP("DECLARATII_SCREENSHOT_DIR not set");
    auto w = open(50);
    w->Params().Values.Edit();
    w->Params().Values.Fields(0)->SetValue(QStringLiteral("Factura"));
    w->Params().Values.Post();
    QVERIFY(runAndWait(*w));
    w->resize(1100, 420);
    QTest::qWait(50);
    QVERIFY(w->grab().save(target + QStringLiteral("/report-window.png")));
    // The print preview of a layout with groups and totals, over the coloured result.
    TClientDataSet data;
    // The preview picture uses a dataset built in memory, so it needs neither a report run nor
    // rows in the database.
    data.AddField(QStringLiteral("Cont debit"), FieldType::Text, 20);
    for (const QString &f : {QStringLiteral("Data"), QStringLiteral("Numar nota"), QStringLiteral("Explicatie"),
                             QStringLiteral("Cont credit")})
        data.AddField(f, FieldType::Text, 100);
    data.AddField(QStringLiteral("Suma"), FieldType::Decimal);
    data.CreateDataSet();
    for (int i = 1; i <= 40; ++i) {
        data.Append();
        // The first 15 rows belong to one account and the other 25 to a second, which gives a
        // layout that groups by this column two groups with a total each.
        data.FieldByName(QStringLiteral("Cont debit"))->SetValue(i <= 15 ? QStringLiteral("4111") : QStringLiteral("5121"));
        data.FieldByName(QStringLiteral("Data"))->SetValue(QStringLiteral("%1/03/2024").arg(i % 28 + 1, 2, 10, QLatin1Char('0')));
        data.FieldByName(QStringLiteral("Numar nota"))->SetValue(QString::number(1000 + i));
        data.FieldByName(QStringLiteral("Explicatie"))->SetValue(QStringLiteral("Incasare O'Neil & Sons ș ț, factura %1").arg(i));
        data.FieldByName(QStringLiteral("Cont credit"))->SetValue(QStringLiteral("704"));
        // The amount goes through a text with two decimals before it becomes a Decimal, so no
        // binary rounding error enters: row 3 gives 3 * 137.35, written and parsed as 412.05.
        data.FieldByName(QStringLiteral("Suma"))->SetValue(QVariant::fromValue(*Decimal::parse(QString::number(i * 137.35, 'f', 2))));
        data.Post();
    }
    const TReportLayout layout = TReportLayout::Load(QStringLiteral(DECLARATII_SOURCE_DIR "/reports/Rapoarte/JurnalPeConturi.xml"));
    TLayoutRenderer renderer(layout, data);
    QPrinter printer(QPrinter::HighResolution);
    printer.setFullPage(true);
    printer.setPageLayout(renderer.PageLayout());
    QPrintPreviewDialog preview(&printer);
    // The dialog asks for the pages whenever it has to draw them, so the renderer must live as
    // long as the dialog. It is declared earlier and therefore destroyed later.
    connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, [&renderer](QPrinter *p) { renderer.Print(*p); });
    preview.resize(1000, 760);
    preview.show();
    QTest::qWait(300);
    QVERIFY(preview.grab().save(target + QStringLiteral("/print-preview.png")));
}

namespace {
// Answers the file dialogs with `path` and records the documents opened, for one test.
struct ScriptedFiles
{
    QStringList opened;
    // The handler found in place at the start. The destructor puts it back, so one test's answers
    // do not leak into the next, even when a failed check returns early.
    TFileChoiceHandler previousChoice;
    TOpenDocumentHandler previousOpen;
    explicit ScriptedFiles(const QString &path)
    {
        previousChoice = SetFileChoiceHandler([path](QWidget *, const TFileChoice &) { return path; });
        // The handler holds the address of this object, so the object must stay where it was built
        // for as long as the handler is installed.
        previousOpen = SetOpenDocumentHandler([this](const QString &file) { opened << file; });
    }
    ~ScriptedFiles()
    {
        SetFileChoiceHandler(previousChoice);
        SetOpenDocumentHandler(previousOpen);
    }
};
} // namespace

void tst_FRapoarteProc::exportIsRefusedBeforeTheFirstRun()
{
    auto w = open(50);
    QTemporaryDir dir;
    ScriptedFiles files(dir.filePath(QStringLiteral("x.csv")));
    // The kind is set and a file name is ready, so the missing result is the one thing left that
    // can cause the refusal. It comes as an exception, before any document is opened.
    w->SetExportKind(TReportExport::Kind::Csv);
    try {
        w->Exporta();
        QFAIL("export without data");
    } catch (const EQirException &e) {
        QCOMPARE(e.message(), QStringLiteral("Pentru export, trebuie sa aveti date in lista!"));
    }
    QVERIFY(files.opened.isEmpty());
    QCOMPARE(TReportExport::KindCaptions(), (QStringList{"Excel (rapid)", "Excel (formatat)", "Print", "CSV", "DBF", "DBF intreg"}));
}

void tst_FRapoarteProc::exportsWriteWhatTheKindSays_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    // The name chosen is not always the one written: "Test culori.xls" becomes "Test culori.xlsx",
    // and in the next row a bare "f" gains the extension.
    QTest::newRow("Excel (rapid)") << int(TReportExport::Kind::ExcelRapid) << "Test culori.xls" << "Test culori.xlsx";
    QTest::newRow("Excel (formatat)") << int(TReportExport::Kind::ExcelFormatted) << "f" << "f.xlsx";
    QTest::newRow("CSV") << int(TReportExport::Kind::Csv) << "c.csv" << "c.csv";
    // A DBF export is written in numbered parts, so "d.dbf" becomes "1_d.dbf". The whole export
    // follows the same rule and also adds the extension that "d" lacks.
    QTest::newRow("DBF") << int(TReportExport::Kind::Dbf) << "d.dbf" << "1_d.dbf";
    QTest::newRow("DBF intreg") << int(TReportExport::Kind::DbfWhole) << "d" << "1_d.dbf";
}

void tst_FRapoarteProc::exportsWriteWhatTheKindSays()
{
    QFETCH(int, kind);
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    // The database is shared and this function runs once for each data row, so the heading is
    // inserted just the first time.
    m_db->ownerExecute(QStringLiteral("insert into _Initializari (Nume, Valoare) select 'Antet', 'SC Test & Fiii SRL' "
                                      "where not exists (select 1 from _Initializari where Nume = 'Antet')"));
    auto w = open(50);
    QVERIFY(runAndWait(*w));
    QTemporaryDir dir;
    ScriptedFiles files(dir.filePath(chosen));
    ScriptedMessages answers({MrResult::OK});
    w->SetExportKind(TReportExport::Kind(kind));
    w->Exporta();
    // The document opened must be the file really written, under its final name, and it must be
    // opened once.
    QCOMPARE(files.opened, QStringList{dir.filePath(written)});
    QVERIFY(QFileInfo(dir.filePath(written)).size() > 0);
    if (TReportExport::Kind(kind) == TReportExport::Kind::Csv) {
        // every field of the result, the hidden colour column too
        QFile f(dir.filePath(written));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The file starts with the three bytes of the UTF-8 byte order mark. The header line then
        // has a tab before its first title, so the titles begin in the second column; tabs
        // separate the fields although the extension is csv.
        QVERIFY(f.readLine().startsWith("\xEF\xBB\xBF\tNr\tText\tSuma\tColor\tFont\tIdDocument"));
    }
    // A DBF export confirms with a message that names the part, which uses up the scripted OK. The
    // other kinds have to finish in silence.
    if (written.endsWith(QLatin1String(".dbf")))
        QCOMPARE(answers.messages(), QStringList{QStringLiteral("Fisierul ") + QDir::toNativeSeparators(dir.filePath(written))
                                                 + QStringLiteral(" generat cu succes!")});
    else
        QVERIFY(answers.messages().isEmpty());
}

void tst_FRapoarteProc::dbfAsksBeforeReplacingAPart()
{
    auto w = open(50);
    QVERIFY(runAndWait(*w));
    QTemporaryDir dir;
    const QString part = dir.filePath(QStringLiteral("1_d.dbf"));
    QFile old(part);
    QVERIFY(old.open(QIODevice::WriteOnly));
    // Five bytes serve as the mark of the old file: a size of exactly 5 later means it was left
    // alone, a larger one that it was replaced.
    old.write("vechi");
    old.close();
    ScriptedFiles files(dir.filePath(QStringLiteral("d.dbf")));
    w->SetExportKind(TReportExport::Kind::Dbf);
    {
        ScriptedMessages answers({MrResult::No});
        w->Exporta();
        QCOMPARE(answers.messages(), QStringList{QStringLiteral("Fisierul ") + QDir::toNativeSeparators(part)
                                                 + QStringLiteral(" exista deja. Doriti sa-l stergeti?")});
        QCOMPARE(QFileInfo(part).size(), 5);   // kept, and nothing opened
        QVERIFY(files.opened.isEmpty());
    }
    // Two answers, used in order: Yes to replacing the part, then OK to the message that the file
    // was written.
    ScriptedMessages answers({MrResult::Yes, MrResult::OK});
    w->Exporta();
    QCOMPARE(answers.messages().size(), 2);
    QVERIFY(QFileInfo(part).size() > 5);
    QCOMPARE(files.opened, QStringList{part});
}

void tst_FRapoarteProc::printShowsTheFiltersAndTheRows()
{
    m_db->ownerExecute(QStringLiteral("insert into _Initializari (Nume, Valoare) select 'Antet', 'SC Test & Fiii SRL' "
                                      "where not exists (select 1 from _Initializari where Nume = 'Antet')"));
    auto w = open(50);
    w->Params().Values.Edit();
    w->Params().Values.Fields(0)->SetValue(QStringLiteral("Factura"));
    w->Params().Values.Post();
    QVERIFY(runAndWait(*w));
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("print.pdf"));
    int pages = 0;
    // Prints to a PDF instead of showing the preview, so that the text can be read back. The pages
    // are counted for the same printer that then prints them, since its resolution and page size
    // decide what fits.
    const auto previous = TGridPrint::SetOutput([&](const TGridPrint &print) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setPageLayout(TGridPrint::PageLayout());
        pages = print.PageCount(printer);
        print.Print(printer);
    });
    w->SetExportKind(TReportExport::Kind::Print);
    w->Exporta();
    // Put back before the locals that the handler refers to go out of scope.
    TGridPrint::SetOutput(previous);
    QCOMPARE(pages, 1);
    QCOMPARE(TGridPrint::PageLayout().orientation(), QPageLayout::Landscape);
    QCOMPARE(TGridPrint::PageLayout().margins(QPageLayout::Millimeter), QMarginsF(1, 1, 1, 1));
    const QString text = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (text.isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    // "-layout" makes pdftotext keep what stands side by side on one line; otherwise a label and
    // its value could be torn apart.
    QVERIFY(RunAndWait(text, {QStringLiteral("-layout"), pdf, dir.filePath(QStringLiteral("print.txt"))}, {}).started);
    QFile f(dir.filePath(QStringLiteral("print.txt")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString printed = QString::fromUtf8(f.readAll());
    // These are searched as parts of the whole text, ignoring case, so "x = Factura" also matches
    // the end of "Prefix = Factura". "Factura 8" comes from the last row, which shows that the
    // rows were printed through to the end.
    for (const QString &expected : {QStringLiteral("SC Test & Fiii SRL"), QStringLiteral("Filtre:"), QStringLiteral("x = Factura"),
                                    QStringLiteral("Test culori"), QStringLiteral("Factura 8")})
        QVERIFY2(printed.contains(expected, Qt::CaseInsensitive), qPrintable(expected + QStringLiteral(" not in ") + printed));
}

void tst_FRapoarteProc::chartOfTheResult()
{
    auto w = open(50);
    w->Params().Values.Edit();
    w->Params().Values.Fields(0)->SetValue(QStringLiteral("Factura"));
    w->Params().Values.Post();
    QVERIFY(runAndWait(*w));
    TFFGrafic chart(w->Result(), w->ReportName);
    // the hidden Color column is no value to draw
    QCOMPARE(chart.cbValoare->count(), 2);
    QCOMPARE(chart.cbValoare->itemText(0), QStringLiteral("Nr"));
    QCOMPARE(chart.cbEticheta->itemText(0), QStringLiteral("Text"));
    // The second value column is Suma. The chart is drawn again for it, so the series is fetched
    // after the change and not before.
    chart.cbValoare->setCurrentIndex(1);
    auto *bars = qobject_cast<QBarSeries *>(chart.chartView->chart()->series().value(0));
    QVERIFY(bars);
    QCOMPARE(bars->barSets().value(0)->count(), 8);
    // The third row of the routine: 3 * 1000.5 = 3001.5. The decimals have to survive on the way
    // from the server to the bar.
    QCOMPARE(bars->barSets().value(0)->at(2), 3001.5);
    // Changing the type replaces the series object: 1 gives a line and 0 gives the bars again. A
    // pointer to the earlier series must not be kept across this.
    chart.cbTip->setCurrentIndex(1);
    QVERIFY(qobject_cast<QLineSeries *>(chart.chartView->chart()->series().value(0)));
    chart.cbTip->setCurrentIndex(0);
    chart.resize(900, 560);
    chart.show();
    QTest::qWait(50);
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("grafic.png"));
    chart.SaveImage(png);
    QImage image(png);
    QVERIFY(!image.isNull());
    QVERIFY(image.width() > 400);
    const QString target = qEnvironmentVariable("DECLARATII_SCREENSHOT_DIR");
    if (!target.isEmpty())
        QVERIFY(chart.grab().save(target + QStringLiteral("/report-chart.png")));
}

// The chart shows the result it was opened on: a new run closes it.
void tst_FRapoarteProc::chartClosesWithItsResult()
{
    auto w = open(50);
    QVERIFY(runAndWait(*w));
    w->Grafic();
    // A QPointer, because the second run is expected to delete the window. It turns null then,
    // where a plain pointer would be left dangling.
    QPointer<QWidget> chart = w->Chart();
    QVERIFY(chart && chart->isVisible());
    QVERIFY(runAndWait(*w));
    QVERIFY(chart.isNull());
}

// While a run goes, its keys, its connection (the filters' lists) and its result are left alone.
void tst_FRapoarteProc::nothingTheRunUsesChangesWhileItRuns()
{
    m_db->ownerExecute(QStringLiteral("insert into erp.cont (simbol, denumire, tip) values ('4111', 'Clienti', 'A'), "
                                      "('5121', 'Conturi la banci', 'A') on conflict do nothing"));
    // Report 52 is flagged to offer the active-values box, and its routine pauses for a second by
    // default, which leaves time for the checks below while the run is on.
    auto w = open(52);
    QVERIFY(w->chkActive->isVisible());
    TMultiSelect &m = *w->Params().Multi.value(0);
    m.Add(QStringLiteral("4111"), QStringLiteral("4111"));
    m.Add(QStringLiteral("5121"), QStringLiteral("5121"));
    w->Executa();
    QVERIFY(w->IsRunning());
    QVERIFY(!w->pnlFiltre->isEnabled());
    QVERIFY(!w->chkActive->isEnabled());
    // No menu at all during a run: its entries would act on a row of a result that is being
    // replaced.
    QVERIFY(!w->BuildPopupMenu());
    {
        // "Valori active" rebuilds the filters: refused, the run's keys stay.
        ScriptedMessages answers({MrResult::OK});
        w->chkActive->setChecked(false);
        QCOMPARE(answers.messages().size(), 1);
    }
    // The lock guards the parameters themselves, not just the disabled controls, so a direct call
    // is refused too.
    QVERIFY_THROWS_EXCEPTION(EQirException, w->Params().RefreshDependents(QStringLiteral("@Conturi"), 1));
    QElapsedTimer t;
    t.start();
    while (w->IsRunning() && t.elapsed() < 20000)
        QTest::qWait(20);
    // The routine reads its keys after the pause, not at its start. Both rows come back just when
    // nothing has removed the keys in the meantime.
    QCOMPARE(w->Result().RecordCount(), 2);
    QVERIFY(w->pnlFiltre->isEnabled());
    QVERIFY(w->chkActive->isEnabled());
    QVERIFY(!w->Params().Locked());
}

// A stop that comes when the server has nothing left to cancel (the rows are being read) still
// stops the run.
void tst_FRapoarteProc::stopAfterTheLastStatementIsNotLost()
{
    auto w = open(50);
    TFFRapoarteProc *window = w.get();
    // A direct connection runs the stop inside the state change of the result, before the code
    // that caused it goes on. A queued one would arrive after the run was over. The signal can
    // come more than once, so a repeated Opreste() has to do no harm.
    const auto c = connect(&w->Result(), &TClientDataSet::stateChanged, window, [window] { window->Opreste(); },
                           Qt::DirectConnection);
    QVERIFY(runAndWait(*w));
    disconnect(c);
    QCOMPARE(w->edEroare->text(), TReportRun::CancelledText());
    // The rows had already started to arrive, yet a stopped run must not leave a partial result
    // that looks like a complete one.
    QVERIFY(!w->Result().Active());
    QCOMPARE(value(*m_con, QStringLiteral("select Result from log_report where IdLog = %1").arg(w->LastIdLog)).toString(),
             QStringLiteral("Oprit"));
}

// The routine answers a stop with an error of its own: that error is what the user sees.
void tst_FRapoarteProc::errorAfterAStopStaysAnError()
{
    ScriptedMessages answers({MrResult::OK});
    // The routine of report 53 catches the cancellation and raises an error of its own, so the
    // server answers the stop with something other than a cancelled query.
    auto w = open(53);
    w->Executa();
    QVERIFY(w->IsRunning());
    QTest::qWait(300);
    w->Opreste();
    QElapsedTimer t;
    t.start();
    // The routine would pause for 30 seconds if left alone, longer than this wait allows.
    while (w->IsRunning() && t.elapsed() < 20000)
        QTest::qWait(20);
    QVERIFY2(w->edEroare->text().contains(QStringLiteral("curatenia dupa oprire")), qPrintable(w->edEroare->text()));
    QVERIFY(value(*m_con, QStringLiteral("select Result from log_report where IdLog = %1").arg(w->LastIdLog))
                .toString().startsWith(QStringLiteral("Eroare")));
}

void tst_FRapoarteProc::closingDuringARunDoesNotWaitForIt()
{
    auto w = open(10);
    w->Params().Values.Edit();
    w->Params().Values.Fields(0)->SetValue(60);
    w->Params().Values.Post();
    w->Executa();
    QVERIFY(w->IsRunning());
    // Closing hides the window and asks the run to stop, but the object stays, held by the
    // unique_ptr, until the worker has ended. Destroying it here would leave the worker without
    // its window.
    w->close();
    QVERIFY(!w->isVisible());
    QVERIFY(w->IsRunning());   // the close came back before the worker ended
    QElapsedTimer t;
    t.start();
    while (w->IsRunning() && t.elapsed() < 20000)
        QTest::qWait(20);
    QVERIFY(!w->IsRunning());
    // The run would have lasted 60 seconds; "Oprit" in the log confirms that the close stopped it
    // and that the log entry was still completed.
    QCOMPARE(value(*m_con, QStringLiteral("select Result from log_report where IdLog = %1").arg(w->LastIdLog)).toString(),
             QStringLiteral("Oprit"));
}

// A width the user saved is his: the 200 pixel cap is only for widths the grid chose itself.
void tst_FRapoarteProc::savedWidthsAreNotCut()
{
    auto w = open(50);
    QVERIFY(runAndWait(*w));
    const int text = w->grdRezultat->columnOfField(QStringLiteral("Text"));
    QVERIFY(w->grdRezultat->columnWidth(text) <= 200);
    // The width is remembered beyond this window: report 50 opens with 350 from here on, as the
    // second window below shows. Checks that expect the 200 pixel limit on this column have to run
    // before this point.
    w->grdRezultat->setColumnWidth(text, 350);   // saved as the user resizes
    // A new run sets up the columns again, which is when the limit could be applied to the width
    // just chosen.
    QVERIFY(runAndWait(*w));
    QCOMPARE(w->grdRezultat->columnWidth(w->grdRezultat->columnOfField(QStringLiteral("Text"))), 350);
    auto again = open(50);
    QVERIFY(runAndWait(*again));
    QCOMPARE(again->grdRezultat->columnWidth(again->grdRezultat->columnOfField(QStringLiteral("Text"))), 350);
}

namespace {
// A hundred pages; each page after the first is laid out only when the test lets it.
class TGatedPages : public TPageSource
{
public:
    QSemaphore gate;
    // Atomic because the worker raises it while the window's thread reads it through
    // PagesLaidOut().
    std::atomic<int> laidOut = 0;
    QPageLayout PageLayout() const override { return TGridPrint::PageLayout(); }
    // True means "ask again", and false that the last page is done. Laying out page 100 makes the
    // counter 100, so 100 < 100 ends the job. A true answer does not promise that a page was
    // added: with the gate shut it returns true and the count stays the same.
    bool LayoutNextPage() override
    {
        // The first page passes without a permit, so the preview has something to show at once.
        // tryAcquire() does not wait: a worker blocked in here could not notice that it has been
        // cancelled.
        if (laidOut > 0 && !gate.tryAcquire()) {
            QThread::msleep(1);   // not yet: the job asks again, its lock free meanwhile
            return true;
        }
        return ++laidOut < 100;
    }
    int PagesLaidOut() const override { return laidOut; }
    void PaintPage(QPainter &p, int page, double dotsPerMm, bool) override
    {
        // Pages are numbered from zero inside the program and from one on paper. The position is
        // given in millimetres times the device's dots, so it is the same on screen and on a
        // printer.
        p.drawText(QPointF(10 * dotsPerMm, 10 * dotsPerMm), QStringLiteral("Pagina %1").arg(page + 1));
    }
};
} // namespace

// The preview shows the first page at once; the others are laid out meanwhile, and can be stopped.
void tst_FRapoarteProc::previewShowsThePageWhileTheRestAreLaidOut()
{
    // Declared before the preview, whose worker goes on asking it for pages until the preview is
    // gone.
    TGatedPages pages;
    TFPagePreview preview(pages, QStringLiteral("Test"));
    preview.show();
    QCOMPARE(preview.Job().Pages(), 1);
    QVERIFY(preview.Job().IsRunning());
    QVERIFY(!preview.imgPagina->pixmap().isNull());
    QVERIFY(preview.btnOpreste->isVisible());
    // Printing waits for the layout, since the last pages do not exist yet.
    QVERIFY(!preview.btnTipareste->isEnabled());
    pages.gate.release(4);
    // One page laid out at the start and one for each of the four permits make five.
    QTRY_COMPARE(preview.Job().Pages(), 5);
    preview.ShowPage(3);
    QCOMPARE(preview.CurrentPage(), 3);
    QSignalSpy finished(&preview.Job(), &TPageLayoutJob::Finished);
    preview.Job().Cancel();
    // A spare permit after the cancel. Even if the worker uses it for one more page, the job must
    // still end early, far from the hundred.
    pages.gate.release(1);
    QTRY_COMPARE(finished.size(), 1);
    // The signal carries whether the layout was completed: false here, after a cancel.
    QCOMPARE(finished.first().first().toBool(), false);
    QVERIFY(preview.Job().Pages() < 100);
    QVERIFY(!preview.btnOpreste->isVisible());
    QVERIFY(preview.lblPagina->text().contains(QStringLiteral("oprit")));
}

// The pages laid out on the worker are those of the layout laid out in one go: the preview says
// "Pagina 1 din N" with the layout's own N.
void tst_FRapoarteProc::previewCountsThePagesOfTheLayout()
{
    TClientDataSet data;
    for (const QString &f : {QStringLiteral("Cont debit"), QStringLiteral("Data"), QStringLiteral("Numar nota"),
                             QStringLiteral("Explicatie"), QStringLiteral("Cont credit")})
        data.AddField(f, FieldType::Text, 100);
    data.AddField(QStringLiteral("Suma"), FieldType::Decimal);
    data.CreateDataSet();
    // The rows are appended without telling attached controls about each one, which would be
    // wasted work 600 times over.
    data.DisableControls();
    for (int i = 1; i <= 600; ++i) {
        data.Append();
        // Integer division makes the groups: rows 1 to 69 get 4111, rows 70 to 139 get 4112, and
        // so on up to 4119 for row 560 onwards. That is nine groups, so group headings and totals
        // fall at different places on the pages.
        data.FieldByName(QStringLiteral("Cont debit"))->SetValue(QStringLiteral("%1").arg(4111 + i / 70));
        data.FieldByName(QStringLiteral("Data"))->SetValue(QStringLiteral("%1/03/2024").arg(i % 28 + 1, 2, 10, QLatin1Char('0')));
        data.FieldByName(QStringLiteral("Numar nota"))->SetValue(QString::number(1000 + i));
        data.FieldByName(QStringLiteral("Explicatie"))->SetValue(QStringLiteral("O'Neil & <Fiii> \"ș ț ş ţ\", 漢字 🚀 %1").arg(i));
        data.FieldByName(QStringLiteral("Cont credit"))->SetValue(QStringLiteral("704"));
        // Built from whole hundredths, with no floating point: row 2 has the mantissa 27470 at
        // scale 2, which is 274.70.
        data.FieldByName(QStringLiteral("Suma"))->SetValue(QVariant::fromValue(Decimal::fromMantissa(i * 13735, 2)));
        data.Post();
    }
    data.EnableControls();
    const TReportLayout layout = TReportLayout::Load(QStringLiteral(DECLARATII_SOURCE_DIR "/reports/Rapoarte/JurnalPeConturi.xml"));
    // Two renderers over the same layout and data. Counting the pages makes this one lay out
    // everything, and the second must start with nothing laid out for the comparison to mean
    // anything.
    TLayoutRenderer inOneGo(layout, data);
    const int expected = inOneGo.PageCount();
    // With several pages there is work left after the first one, which is the part the worker
    // does.
    QVERIFY(expected > 3);
    TLayoutRenderer renderer(layout, data);
    auto pages = TReportPrint::PagesOf(renderer);
    TFPagePreview preview(*pages, QStringLiteral("Jurnal"));
    QSignalSpy finished(&preview.Job(), &TPageLayoutJob::Finished);
    preview.show();
    QVERIFY(!preview.imgPagina->pixmap().isNull());   // the first page is there at once
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().toBool(), true);
    QCOMPARE(preview.Job().Pages(), expected);
    QCOMPARE(preview.lblPagina->text(), QStringLiteral("Pagina 1 din %1").arg(expected));
}

// A report's TOTAL line is no bar of the chart.
void tst_FRapoarteProc::chartLeavesOutTheTotalLine()
{
    TClientDataSet ds;
    ds.AddField(QStringLiteral("Cont"), FieldType::Text, 20);
    ds.AddField(QStringLiteral("Sold"), FieldType::Integer);
    ds.CreateDataSet();
    // The label of the total has a space in front, so it must be recognised with the blank
    // ignored. The other two rows have ordinary labels and have to stay.
    for (const auto &[label, v] : QList<std::pair<QString, int>>{{QStringLiteral("4111"), 10}, {QStringLiteral("5121 ș"), 20},
                                                                {QStringLiteral(" TOTAL"), 30}}) {
        ds.Append();
        ds.Fields(0)->SetValue(label);
        ds.Fields(1)->SetValue(v);
        ds.Post();
    }
    const QList<TChartData::Point> points = TChartData::Points(ds, 0, 1);
    QCOMPARE(points.size(), 2);
    QCOMPARE(points.last().label, QStringLiteral("5121 ș"));
}

// "Sold initial|Debit": a header row for the group over one for the column, as in the workbook.
void tst_FRapoarteProc::twoLevelTitlesShowAsTwoHeaderRows()
{
    auto w = open(50);
    QVERIFY(runAndWait(*w));
    // Measured while the titles still have one level, as the yardstick for the doubled height
    // below.
    const int single = w->grdRezultat->horizontalHeader()->sizeHint().height();
    w->Result().FieldByName(QStringLiteral("Nr"))->SetDisplayLabel(QStringLiteral("Sold initial|Debit"));
    w->Result().FieldByName(QStringLiteral("Text"))->SetDisplayLabel(QStringLiteral("Sold initial|Credit"));
    // The grid copies the titles when its columns are built, so changed labels appear after this
    // call.
    w->grdRezultat->refreshColumns();
    auto *header = qobject_cast<TMultiLevelHeader *>(w->grdRezultat->horizontalHeader());
    QVERIFY(header);
    QCOMPARE(header->LevelCount(), 2);
    // Two rows of titles, with four pixels of tolerance since the two levels need not each take
    // the full height of a single header.
    QVERIFY(header->sizeHint().height() >= 2 * single - 4);
    // The exports keep the whole title, which the formatted workbook splits the same way.
    QCOMPARE(w->grdRezultat->ShownColumns().first().title, QStringLiteral("Sold initial|Debit"));
    // Grabbing makes the header paint itself, so the drawing of two levels is exercised and not
    // just measured.
    QImage shot = header->grab().toImage();
    QVERIFY(!shot.isNull());
}

namespace {
// Returns one member of a zip archive; "-p" makes unzip write it to its standard output. If the
// tool or the member is missing the result is empty, and parsing it as XML then fails in the
// caller.
QByteArray unzipped(const QString &zip, const QString &member)
{
    QProcess p;
    p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), zip, member});
    p.waitForFinished(30000);
    return p.readAllStandardOutput();
}
} // namespace

// Row 2 of the routine is coloured rgb(255, 216, 216) (Windows colour 14211327), row 3 has red,
// bold italic figures ("Color=255;Style=Bold Italic;"): in the grid as drawn, and in the formatted
// workbook's styles as written. Red and blue swapped fail here.
void tst_FRapoarteProc::rowColoursInTheGridAndTheWorkbook()
{
    auto w = open(50);
    QVERIFY(runAndWait(*w));
    TDBGrid *g = w->grdRezultat;
    g->clearSelection();
    // A selected or current row is painted in the highlight colour, which would cover the colours
    // to be compared.
    g->setCurrentIndex({});
    const int text = g->columnOfField(QStringLiteral("Nr"));
    const QImage shot = g->viewport()->grab().toImage();
    const QRect coloured = g->visualRect(g->model()->index(1, text));
    // The pixel lies just inside the right edge at mid height, where the fill of the cell is
    // expected. Model row 1 is row 2 of the routine, the first even one.
    QCOMPARE(shot.pixelColor(coloured.right() - 3, coloured.center().y()), QColor(255, 216, 216));
    const QRect plain = g->visualRect(g->model()->index(0, text));
    // Row 1 has no Color value, so it keeps the ordinary background. This rules out a grid that
    // paints each row alike.
    QCOMPARE(shot.pixelColor(plain.right() - 3, plain.center().y()), g->palette().color(QPalette::Base));
    // The red text of row 3: some pixels of its cell are pure-ish red, none blue.
    const QRect redRow = g->visualRect(g->model()->index(2, text));
    int red = 0, blue = 0;
    for (int x = redRow.left(); x <= redRow.right(); ++x)
        for (int y = redRow.top(); y <= redRow.bottom(); ++y) {
            const QColor c = shot.pixelColor(x, y);
            // Each comparison adds 0 or 1, so these are counts of pixels. The limits are loose
            // because the edges of letters are blended with the background and few pixels are pure
            // red.
            red += c.red() > 150 && c.green() < 90 && c.blue() < 90;
            blue += c.blue() > 150 && c.green() < 90 && c.red() < 90;
        }
    QVERIFY2(red > 5 && blue == 0, qPrintable(QStringLiteral("red %1 blue %2").arg(red).arg(blue)));

    QTemporaryDir dir;
    const QString book = dir.filePath(QStringLiteral("f.xlsx"));
    // Called directly, without the file dialog, with the columns as the grid shows them. The
    // colours then come from the fields of the result, which have no column of their own.
    TReportExport::Write(TReportExport::Kind::ExcelFormatted, w->Result(), g->ShownColumns(), book, QStringLiteral("Antet"));
    QDomDocument styles, sheet;
    QVERIFY(styles.setContent(unzipped(book, QStringLiteral("xl/styles.xml"))));
    QVERIFY(sheet.setContent(unzipped(book, QStringLiteral("xl/worksheets/sheet1.xml"))));
    // Takes direct children alone, in document order. A style refers to its fill and font by
    // position within their lists, so elements of the same name from deeper or other places would
    // shift the numbering.
    const auto children = [](const QDomElement &parent, const QString &tag) {
        QList<QDomElement> out;
        for (QDomElement e = parent.firstChildElement(tag); !e.isNull(); e = e.nextSiblingElement(tag))
            out << e;
        return out;
    };
    const QDomElement root = styles.documentElement();
    const QList<QDomElement> fills = children(root.firstChildElement(QStringLiteral("fills")), QStringLiteral("fill"));
    const QList<QDomElement> fonts = children(root.firstChildElement(QStringLiteral("fonts")), QStringLiteral("font"));
    const QList<QDomElement> xfs = children(root.firstChildElement(QStringLiteral("cellXfs")), QStringLiteral("xf"));
    QSet<QString> used;   // "fill/font colour/bold/italic" of every styled cell
    const QDomNodeList cells = sheet.elementsByTagName(QStringLiteral("c"));
    for (int i = 0; i < cells.size(); ++i) {
        // The "s" attribute of a cell is its position in cellXfs. A cell without it gets -1 and is
        // skipped, as is a number beyond the list.
        const int x = cells.at(i).toElement().attribute(QStringLiteral("s"), QStringLiteral("-1")).toInt();
        if (x < 0 || x >= xfs.size())
            continue;
        const QDomElement xf = xfs[x];
        const QDomElement fill = fills.value(xf.attribute(QStringLiteral("fillId")).toInt());
        const QDomElement font = fonts.value(xf.attribute(QStringLiteral("fontId")).toInt());
        // One text for each distinct style in use, such as "FFFFD8D8/" followed by the font colour
        // and two flags, 1 or 0, for bold and italic.
        used << QStringLiteral("%1/%2/%3/%4")
                    .arg(fill.firstChildElement().firstChildElement(QStringLiteral("fgColor")).attribute(QStringLiteral("rgb")),
                         font.firstChildElement(QStringLiteral("color")).attribute(QStringLiteral("rgb")))
                    .arg(!font.firstChildElement(QStringLiteral("b")).isNull())
                    .arg(!font.firstChildElement(QStringLiteral("i")).isNull());
    }
    const QString all = QStringList(used.begin(), used.end()).join(QStringLiteral(", "));
    // 14211327 is D8D8FF in hexadecimal with red in the lowest byte. The workbook writes opacity
    // first and then red, green and blue, which gives FFFFD8D8.
    QVERIFY2(std::any_of(used.begin(), used.end(), [](const QString &u) { return u.startsWith(QLatin1String("FFFFD8D8/")); }),
             qPrintable(all));
    // The third row needs the red font with both flags set in one style; red in one style and bold
    // in another would not satisfy this.
    QVERIFY2(std::any_of(used.begin(), used.end(), [](const QString &u) { return u.endsWith(QLatin1String("/FFFF0000/1/1")); }),
             qPrintable(all));
    // These are the same two colours with red and blue exchanged. Neither may turn up in any style
    // in use, even next to the right ones.
    QVERIFY2(!all.contains(QLatin1String("FFD8D8FF")) && !all.contains(QLatin1String("FF0000FF")), qPrintable(all));
}

QTEST_MAIN(tst_FRapoarteProc)
#include "tst_FRapoarteProc.moc"
