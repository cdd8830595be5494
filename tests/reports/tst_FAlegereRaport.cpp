/*
 * Drives the report chooser and its configuration window by clicks, triggered actions and closes,
 * then checks both the catalogue datasets behind them and the rows in the test database. One
 * database, one connection and one Session are set up for the whole class, so rows written by one
 * test stay there for later ones, and some tests put back what they changed. Where an action opens
 * a modal window, a zero timer is queued first; its function runs inside that window's event loop,
 * leaves its findings in captured locals and closes the window, after which the action returns and
 * the test compares them.
 */
#include "CheckColumnDelegate.h"
#include "ClientDataSetModel.h"
#include "Connection.h"
#include "DBControls.h"
#include "DBGrid.h"
#include "FAlegereRaport.h"
#include "FConfigurareRaport.h"
#include "FRapoarteProc.h"
#include "MainForm.h"
#include "Query.h"
#include "RapDataModule.h"
#include "ReportFixtures.h"
#include "ReportParams.h"
#include "ScriptedMessages.h"
#include "Session.h"
#include "TestDatabase.h"
#include "WindowRegistry.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <memory>

// The SQL console as the window registry offers it: records what it was asked to show.
class FakeSqlRun : public QDialog
{
    Q_OBJECT
public:
    // Static because the test has no pointer to the instance the registry's factory creates; the
    // name must still be readable once that dialog is gone.
    static inline QString shown;
    // Q_INVOKABLE lets a caller that knows the window just as a QWidget reach this method by its
    // name through the meta-object.
    Q_INVOKABLE void ShowObjectText(const QString &name)
    {
        shown = name;
        // The accept is queued, not made at once: called before exec() it would end nothing, and
        // the dialog would then wait for a user. From the event loop it closes the dialog by
        // itself.
        QTimer::singleShot(0, this, &QDialog::accept);
    }
};

namespace {
// Reads the first column of the first row without testing that there is one, which suits "select
// count(*)": such a query returns one row even when nothing matches.
int count(Connection &con, const QString &sql)
{
    Query q(con, sql);
    q.open();
    return q.value(0).toInt();
}

// Runs f once the modal window that the next call opens is showing.
void whenShown(std::function<void()> f) { QTimer::singleShot(0, std::move(f)); }
} // namespace

class tst_FAlegereRaport : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void administratorSeesTheEditingControls();
    void ordinaryUserSeesNoEditingControls();
    void tickingVisiblePostsAfterTheTimer();
    void deletingInAnEmptyCategoryDoesNothing();
    void addOpensTheConfigurationInTheCategory();
    void closingRefusesABlankParameter();
    void tablePickerCopiesTheTablesOwnName();
    void scriptGoesToMessageAndClipboard();
    void procedureTextOpensTheSqlConsole();
    void historyExecutaHandsTheRunToTheReportWindow();
    void mainMenuOpensTheChooser();
    void closingTheChooserClosesItsReportWindows();
    void istoricNarrowsEveryColumn();
    void screenshot();

private:
    // Builds and shows a chooser for one test. With no catalogue given the window works on one of
    // its own, reached through Catalogue(). A catalogue passed in stays the caller's and has to
    // outlive the window, so the tests declare it before the window: locals are destroyed in
    // reverse order.
    std::unique_ptr<TFFAlegereRaport> open(TRapDataModule *catalogue = nullptr)
    {
        std::unique_ptr<TFFAlegereRaport> w(TFFBaseForm::Create<TFFAlegereRaport>(nullptr, nullptr, catalogue));
        w->resize(1200, 700);
        w->show();
        return w;
    }
    // Declared before m_con, so that if members are ever released by the destructor the connection
    // closes before its database goes.
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<Connection> m_con;
};

void tst_FAlegereRaport::initTestCase()
{
    m_db = std::make_unique<TestDatabase>();
    m_con = std::make_unique<Connection>();
    m_con->open(m_db->connectionString());
    ReportFixtures::loadDemoReports(*m_db);
    ReportFixtures::registerSession(*m_con, 1);   // the server lets only the administrator write clauses
    Session::instance().setConnection(m_con.get());
    // The same person as registered on the server for this connection two steps earlier. The
    // client and the server each keep their own idea of who is working, and the two have to agree.
    Session::instance().idPersoana = 1;
    setupReports();
}

// Releases in the reverse order of the set-up: the singleton first lets go of the raw connection
// pointer, which would otherwise dangle, then the connection closes, then the database it was
// using goes.
void tst_FAlegereRaport::cleanupTestCase()
{
    Session::instance().setConnection(nullptr);
    m_con.reset();
    m_db.reset();
}

void tst_FAlegereRaport::administratorSeesTheEditingControls()
{
    auto w = open();
    QCOMPARE(w->windowTitle(), QStringLiteral("Rapoarte"));
    QVERIFY(w->pnlEditare->isVisible());
    QVERIFY(w->navCategorii->isVisible());
    QVERIFY(w->grdCategorii->isEditable());
    // columnOfField gives a zero-based position, or -1 for a field the grid does not show, so 0
    // already counts as found.
    QVERIFY(w->grdRapoarte->columnOfField(QStringLiteral("IsActiv")) >= 0);
    QCOMPARE(w->grdRapoarte->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Rapoarte"));
    QCOMPARE(w->grdCategorii->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Categorii rapoarte"));
    QCOMPARE(w->splMain->sizes().last(), 0);   // the history starts collapsed
    QVERIFY(!w->chkToate->isChecked());
    QCOMPARE(w->memDescriere->toPlainText(), w->Catalogue().cdsReport.FieldByName(QStringLiteral("Description"))->AsString());
    // Guards the comparison above it: two empty texts would be equal too, and would prove nothing
    // about the description following the current report.
    QVERIFY(!w->memDescriere->toPlainText().isEmpty());
}

void tst_FAlegereRaport::ordinaryUserSeesNoEditingControls()
{
    // The connection remains the one registered for person 1; the catalogue alone is opened for
    // person 2. What is hidden below therefore follows from the person of the catalogue, not from
    // the session of the connection.
    TRapDataModule rap(m_con.get(), 2);
    auto w = open(&rap);
    QVERIFY(!w->pnlEditare->isVisible());
    QVERIFY(!w->navCategorii->isVisible());
    QVERIFY(!w->grdCategorii->isEditable());
    QCOMPARE(w->grdRapoarte->columnOfField(QStringLiteral("IsActiv")), -1);
    QVERIFY(w->grdRapoarte->columnOfField(QStringLiteral("Visible")) >= 0);
    QVERIFY(!w->Action(QStringLiteral("acIstoric"))->isVisible());
    QVERIFY(!w->Action(QStringLiteral("acEditareView"))->isVisible());
    // isVisibleTo looks at the hidden flags between the button and the window, not at the space
    // left for it. A panel that the splitter has collapsed to nothing still passes.
    QVERIFY(w->Button(QStringLiteral("Reciteste"))->isVisibleTo(w.get()));   // the history panel stays
    // The wrapper refuses a hidden action even when something triggers it.
    ScriptedMessages answers;
    const int before = count(*m_con, QStringLiteral("select count(*) from QIR_REP_REPORT"));
    w->ExecuteAction(w->Action(QStringLiteral("acSterge")));
    QCOMPARE(count(*m_con, QStringLiteral("select count(*) from QIR_REP_REPORT")), before);
    // An empty list shows that the refusal came before any question was asked, not after a
    // confirmation that went unanswered.
    QVERIFY(answers.shown().isEmpty());
}

void tst_FAlegereRaport::tickingVisiblePostsAfterTheTimer()
{
    // Hidden reports are recorded per person, so this test works as person 3 on a connection of
    // that person. The connection is declared first because both the catalogue and the window use
    // it until they are destroyed.
    const auto maria = ReportFixtures::personConnection(m_db->name(), 3);
    TRapDataModule rap(maria.get(), 3);
    auto w = open(&rap);
    TClientDataSet &r = rap.cdsReport;
    QVERIFY(r.Locate(QStringLiteral("REPORTID"), {2}));
    const int rows = r.RecordCount();
    const int column = w->grdRapoarte->columnOfField(QStringLiteral("Visible"));
    // The cell is found through the dataset's current row. Hiding a report shortens the list and
    // showing it lengthens the list again, so the index is worked out anew before the second click
    // instead of being reused.
    const QModelIndex cell = w->grdRapoarte->model()->index(r.CurrentRow(), column);
    const QRect rect = w->grdRapoarte->visualRect(cell);
    QTest::mouseClick(w->grdRapoarte->viewport(), Qt::LeftButton, {}, rect.center());
    QCOMPARE(r.State(), TDataSetState::Edit);
    QVERIFY(w->tmrPost->isActive());
    QCOMPARE(w->tmrPost->interval(), 100);
    // timeout is a private signal of QTimer that outside code cannot emit, so it is invoked by
    // name. This posts the edit at once instead of after the 100 ms, and keeps the test
    // independent of real time.
    QVERIFY(QMetaObject::invokeMethod(w->tmrPost, "timeout"));
    QCOMPARE(r.State(), TDataSetState::Browse);
    QCOMPARE(r.RecordCount(), rows - 1);   // hidden, so gone from the list
    // Visibility is stored the other way round: a row for this report and person means hidden, no
    // row means visible. Unticking gives 1 here, and ticking again brings the count back to 0
    // further down.
    QCOMPARE(count(*m_con, QStringLiteral("select count(*) from QIR_REP_REPORT_USER_NOTVISIBLE where REPORTID = 2 and IDPERSOANA = 3")), 1);

    w->chkToate->setChecked(true);
    QCOMPARE(r.RecordCount(), rows);
    QVERIFY(r.Locate(QStringLiteral("REPORTID"), {2}));
    QCOMPARE(r.FieldByName(QStringLiteral("Visible"))->AsInteger(), 0);
    const QModelIndex again = w->grdRapoarte->model()->index(r.CurrentRow(), column);
    QVERIFY(!w->dlgVisible->isChecked(again));
    QTest::mouseClick(w->grdRapoarte->viewport(), Qt::LeftButton, {}, w->grdRapoarte->visualRect(again).center());
    QVERIFY(QMetaObject::invokeMethod(w->tmrPost, "timeout"));
    QCOMPARE(count(*m_con, QStringLiteral("select count(*) from QIR_REP_REPORT_USER_NOTVISIBLE where REPORTID = 2 and IDPERSOANA = 3")), 0);

    // Shown again, the window starts with the switch off.
    w->hide();
    w->show();
    QVERIFY(!w->chkToate->isChecked());
}

void tst_FAlegereRaport::deletingInAnEmptyCategoryDoesNothing()
{
    m_con->execute(QStringLiteral("insert into QIR_REP_REPORTCATEGORY (REPORTCATEGORYID, NAME) values (50, 'AAA Goala')"));
    auto w = open();
    QVERIFY(w->Catalogue().cdsCategory.Locate(QStringLiteral("REPORTCATEGORYID"), {50}));
    // Moving to a category also brings the report list to that category. The new one has no
    // reports, so the delete action has no current record to work on.
    QVERIFY(w->Catalogue().cdsReport.IsEmpty());
    ScriptedMessages answers;
    w->Action(QStringLiteral("acSterge"))->trigger();
    QVERIFY(answers.shown().isEmpty());
    m_con->execute(QStringLiteral("delete from QIR_REP_REPORTCATEGORY where REPORTCATEGORYID = 50"));
}

void tst_FAlegereRaport::addOpensTheConfigurationInTheCategory()
{
    auto w = open();
    TRapDataModule &rap = w->Catalogue();
    QVERIFY(rap.cdsCategory.Locate(QStringLiteral("REPORTCATEGORYID"), {3}));
    // Findings inside the timer function are kept in variables and checked afterwards. A failing
    // QVERIFY in there would return from the lambda alone, skip the close() and leave trigger()
    // waiting on an open modal window.
    bool wasModal = false;
    whenShown([&] {
        TFFConfigurareRaport *c = w->Configuration();
        wasModal = c->isVisible() && c->isModal()
                   && c->findChild<QComboBox *>(QStringLiteral("cmbCategorie"))->currentText() == QStringLiteral("Teste");
        const int at = c->cmbProceduri->findText(QStringLiteral("_rpt__testgol"));
        c->cmbProceduri->setCurrentIndex(at);
        c->CopyButton(QStringLiteral("PROCEDURENAME"))->click();
        // The quote, ampersand and angle brackets must reach the table unchanged; the query below
        // doubles the quote because it is written as an SQL literal. The test does not post the
        // record itself: closing the window is what stores it.
        rap.cdsReport.FieldByName(QStringLiteral("NAME"))->SetValue(QStringLiteral("Raport O'Neil & <gol>"));
        c->close();
    });
    // Returns once the configuration window is closed, so the function queued above has finished
    // by the next line.
    w->Action(QStringLiteral("acAdauga"))->trigger();
    QVERIFY(wasModal);
    QVERIFY(!w->Configuration()->isVisible());
    Query q(*m_con, QStringLiteral("select REPORTCATEGORYID, PROCEDURENAME, IsActiv from QIR_REP_REPORT where NAME = 'Raport O''Neil & <gol>'"));
    q.open();
    QCOMPARE(q.recordCount(), 1);
    QCOMPARE(q.value(0).toInt(), 3);
    QCOMPARE(q.value(1).toString(), QStringLiteral("_rpt__testgol"));
    // IsActiv was not set by the test, so 1 is what a newly added report gets by itself.
    QCOMPARE(q.value(2).toInt(), 1);
}

void tst_FAlegereRaport::closingRefusesABlankParameter()
{
    auto w = open();
    TRapDataModule &rap = w->Catalogue();
    QVERIFY(rap.cdsCategory.Locate(QStringLiteral("REPORTCATEGORYID"), {2}));
    QVERIFY(rap.cdsReport.Locate(QStringLiteral("REPORTID"), {5}));
    // One answer for the single message expected from the refused close. The second close, made
    // after the blank parameter is gone, must ask nothing.
    ScriptedMessages answers({MrResult::OK});
    QStringList shown;
    bool stayedOpen = false;
    whenShown([&] {
        TFFConfigurareRaport *c = w->Configuration();
        rap.cdsParam.Append();
        // Three spaces, not an empty text: a name made of blanks alone has to be refused as well.
        rap.cdsParam.FieldByName(QStringLiteral("NAME"))->SetValue(QStringLiteral("   "));
        c->close();
        stayedOpen = c->isVisible();
        shown = answers.messages();
        // Drops the appended parameter. With it still pending the second close() would be refused
        // like the first, and trigger() would not come back.
        rap.cdsParam.Cancel();
        c->close();
    });
    w->Action(QStringLiteral("acEditeaza"))->trigger();
    QVERIFY(stayedOpen);
    QCOMPARE(shown, QStringList{QStringLiteral("Introduceti numele parametrului!")});
    QVERIFY(!w->Configuration()->isVisible());
}

void tst_FAlegereRaport::tablePickerCopiesTheTablesOwnName()
{
    auto w = open();
    TRapDataModule &rap = w->Catalogue();
    QVERIFY(rap.cdsCategory.Locate(QStringLiteral("REPORTCATEGORYID"), {2}));
    QVERIFY(rap.cdsReport.Locate(QStringLiteral("REPORTID"), {5}));
    QVERIFY(rap.cdsParam.Locate(QStringLiteral("PARAMID"), {13}));
    // The configuration window is used here without being shown, so there is no modal loop and no
    // timer is needed; its buttons work directly on the shared catalogue datasets.
    TFFConfigurareRaport *c = w->Configuration();
    // The lists are filled on request: a search in the combo box finds the table after this button
    // has read the names from the database.
    c->RereadButton(c->cmbTabele)->click();
    // The list shows "persoana", while the button copies "_persoana" into the parameter. The
    // caption and the stored table name differ, and a lookup built from the caption would name
    // another table.
    const int at = c->cmbTabele->findText(QStringLiteral("persoana"));
    QVERIFY(at >= 0);
    c->cmbTabele->setCurrentIndex(at);
    c->CopyButton(QStringLiteral("LOOKUPTABLE"))->click();
    QCOMPARE(rap.cdsParam.FieldByName(QStringLiteral("LOOKUPTABLE"))->AsString(), QStringLiteral("_persoana"));
    QCOMPARE(rap.cdsParam.State(), TDataSetState::Edit);
    // The columns follow the table only when read again.
    QCOMPARE(c->cmbColoane->findText(QStringLiteral("nume")), -1);
    c->RereadButton(c->cmbColoane)->click();
    c->cmbColoane->setCurrentIndex(c->cmbColoane->findText(QStringLiteral("nume")));
    c->CopyButton(QStringLiteral("LOOKUPFIELD"))->click();
    c->cmbColoane->setCurrentIndex(c->cmbColoane->findText(QStringLiteral("idpersoana")));
    c->CopyButton(QStringLiteral("KEYFIELD"))->click();
    QCOMPARE(rap.cdsParam.FieldByName(QStringLiteral("LOOKUPFIELD"))->AsString(), QStringLiteral("nume"));
    QCOMPARE(rap.cdsParam.FieldByName(QStringLiteral("KEYFIELD"))->AsString(), QStringLiteral("idpersoana"));
    // The copy buttons leave the parameter in Edit state, so the table still holds the old values
    // until this Post; the count that follows reads the database, not the dataset.
    rap.cdsParam.Post();
    QCOMPARE(count(*m_con, QStringLiteral("select count(*) from QIR_REP_PARAM where PARAMID = 13 and LOOKUPTABLE = '_persoana'")), 1);

    // The routine's arguments for "Nume parametru".
    c->RereadButton(c->cmbParametri)->click();
    QCOMPARE(c->cmbParametri->itemText(0), QStringLiteral("@RETURN_VALUE"));
    QCOMPARE(c->cmbParametri->itemText(1), QStringLiteral("@tara"));
}

void tst_FAlegereRaport::scriptGoesToMessageAndClipboard()
{
    auto w = open();
    TRapDataModule &rap = w->Catalogue();
    QVERIFY(rap.cdsCategory.Locate(QStringLiteral("REPORTCATEGORYID"), {1}));
    QVERIFY(rap.cdsReport.Locate(QStringLiteral("REPORTID"), {1}));
    ScriptedMessages answers({MrResult::OK});
    w->Configuration()->Scripteaza();
    QCOMPARE(answers.messages().size(), 1);
    // Scripteaza() shows the script in one message and keeps the same text in the static
    // LastScript, so the two can be compared without repeating the whole script here.
    QCOMPARE(answers.messages().first(), TFFConfigurareRaport::LastScript);
    QVERIFY(TFFConfigurareRaport::LastScript.startsWith(QStringLiteral("-- Raport 1: Balanta de verificare\n")));
}

void tst_FAlegereRaport::procedureTextOpensTheSqlConsole()
{
    {
        // This half must come before the registration below, since the registry is shared by the
        // whole process and keeps the console once it is known. The braces end the scripted
        // answers before the second half begins.
        ScriptedMessages answers({MrResult::OK});
        TFFConfigurareRaport::ShowProcedureText(nullptr, QStringLiteral("_rpt__BalantaVerificare"));
        QCOMPARE(answers.messages().size(), 1);
        QVERIFY(answers.messages().first().startsWith(QStringLiteral("Consola SQL nu este disponibila")));
    }
    TWindowRegistry::instance().Register(QStringLiteral("TFFSQLRun"), [](QObject *, QWidget *) -> QWidget * {
        return new FakeSqlRun;
    });
    auto w = open();
    TRapDataModule &rap = w->Catalogue();
    QVERIFY(rap.cdsReport.Locate(QStringLiteral("REPORTID"), {1}));
    TFFConfigurareRaport *c = w->Configuration();
    c->show();
    QTest::mouseDClick(c->edtProcedura, Qt::LeftButton);
    QCOMPARE(FakeSqlRun::shown, QStringLiteral("_rpt__BalantaVerificare"));
    c->close();
}

void tst_FAlegereRaport::historyExecutaHandsTheRunToTheReportWindow()
{
    // Clears the log so that the one run written below is the whole history, which the RecordCount
    // of 1 relies on. The run is logged before the chooser opens and reads it.
    m_con->execute(QStringLiteral("delete from log_report"));
    Connection user;
    user.open(m_db->connectionString());
    ReportFixtures::registerSession(user, 1);
    Query run(user, QStringLiteral("select IdLog from _LogReportRun('Facturi neachitate', '_rpt__FacturiNeachitate', "
                                   "'@IdPartener = 990001')"));
    run.open();

    auto w = open();
    TRapDataModule &rap = w->Catalogue();
    {
        // The report window installed at start-up opens on the current report.
        w->Action(QStringLiteral("acExecutaRaport"))->trigger();
        TFFRapoarteProc *report = nullptr;
        for (QWidget *t : QApplication::topLevelWidgets())
            if (auto *r = qobject_cast<TFFRapoarteProc *>(t))
                report = r;
        QVERIFY(report);
        QCOMPARE(report->ReportId, rap.cdsReport.FieldByName(QStringLiteral("REPORTID"))->AsInteger());
        report->close();
    }
    int reportId = 0;
    bool fromHistory = false;
    // Replaces the report window by a recorder: it notes the current report and whether the call
    // came from the history, then returns no window. It holds references to the locals of this
    // function, so it has to be removed before they go out of scope.
    TFFAlegereRaport::SetReportWindowFactory([&](TFFAlegereRaport &, TRapDataModule &catalogue, bool history) -> QWidget * {
        reportId = catalogue.cdsReport.FieldByName(QStringLiteral("REPORTID"))->AsInteger();
        fromHistory = history;
        return nullptr;
    });
    QCOMPARE(rap.cdsHistory.RecordCount(), 1);
    w->Action(QStringLiteral("acExecutaIstoric"))->trigger();
    // The log knows the run by its report name. The action finds report 4 from it and moves the
    // catalogue there, its category included, before asking for the window.
    QCOMPARE(reportId, 4);
    QVERIFY(fromHistory);
    QCOMPARE(rap.cdsCategory.FieldByName(QStringLiteral("REPORTCATEGORYID"))->AsInteger(), 2);

    // A run whose report was renamed since opens nothing.
    m_con->execute(QStringLiteral("update QIR_REP_REPORT set NAME = 'Facturi de incasat' where REPORTID = 4"));
    w->Action(QStringLiteral("acReciteste"))->trigger();
    // Back to 0, a value the recorder would overwrite. Without this a leftover 4 from the first
    // run could not be told from a second call.
    reportId = 0;
    {
        ScriptedMessages answers({MrResult::OK});
        w->Action(QStringLiteral("acExecutaIstoric"))->trigger();
        QCOMPARE(answers.messages().size(), 1);
    }
    QCOMPARE(reportId, 0);
    m_con->execute(QStringLiteral("update QIR_REP_REPORT set NAME = 'Facturi neachitate' where REPORTID = 4"));
    // Takes away the recorder together with its references to locals. The test that later needs
    // the real report window installs it again first.
    TFFAlegereRaport::SetReportWindowFactory({});
}

void tst_FAlegereRaport::mainMenuOpensTheChooser()
{
    TMainForm main;
    main.show();
    QAction *entry = main.menuEntry(QStringLiteral("mnRapoarte"));
    QVERIFY(entry);
    QVERIFY(entry->isEnabled());
    entry->trigger();
    QMdiSubWindow *sub = main.mdiArea()->activeSubWindow();
    QVERIFY(sub);
    QVERIFY(qobject_cast<TFFAlegereRaport *>(sub->widget()));
    QVERIFY(sub->isMaximized());
    entry->trigger();   // at most one chooser
    QCOMPARE(main.mdiArea()->subWindowList().size(), 1);
}

// The report windows share the chooser's catalogue: they go with it, a running one included.
void tst_FAlegereRaport::closingTheChooserClosesItsReportWindows()
{
    setupReportWindows();   // the report window the program installs
    auto w = open();        // with a catalogue of its own
    TRapDataModule &rap = w->Catalogue();
    // The category of report 10 is not assumed. Each step to another category changes the report
    // list, and the break leaves both datasets on the match, which ExecutaRaport() then opens.
    for (rap.cdsCategory.First(); !rap.cdsCategory.Eof(); rap.cdsCategory.Next())
        if (rap.cdsReport.Locate(QStringLiteral("REPORTID"), {10}))
            break;
    w->ExecutaRaport();
    QCOMPARE(w->ReportWindows().size(), 1);
    auto *report = qobject_cast<TFFRapoarteProc *>(w->ReportWindows().first());
    QVERIFY(report);
    report->Params().Values.Edit();
    // The report waits for as many seconds as it is given, so 60 keeps it running well past the
    // moment the chooser is destroyed.
    report->Params().Values.Fields(0)->SetValue(60);
    report->Params().Values.Post();
    report->Executa();
    QVERIFY(report->IsRunning());
    QPointer<QWidget> alive(report);
    // Destroys the chooser, and the catalogue it owns, in the middle of the run. The QPointer
    // becomes null when the report window is really deleted, which merely closing or hiding it
    // would not do.
    w.reset();
    QVERIFY(alive.isNull());
    QTest::qWait(300);   // nothing is left to call back into the freed catalogue
}

void tst_FAlegereRaport::istoricNarrowsEveryColumn()
{
    Connection user;
    user.open(m_db->connectionString());
    ReportFixtures::registerSession(user, 1);
    // One logged parameter value is 400 characters long, enough to stretch a column whose width
    // followed its content.
    user.execute(QStringLiteral("select _LogReportRun('Jurnal', '_rpt__JurnalCont', '@Conturi = ''%1''')")
                     .arg(QString(400, u'x')));
    auto w = open();
    // Collects each visible field wider than 30 and then the word "shown". A list holding just
    // "shown" proves two things at once: the history window did open, and no column in it was too
    // wide.
    QStringList wide;
    whenShown([&] {
        for (QWidget *t : QApplication::topLevelWidgets())
            if (t->isVisible() && t->objectName() == QLatin1String("FFShowQueryCX")) {
                TClientDataSet &h = w->Catalogue().cdsHistory;
                for (int i = 0; i < h.FieldCount(); ++i)
                    if (h.Fields(i)->Visible() && h.Fields(i)->DisplayWidth() > 30)
                        wide << h.Fields(i)->FieldName();
                wide << QStringLiteral("shown");
                t->close();
            }
    });
    w->Istoric();
    QCOMPARE(wide, QStringList{QStringLiteral("shown")});
}

void tst_FAlegereRaport::screenshot()
{
    // Written only when asked for (the documentation's picture).
    const QString target = qEnvironmentVariable("DECLARATII_SCREENSHOT");
    if (target.isEmpty())
        QSKIP("DECLARATII_SCREENSHOT not set");
    Connection user;
    user.open(m_db->connectionString());
    ReportFixtures::registerSession(user, 1);
    user.execute(QStringLiteral(
        "select _LogReportRun('Balanta de verificare', '_rpt__BalantaVerificare', "
        "'@DataStart = ''20240101'',@DataEnd = ''20241231'',@Cont = ''4'',@DoarCuSold = ''1''');"
        "select _LogReportRun('Facturi neachitate', '_rpt__FacturiNeachitate', "
        "'@IdPartener = 990001,@IdDocument = NULL,@DoarScadente = ''1''')"));
    auto w = open();
    TRapDataModule &rap = w->Catalogue();
    QVERIFY(rap.cdsCategory.Locate(QStringLiteral("REPORTCATEGORYID"), {3}));
    // The last of the three sizes opens the history panel, which starts with no width and would be
    // missing from the picture.
    w->splMain->setSizes({260, 560, 380});
    w->resize(1300, 720);
    QTest::qWait(100);
    QVERIFY(w->grab().save(target));
}

// Supplies main() with a QApplication, which the widgets need. The .moc include after it belongs
// there because the classes with Q_OBJECT are declared in this source and not in a header.
QTEST_MAIN(tst_FAlegereRaport)
#include "tst_FAlegereRaport.moc"
