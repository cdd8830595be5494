/*
 * Drives the report builder, the link and view designers and the report chooser through their own
 * widgets, against a test database loaded with the view report fixtures. The windows find their
 * connection and person in the Session singleton, so initTestCase fills it before a form is
 * created, and a test that changes the session puts it back afterwards. Most checks move a dataset
 * or a control and then read what the linked grids, trees and memos show. Running a report goes
 * through execute, which inspects the result window from a timer callback while the action is
 * still in progress.
 */
#include "BOReport.h"
#include "BOViewLink.h"
#include "BOViews.h"
#include "Connection.h"
#include "DBControls.h"
#include "DBGrid.h"
#include "DBTreeView.h"
#include "FAlegereRaport.h"
#include "FReport.h"
#include "FShowQuery.h"
#include "FViewLink.h"
#include "FViews.h"
#include "MessageDialog.h"
#include "ReportFixtures.h"
#include "ScriptedMessages.h"
#include "Session.h"
#include "TestDatabase.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPainter>
#include <QSplitter>
#include <QTimer>
#include <QtTest>
#include <memory>

// The windows of the view-based reports, offscreen.
class tst_FReport : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void builderShowsTheReportAndRunsIt();
    void debugModeShowsTheStatementFirst();
    void categoryAndOwnerFilterTheList();
    void designerWindowsOpen();
    void chooserOpensTheBuilder();
    void screenshot();

private:
    // Leaves Master on the demo report, so the field, filter and tree checks of the callers all
    // read that record. A missing report ends the whole run through qFatal, because QVERIFY
    // expands to a plain return and cannot be used in a function that returns a value.
    std::unique_ptr<TFFReport> open()
    {
        std::unique_ptr<TFFReport> w(TFFBaseForm::Create<TFFReport>(nullptr, nullptr));
        w->resize(1300, 720);
        w->show();
        if (!w->Report()->Master.Locate(QStringLiteral("Name"), {QStringLiteral("Vanzari pe parteneri")}))
            qFatal("demo report missing");
        return w;
    }
    // Runs "Executa"; the query view that opens is handed to `seen`, then closed.
    void execute(TFFReport &w, const std::function<void(TFFShowQuery &)> &seen)
    {
        bool shown = false;
        // Queued before the trigger, since the callback has to run while trigger() is still busy
        // with the open result window; shown is tested right after it.
        QTimer::singleShot(0, this, [&] {
            for (QWidget *top : QApplication::topLevelWidgets())
                if (auto *q = qobject_cast<TFFShowQuery *>(top); q && q->isVisible()) {
                    shown = true;
                    // A failed QCOMPARE inside seen returns only from that lambda, so the window
                    // is still closed afterwards.
                    seen(*q);
                    q->close();
                }
        });
        w.acExecuta->trigger();
        QVERIFY(shown);
    }
    // Declared before the connection, so that destruction in reverse order also closes the
    // connection before the database goes.
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<Connection> m_con;
};

void tst_FReport::initTestCase()
{
    // The fixtures go in before the connection opens, and the session has both its connection and
    // its person before setupReports runs.
    m_db = std::make_unique<TestDatabase>();
    ReportFixtures::loadViewReports(*m_db);
    m_con = std::make_unique<Connection>();
    m_con->open(m_db->connectionString());
    Session::instance().setConnection(m_con.get());
    Session::instance().idPersoana = 1;
    setupReports();
}

void tst_FReport::cleanupTestCase()
{
    // The session was given a bare pointer, so it has to let go of it before the connection is
    // destroyed.
    Session::instance().setConnection(nullptr);
    m_con.reset();
    m_db.reset();
}

void tst_FReport::builderShowsTheReportAndRunsIt()
{
    auto w = open();
    QCOMPARE(w->windowTitle(), QStringLiteral("Configurare rapoarte"));
    QCOMPARE(w->DBGrid1->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Rapoarte"));
    QCOMPARE(w->DBGrid1->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Categorie"));
    QCOMPARE(w->grdCampuri->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Campuri raport"));
    QCOMPARE(w->grdCampuri->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Agregat"));
    QCOMPARE(w->grdCampuriFiltru->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Operator"));
    // The grid shows the operator by its caption, while the filter memo below shows the same
    // condition as >= in SQL.
    QCOMPARE(w->grdCampuriFiltru->model()->index(0, 1).data().toString(), QStringLiteral("Mai mare sau egal"));
    QCOMPARE(w->grdCampuri->model()->rowCount(), 4);
    QVERIFY(w->memFiltru->toPlainText().startsWith(QStringLiteral("where \"Facturi\".\"data\" >= '2024-01-01'")));
    // The tree offers the hierarchy in use: partners at the root, invoices under them.
    QVERIFY(w->tvCampuri->NodeOfKey(QStringLiteral("1")));
    QVERIFY(!w->tvCampuri->NodeOfKey(QStringLiteral("5")));

    execute(*w, [](TFFShowQuery &q) {
        QCOMPARE(q.DBGrid1->model()->rowCount(), 4);
        QCOMPARE(q.DBGrid1->model()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Total"));
    });

    // A double click on a field in the tree adds it; on the field's caption in the grid removes it.
    TFBOReport *bo = w->Report();
    // The dataset is moved first and the tree then follows its current row; the double click
    // itself is emitted as a signal, without mouse events.
    QVERIFY(bo->cdsAvailable.Locate(QStringLiteral("IdKey"), {QStringLiteral("103X1")}));
    w->tvCampuri->SelectCurrentRow();
    QTreeWidgetItem *node = w->tvCampuri->NodeOfKey(QStringLiteral("103X1"));
    QVERIFY(node);
    emit w->tvCampuri->itemDoubleClicked(node, 0);
    QCOMPARE(bo->cdsReportFields.RecordCount(), 5);
    // Row 4 is the last of the five rows, counted from zero, so the count goes 4, 5 and back to 4.
    emit w->grdCampuri->doubleClicked(w->grdCampuri->model()->index(4, 0));
    QCOMPARE(bo->cdsReportFields.RecordCount(), 4);
    // Set before CancelUpdates, because nobody is there to answer a question. The added and
    // removed field is dropped, not saved.
    bo->FNoCancelConfirm = true;
    bo->CancelUpdates();
}

void tst_FReport::debugModeShowsTheStatementFirst()
{
    auto w = open();
    // The flag belongs to the whole session, so it is on just around this run and off again before
    // the checks.
    Session::instance().debugMode = true;
    // Supplies the single OK for the message with the statement; the size check further down
    // proves that exactly one message came up.
    ScriptedMessages msgs({int(MrResult::OK)});
    w->chkFiltruCalculat->setChecked(true);
    execute(*w, [](TFFShowQuery &q) { QCOMPARE(q.DBGrid1->model()->rowCount(), 4); });
    Session::instance().debugMode = false;
    QCOMPARE(msgs.shown().size(), 1);
    const QString text = msgs.shown().first().message;
    QVERIFY(text.startsWith(QStringLiteral("select \"Parteneri\".\"nume\" as \"Partener\", COUNT(\"Facturi\".\"numar\")")));
    // The parameter values follow the statement on lines of their own, here with the percent signs
    // already around the text.
    QVERIFY(text.contains(QStringLiteral("\n:P3 = %a%")));
}

void tst_FReport::categoryAndOwnerFilterTheList()
{
    auto w = open();
    TClientDataSet &reports = w->Report()->Master;
    const int all = reports.RecordCount();
    w->cmbCategorie->setCurrentIndex(w->cmbCategorie->findText(QStringLiteral("Incasari si plati")));
    QCOMPARE(reports.RecordCount(), 1);
    QCOMPARE(w->grdCampuri->model()->rowCount(), 4);
    // findText matches the whole text, including the leading blank, and returns -1 when nothing
    // fits.
    w->cmbCategorie->setCurrentIndex(w->cmbCategorie->findText(QStringLiteral(" == Toate categoriile ==")));
    w->chkDoarMele->setChecked(true);
    QCOMPARE(reports.RecordCount(), all);   // the demo reports are the administrator's
    Session::instance().idPersoana = 2;
    // Changing the person sends no signal to the window, and setChecked(true) on a ticked box
    // emits none either. Unticking and ticking again makes the list filter by person 2.
    w->chkDoarMele->setChecked(false);
    w->chkDoarMele->setChecked(true);
    QCOMPARE(reports.RecordCount(), 0);
    Session::instance().idPersoana = 1;
}

void tst_FReport::designerWindowsOpen()
{
    std::unique_ptr<TFFViewLink> links(TFFBaseForm::Create<TFFViewLink>(nullptr, nullptr));
    links->show();
    QCOMPARE(links->windowTitle(), QStringLiteral("Machete rapoarte"));
    QCOMPARE(links->tvLegaturi->topLevelItemCount(), 2);   // partners and accounts
    QVERIFY(links->tvLegaturi->NodeOfKey(QStringLiteral("1")));
    // Moving the dataset to link 2 is enough: the condition, the alias and the field grid below
    // must all follow the current record.
    QVERIFY(links->Links()->Master.Locate(QStringLiteral("IdViewLink"), {2}));
    QCOMPARE(links->memSQL->toPlainText(), QStringLiteral("[p].id_partener = [c].id_partener"));
    QCOMPARE(links->edAlias->text(), QStringLiteral("Facturi"));
    QCOMPARE(links->grdCampMaster->model()->rowCount(), 5);

    std::unique_ptr<TFFViews> views(TFFBaseForm::Create<TFFViews>(nullptr, nullptr));
    views->show();
    QCOMPARE(views->windowTitle(), QStringLiteral("View-uri rapoarte"));
    QCOMPARE(views->DBGrid1->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("View"));
    QCOMPARE(views->DBGrid1->model()->rowCount(), 5);

    // The documentation's pictures of both windows, when a folder is named for them.
    const QString folder = qEnvironmentVariable("DECLARATII_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        // The casts give both pointers one common type, which the braced list needs.
        for (QWidget *w : {static_cast<QWidget *>(links.get()), static_cast<QWidget *>(views.get())}) {
            w->showNormal();
            w->resize(1100, 600);
        }
        links->tvLegaturi->expandAll();
        // Lets the event loop handle the pending resize, layout and paint events before the
        // windows are grabbed.
        QTest::qWait(100);
        QVERIFY(links->grab().save(folder + QStringLiteral("/report-links.png")));
        QVERIFY(views->grab().save(folder + QStringLiteral("/report-views.png")));
    }
}

void tst_FReport::chooserOpensTheBuilder()
{
    std::unique_ptr<TFFAlegereRaport> chooser(TFFBaseForm::Create<TFFAlegereRaport>(nullptr, nullptr, nullptr));
    QAction *a = chooser->Action(QStringLiteral("acRapoarteConfigurabile"));
    QVERIFY(a->isEnabled());
    // The new window is not returned by the action, so it is looked up among the top-level widgets
    // by its type.
    a->trigger();
    TFFReport *opened = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *r = qobject_cast<TFFReport *>(top))
            opened = r;
    QVERIFY(opened);
    QCOMPARE(opened->windowTitle(), QStringLiteral("Configurare rapoarte"));
    opened->Report()->FNoCancelConfirm = true;
    // The test deletes the window itself, with the cancel question switched off just before.
    delete opened;
}

void tst_FReport::screenshot()
{
    // Written only when asked for (the documentation's picture).
    const QString target = qEnvironmentVariable("DECLARATII_SCREENSHOT");
    if (target.isEmpty())
        QSKIP("DECLARATII_SCREENSHOT not set");
    auto w = open();
    w->showNormal();   // maximised on the small offscreen screen otherwise
    QTest::qWait(50);
    w->resize(1300, 720);
    // The three panes add up to the window width: 260 + 760 + 280 = 1300.
    w->splMain->setSizes({260, 760, 280});
    w->tvCampuri->expandAll();
    QTest::qWait(100);
    execute(*w, [&](TFFShowQuery &q) {
        q.resize(620, 180);
        QTest::qWait(50);
        // The result window over the builder, as the user sees them.
        QPixmap shot = w->grab();
        const QPixmap result = q.grab();
        QPainter p(&shot);
        const QPoint at(330, 105);
        // A border one pixel wide: for a result of 620 by 180 the grey rectangle is 622 by 182 and
        // starts at 329, 104, one pixel up and left of the picture.
        p.fillRect(QRect(at - QPoint(1, 1), result.size() + QSize(2, 2)), Qt::darkGray);
        p.drawPixmap(at, result);
        // The painter has to finish with the pixmap before the picture is saved.
        p.end();
        QVERIFY(shot.save(target));
    });
}

QTEST_MAIN(tst_FReport)
#include "tst_FReport.moc"
