/*
 * Drives a list-and-document window through its actions and checks which view is up, what may be
 * edited and where the master data set stands. The tests open their own window through open(),
 * passing a TBOControl when an option is under test. acMasterDetail toggles between list and
 * document, and FInDocumentView with the current page of PageControl1 tells which one is showing.
 * The database is shared by all slots, so a test that writes to _Grup deletes its row again, and
 * init() puts the rank back.
 */
#include "ClientDataSet.h"
#include "Connection.h"
#include "DBGrid.h"
#include "ScriptedMessages.h"
#include "Session.h"
#include "TestDatabase.h"
#include "formsGrup.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QStackedWidget>
#include <QTest>
#include <QToolBar>

// Windows of documents with lines, over the demo groups and their members.
class tst_FormsMasterDetail : public QObject
{
    Q_OBJECT
    TestDatabase db;
    Connection con;
    QAction menuAction;   // who opens the windows: its right is the window's rank
    // Read at the moment a right is asked for, so a test sets it before it opens its window.
    int rank = 2;

    std::unique_ptr<TFFGrup> open(const TBOControl &control = {})
    {
        std::unique_ptr<TFFGrup> f(TFFBaseForm::Create<TFFGrup>(&menuAction, nullptr, control));
        f->resize(900, 560);
        f->show();
        return f;
    }

private slots:
    void initTestCase()
    {
        con.open(db.connectionString());
        Session::instance().setConnection(&con);
        Session::instance().idPersoana = 1;
        // Set before a window is opened; filterKeyInDocumentReturnsToList presses the first of
        // these keys.
        Session::instance().shortCuts.VK_btnFiltreaza = 116;   // F5
        Session::instance().shortCuts.VK_btnSalveaza = 113;    // F2
        // The lambda ignores which action is asked about and answers with the current value of
        // rank.
        SetActionRightFunction([this](int) { return rank; });
        if (!IsBOClassRegistered(QStringLiteral("TFBOGrup")))
            RegisterBOClass(QStringLiteral("TFBOGrup"), [](Connection *c) -> std::unique_ptr<TFBO> {
                // DataModuleCreate is called on the finished object, before the caller receives
                // it.
                auto bo = std::make_unique<TFBOGrup>(c);
                bo->DataModuleCreate();
                return bo;
            });
    }
    // Runs before each data row too, so the rank 0 row cannot leak into what follows.
    void init() { rank = 2; }

    void viewsSwitchBothWays()
    {
        auto f = open();
        QCOMPARE(f->PageControl1->currentWidget(), f->pnlMaster);
        // The caption names the view the action leads to, not the one on screen, and its trailing
        // blank is part of the compared text.
        QCOMPARE(f->acMasterDetail->text(), QStringLiteral("Vezi Detalii "));
        // The list is moved first, so that the document opened next is the current row of the list
        // and not simply the first one.
        f->FMD->Master.Last();
        f->ExecuteAction(f->acMasterDetail);
        QVERIFY(f->FInDocumentView);
        QCOMPARE(f->PageControl1->currentWidget(), f->pnlDetail);
        QCOMPARE(f->acMasterDetail->text(), QStringLiteral("Vezi Lista "));
        QVERIFY(!f->acFiltreaza->isVisible());
        QCOMPARE(f->FMD->Detail.RecordCount(), 3);   // the members of "Contabilitate"
        QCOMPARE(f->edNume->text(), QStringLiteral("Contabilitate"));
        f->ExecuteAction(f->acMasterDetail);
        QVERIFY(!f->FInDocumentView);
        QCOMPARE(f->PageControl1->currentWidget(), f->pnlMaster);
        QVERIFY(f->acFiltreaza->isVisible());
    }

    void rankGivesLineAndAddActions_data()
    {
        QTest::addColumn<int>("rankOfUser");
        QTest::newRow("rank 0") << 0;
        QTest::newRow("rank 2") << 2;
    }
    void rankGivesLineAndAddActions()
    {
        QFETCH(int, rankOfUser);
        rank = rankOfUser;
        auto f = open();
        QCOMPARE(f->FRang, rankOfUser);
        const bool may = rankOfUser > 0;
        QCOMPARE(f->acNewMaster->isVisible(), may);
        // The line actions are checked in the document view, where a rank above 0 shows them. With
        // rank 0 they stay hidden even there.
        f->ExecuteAction(f->acMasterDetail);
        for (QAction *a : {f->acAddDetail, f->acModifyDetail, f->acDeleteDetail, f->acAddMasterFromDetail})
            QCOMPARE(a->isVisible(), may);
    }

    void detailEditableOption_data()
    {
        QTest::addColumn<bool>("detailEditable");
        QTest::newRow("lines read-only") << false;
        QTest::newRow("lines editable") << true;
    }
    void detailEditableOption()
    {
        QFETCH(bool, detailEditable);
        TBOControl control;
        control.MD_DetailEditable = detailEditable;
        auto f = open(control);
        // No answers are scripted, because no question is expected; the list of messages is
        // compared with an empty one at the end.
        ScriptedMessages quiet;   // neither the append nor the cancel posts the empty document
        f->ExecuteAction(f->acNewMaster);
        QVERIFY(f->FInDocumentView);
        QVERIFY(!f->edNume->isReadOnly());     // a new document's header is always editable
        QVERIFY(f->edCod->isReadOnly());       // Tag 1 stays as designed
        // The lines follow the option even in a new document, unlike the header field above, which
        // is editable in both rows.
        QCOMPARE(f->DBGrid2->isEditable(), detailEditable);
        // Turns off the question that masterAfterCancel answers with Yes, so this cancel goes
        // through silently.
        f->FBO->FNoCancelConfirm = true;
        f->FBO->CancelUpdates();
        QCOMPARE(quiet.messages(), QStringList());
    }

    void masterAfterSave_data()
    {
        QTest::addColumn<bool>("afterSave");
        QTest::newRow("default stays on the document") << false;
        QTest::newRow("back to the list") << true;
    }
    void masterAfterSave()
    {
        QFETCH(bool, afterSave);
        TBOControl control;
        control.MD_MasterAfterSave = afterSave;
        auto f = open(control);
        f->ExecuteAction(f->acNewMaster);
        f->FMD->Master.FieldByName(QStringLiteral("Nume"))->SetValue(QStringLiteral("Audit"));
        // Called by hand, so that the save action catches up with the edit before its state is
        // checked.
        f->UpdateActions();
        QVERIFY(f->acSalveaza->isEnabled());
        f->ExecuteAction(f->acSalveaza);
        QVERIFY(!f->FBO->HasChanges());
        // With the option on, saving leaves the document, so true expects FInDocumentView to be
        // false.
        QCOMPARE(f->FInDocumentView, !afterSave);
        // Counts in the table itself, which shows that the row was posted to the database and not
        // just accepted by the data set.
        Query q(con, QStringLiteral("select count(*) from _Grup where Nume = 'Audit'"));
        q.open();
        QCOMPARE(q.value(0).toInt(), 1);
        // A group left behind would add a fourth name to the three that
        // arrowsFollowTheOrderOnScreen expects.
        con.execute(QStringLiteral("delete from _Grup where Nume = 'Audit'"));
    }

    void masterAfterCancel_data()
    {
        QTest::addColumn<bool>("afterCancel");
        QTest::newRow("default back to the list") << true;
        QTest::newRow("document opened again") << false;
    }
    void masterAfterCancel()
    {
        QFETCH(bool, afterCancel);
        TBOControl control;
        control.MD_MasterAfterCancel = afterCancel;
        auto f = open(control);
        f->ExecuteAction(f->acMasterDetail);
        f->FMD->Master.Edit();
        f->FMD->Master.FieldByName(QStringLiteral("Nume"))->SetValue(QStringLiteral("Alt nume"));
        f->UpdateActions();
        // The answer has to be waiting before the action runs, as the question comes up inside it.
        ScriptedMessages script({MrResult::Yes});
        f->ExecuteAction(f->acAnuleaza);
        QCOMPARE(script.messages(), QStringList{QStringLiteral("Doriti sa anulati modificarile?")});
        QVERIFY(!f->FBO->HasChanges());
        QCOMPARE(f->FInDocumentView, !afterCancel);
        // The edit went to the first group, so its old name must be back whichever view the cancel
        // ended in.
        QCOMPARE(f->FMD->Master.FieldByName(QStringLiteral("Nume"))->AsString(), QStringLiteral("Administratori"));
    }

    void arrowsStayOnTheLastDocument()
    {
        auto f = open();
        f->FMD->Master.Last();
        f->ExecuteAction(f->acMasterDetail);
        const int last = f->FMD->Master.RecNo();
        // Going forward from the last document must neither leave the document view nor move the
        // record.
        f->ExecuteAction(f->acForward);
        QVERIFY(f->FInDocumentView);
        QCOMPARE(f->FMD->Master.RecNo(), last);
        f->ExecuteAction(f->acbackward);
        QVERIFY(f->FInDocumentView);
        QCOMPARE(f->FMD->Master.RecNo(), last - 1);
        // One line here against three for the last group, so the detail rows were read anew for
        // the document before it.
        QCOMPARE(f->FMD->Detail.RecordCount(), 1);   // the lines follow the document
    }

    void arrowsFollowTheOrderOnScreen()
    {
        // read last, shown second once ordered by name
        con.execute(QStringLiteral("insert into _Grup (IdGrup, Nume) values (90, 'Arhiva')"));
        // Opened after the insert, so that the new group is among the rows it reads.
        auto f = open();
        QCOMPARE(f->FormStyle(), TFormStyle::MDIChild);
        TDBGrid *g = f->DBGrid1;
        QHeaderView *h = g->horizontalHeader();
        const int nume = g->columnOfField(QStringLiteral("Nume"));
        // The header takes mouse events on its viewport. The click lands 5 pixels inside the Nume
        // section at half its height, and sorts the list by name.
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(nume) + 5, h->height() / 2));
        QStringList shown;
        // Walks the grid's model from top to bottom, which gives the names in the order on screen.
        for (int r = 0; r < g->model()->rowCount(); ++r)
            shown << g->model()->index(r, nume).data().toString();
        QCOMPARE(shown, (QStringList{QStringLiteral("Administratori"), QStringLiteral("Arhiva"), QStringLiteral("Contabilitate")}));
        f->FMD->Master.First();
        f->ExecuteAction(f->acMasterDetail);
        QStringList visited{f->edNume->text()};
        // Two steps forward for three names. Arrows that followed the order of reading would visit
        // Contabilitate before Arhiva and fail the comparison.
        for (int i = 1; i < shown.size(); ++i) {
            f->ExecuteAction(f->acForward);
            visited << f->edNume->text();
        }
        QCOMPARE(visited, shown);   // the arrows walk the list as it is shown
        // From Contabilitate at index 2, one step back must show index 1, which is Arhiva.
        f->ExecuteAction(f->acbackward);
        QCOMPARE(f->edNume->text(), shown[shown.size() - 2]);
        // The window goes first, so that the row is not deleted under an open document.
        f.reset();
        con.execute(QStringLiteral("delete from _Grup where IdGrup = 90"));
    }

    void filterKeyInDocumentReturnsToList()
    {
        auto f = open();
        f->ExecuteAction(f->acMasterDetail);
        QVERIFY(f->FInDocumentView);
        // Sent to the grid of lines, so the key has to work from inside the document page.
        QTest::keyClick(f->DBGrid2, Qt::Key_F5);
        QVERIFY(!f->FInDocumentView);
        QCOMPARE(f->PageControl1->currentWidget(), f->pnlMaster);
    }

    // A document with its lines, as the user sees it; DECLARATII_SCREENSHOT names where to keep it.
    void screenshot()
    {
        auto f = open();
        f->FMD->Master.Last();
        f->ExecuteAction(f->acMasterDetail);
        // Lets pending layout and paint events run before the window is grabbed.
        QApplication::processEvents();
        const QImage image = f->grab().toImage();
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), f->size());
        // An unset variable gives an empty path, and then the picture is checked but not kept.
        const QString path = qEnvironmentVariable("DECLARATII_SCREENSHOT");
        if (!path.isEmpty())
            QVERIFY(image.save(path));
    }
};

QTEST_MAIN(tst_FormsMasterDetail)
#include "tst_FormsMasterDetail.moc"
