/*
 * Drives the dictionary elements window, a bare business form and a lookup window through actions,
 * keys and scripted answers, then checks the datasets and the database behind them. initTestCase
 * opens one connection and puts it in the Session singleton before any window is created. Most
 * tests then open a window, leave an edit pending in the business object's Master dataset, and
 * trigger a save, a close or a key. The tables and the Session settings are shared, so what one
 * test saves or sets is still there for the slots declared after it.
 */
#include "BODictionar.h"
#include "ClientDataSet.h"
#include "DBGrid.h"
#include "Connection.h"
#include "FElemDictionar.h"
#include "FLookupForm.h"
#include "FileChoice.h"
#include "FrameworkForms.h"
#include "QirClientDataSet.h"
#include "Query.h"
#include "ScriptedMessages.h"
#include "Session.h"
#include "TestDatabase.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QTimer>
#include <QTest>
#include <QToolBar>

class tst_FormsBusiness : public QObject
{
    Q_OBJECT
    TestDatabase db;
    // Declared after db, so it is destroyed first and never outlives the database it is connected
    // to.
    Connection con;

    TFFElemDictionar *open()
    {
        auto *f = TFFBaseForm::Create<TFFElemDictionar>(nullptr, nullptr);
        f->show();
        return f;
    }
    // Leaves the record in edit state without a Post, so callers check that a change still being
    // typed already counts as unsaved.
    void editFirstName(TFFElemDictionar *f)
    {
        TClientDataSet &m = f->bo()->Master;
        m.First();
        m.Edit();
        m.FieldByName(QStringLiteral("Nume"))->SetValue(QStringLiteral("Schimbat"));
    }

private slots:
    void initTestCase()
    {
        con.open(db.connectionString());
        Session::instance().setConnection(&con);
        Session::instance().idPersoana = 1;
        setupFrameworkForms({});
    }

    void saveAndCancelFollowChanges()
    {
        std::unique_ptr<TFFElemDictionar> f(open());
        QVERIFY(!f->acSalveaza->isEnabled());
        QVERIFY(!f->acAnuleaza->isEnabled());
        editFirstName(f.get());
        QVERIFY(f->acSalveaza->isEnabled());
        QVERIFY(f->acAnuleaza->isEnabled());
        f->ExecuteAction(f->acSalveaza);
        QVERIFY(!f->acSalveaza->isEnabled());
        QVERIFY(!f->acAnuleaza->isEnabled());
    }

    void closeQuestion_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("changesLeft");
        QTest::newRow("Yes saves") << int(MrResult::Yes) << true << false;
        QTest::newRow("No discards without a second question") << int(MrResult::No) << true << false;
        // The close is refused, so close() returns false and the edit must still be pending
        // afterwards.
        QTest::newRow("Cancel stays") << int(MrResult::Cancel) << false << true;
    }
    void closeQuestion()
    {
        QFETCH(int, answer);
        QFETCH(bool, closed);
        QFETCH(bool, changesLeft);
        std::unique_ptr<TFFElemDictionar> f(open());
        editFirstName(f.get());
        // The answer has to be in place before close(), which asks its question before it returns.
        ScriptedMessages script({answer});
        QCOMPARE(f->close(), closed);
        // Comparing the whole list also proves that the question came once: a second one would add
        // an entry.
        QCOMPARE(script.messages(), QStringList{QStringLiteral("Doriti sa salvati modificarile?")});
        QCOMPARE(f->FBO->HasChanges(), changesLeft);
    }

    void wrapperRefusesHiddenAndSecondRun()
    {
        std::unique_ptr<TFFElemDictionar> f(open());
        int runs = 0;
        // Declared before AddAction because the lambda captures it by reference and needs the
        // pointer that AddAction returns.
        QAction *a = nullptr;
        a = f->AddAction(QStringLiteral("acTest"), QStringLiteral("Test"), [&] {
            ++runs;
            f->ExecuteAction(a);   // a second run while the first is going
        });
        f->ExecuteAction(a);
        QCOMPARE(runs, 1);
        // The refusal lasts only while the action runs; afterwards it must be usable again.
        QVERIFY(a->isEnabled());
        Query log(con, QStringLiteral("select count(*) from LOG_LOG where Message = 'Exec action Test of Form: FFElemDictionar'"));
        log.open();
        QCOMPARE(log.value(0).toInt(), 1);   // one run, one line
        a->setVisible(false);
        f->ExecuteAction(a);
        QCOMPARE(runs, 1);
    }

    // Embedded without its toolbar, the window leaves the action keys alone but still opens its
    // help document, made from the master template the first time.
    void hiddenToolBarKeepsOnlyTheWindowKeys()
    {
        QTemporaryDir exe;
        Session::instance().exeDir = exe.path();
        QDir(exe.path()).mkpath(QStringLiteral("help"));
        QFile tpl(exe.filePath(QStringLiteral("help/TemplateMaster.docx")));
        QVERIFY(tpl.open(QIODevice::WriteOnly));
        tpl.write("sablon");
        tpl.close();
        QStringList opened;
        // Collects the paths instead of opening a document. The lambda refers to the local list,
        // so the previous handler is put back before the list is checked.
        const auto previous = SetOpenDocumentHandler([&opened](const QString &path) { opened << path; });
        Session::instance().shortCuts.VK_btnSalveaza = 113;   // F2
        std::unique_ptr<TFFElemDictionar> f(open());
        f->ToolBar1->hide();
        editFirstName(f.get());
        QTest::keyClick(f->DBGrid1, Qt::Key_F2);
        // F2 is the save key here, yet the edit is still pending. With the toolbar shown,
        // saveKeyRunsSalveaza gets the opposite result from the same key.
        QVERIFY(f->FBO->HasChanges());
        QTest::keyClick(f->DBGrid1, Qt::Key_F1);
        SetOpenDocumentHandler(previous);
        const QString help = exe.filePath(QStringLiteral("help/FFElemDictionar.docx"));
        QCOMPARE(opened, QStringList{help});
        QFile doc(help);
        QVERIFY(doc.open(QIODevice::ReadOnly));
        // The same bytes as the template prove that the window's document was copied from it.
        QCOMPARE(doc.readAll(), QByteArray("sablon"));
        // The edit is still pending because F2 was ignored, so it is dropped before the window is
        // destroyed.
        f->FBO->FNoCancelConfirm = true;
        f->FBO->CancelUpdates();
    }

    void reloadDictionariesReopensGridLookups()
    {
        TQirClientDataSet elems(nullptr, QStringLiteral("Elemente"), &con);
        elems.SetSQL(QStringLiteral("select IdElemDic, Nume from _ElemDictionar order by IdElemDic"));
        elems.Open();
        const int id = elems.FieldByName(QStringLiteral("IdElemDic"))->AsInteger();
        TClientDataSet docs(nullptr, QStringLiteral("Documente"));
        docs.AddField(QStringLiteral("IdElemDic"), FieldType::Integer);
        // Tip stores nothing of its own: its text is the Nume found in elems for the record's
        // IdElemDic.
        docs.AddLookupField(QStringLiteral("Tip"), FieldType::Text, 45, QStringLiteral("IdElemDic"), &elems,
                            QStringLiteral("IdElemDic"), QStringLiteral("Nume"));
        docs.CreateDataSet();
        docs.Append();
        docs.FieldByName(QStringLiteral("IdElemDic"))->SetValue(id);
        docs.Post();
        // Declared after both datasets, so the form and the grid it owns are destroyed before the
        // data they show.
        std::unique_ptr<TFFBusinessForm> f(TFFBaseForm::Create<TFFBusinessForm>(nullptr, nullptr));
        auto *grid = new TDBGrid(f.get(), QStringLiteral("GridDocumente"));
        grid->setDataSet(&docs);
        f->SetClientWidget(grid);
        f->show();
        const auto shown = [grid] { return grid->model()->index(0, grid->columnOfField(QStringLiteral("Tip"))).data().toString(); };
        const QString before = shown();
        QVERIFY(!before.isEmpty());
        // Diacritics, markup characters and quotes must reach the cell unchanged; binding the name
        // as a parameter keeps the quotes out of the SQL text.
        const QString renamed = QStringLiteral("Chitanță & <nouă> 'x'");
        Query q(con, QStringLiteral("update _ElemDictionar set Nume = :Nume where IdElemDic = :Id"));
        q.setParamValue(QStringLiteral("Nume"), renamed);
        q.setParamValue(QStringLiteral("Id"), id);
        q.exec();
        QCOMPARE(shown(), before);   // the list as it was read
        // The test never hands elems to the form; it is linked only through the grid, its dataset
        // and the Tip field.
        f->ExecuteAction(f->acRecDic);
        QCOMPARE(shown(), renamed);
    }

    void chooseFromQueryIsTheObjectsLookup_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("chosen");
        QTest::newRow("a row chosen") << QStringLiteral("ORD") << true;
        // The empty text doubles as the signal to press Escape instead of typing.
        QTest::newRow("closed with Esc") << QString() << false;
    }
    void chooseFromQueryIsTheObjectsLookup()
    {
        QFETCH(QString, typed);
        QFETCH(bool, chosen);
        auto bo = TFBO::Create<TFBODictionar>(&con);
        bo->FRang = 1;
        TQirClientDataSet elems(nullptr, QStringLiteral("Elemente"), &con);
        elems.SetSQL(QStringLiteral("select IdElemDic, Nume from _ElemDictionar order by IdElemDic"));
        elems.Open();
        // Starts at -1 so that the rank check fails if the window was never found.
        int rank = -1;
        // the user, once the window is up
        QTimer::singleShot(0, this, [&] {
            // ChooseFromQuery returns only after the window is closed and gives no pointer to it,
            // so the window is looked up among the visible top-level ones.
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *f = qobject_cast<TFFLookupForm *>(w); f && f->isVisible()) {
                    rank = f->FRang;
                    QCOMPARE(f->windowTitle(), QStringLiteral("Alegeti tipul"));
                    if (typed.isEmpty()) {
                        QTest::keyClick(f->edFiltrare1, Qt::Key_Escape);
                    } else {
                        QTest::keyClicks(f->edFiltrare1, typed);
                        QTest::keyClick(f->edFiltrare1, Qt::Key_Return);
                    }
                }
        });
        QCOMPARE(ChooseFromQuery(bo.get(), &elems, QStringLiteral("Alegeti tipul"), QStringLiteral("Nume")), chosen);
        QCOMPARE(rank, 1);   // the window takes the object's rank
        // The choice is read from the dataset's current record. Earlier tests rename elements in
        // this table, so the name expected here must be one they leave alone.
        if (chosen)
            QCOMPARE(elems.FieldByName(QStringLiteral("Nume"))->AsString(), QStringLiteral("Ordin de plata"));
    }

    void saveKeyRunsSalveaza()
    {
        Session::instance().shortCuts.VK_btnSalveaza = 113;   // F2
        std::unique_ptr<TFFElemDictionar> f(open());
        editFirstName(f.get());
        // The key goes to the grid, not to the window, so the shortcut must work while a child has
        // the focus.
        QTest::keyClick(f->DBGrid1, Qt::Key_F2);
        QVERIFY(!f->FBO->HasChanges());
    }
};

// The moc include after this line is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(tst_FormsBusiness)
#include "tst_FormsBusiness.moc"
