/*
 * Tests the help windows against a real dictionary form on a cloned database. All tests share one
 * database and one connection, which the session also uses, while each test that needs the form
 * opens a new one. The first two tests cover the description of a form and the window that shows
 * it, the third the marker buttons on data controls, and the last the field window with its
 * lookup. Text saved by one test stays in the database for those after it.
 */
#include "BO.h"
#include "BOMaster.h"
#include "ClientDataSet.h"
#include "Connection.h"
#include "DBGrid.h"
#include "FElemDictionar.h"
#include "FHelpMessage.h"
#include "FSQLRun.h"
#include "FrameworkForms.h"
#include "Session.h"
#include "TestDatabase.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>
#include <Qsci/qsciscintilla.h>

// The developer help on a real business window: its description and the markers of its controls.
class tst_HelpForms : public QObject
{
    Q_OBJECT
    std::unique_ptr<TestDatabase> m_db;
    // Declared after the database, so it is also destroyed before it if the explicit clean-up does
    // not run.
    Connection m_con;

    // The caller owns the form; it is shown before it is returned, so the tests work on a window
    // that has been through its show handling.
    std::unique_ptr<TFFElemDictionar> open()
    {
        std::unique_ptr<TFFElemDictionar> f(TFFBaseForm::Create<TFFElemDictionar>(nullptr, nullptr));
        f->show();
        return f;
    }

private slots:
    void initTestCase()
    {
        m_db = std::make_unique<TestDatabase>();
        // The session gets the connection only once it is open, and the forms are set up after
        // that.
        m_con.open(m_db->connectionString());
        Session::instance().setConnection(&m_con);
        Session::instance().idPersoana = 1;
        setupFrameworkForms({});
        setupTools();
    }
    void cleanupTestCase()
    {
        // Taken down in the reverse order of the set-up: the session lets go of the connection
        // before it closes, and the database is dropped last.
        Session::instance().setConnection(nullptr);
        m_con.close();
        m_db.reset();
    }

    void describesTheBusinessObjectsComponents()
    {
        auto f = open();
        const FormDescription::Nodes nodes = FormDescription::Describe(*f);
        QCOMPARE(nodes.form, QStringLiteral("TFFElemDictionar: ") + f->objectName());
        QVERIFY(nodes.businessObject.startsWith(QStringLiteral("TFBODictionar: ")));
        QStringList captions;
        const TSqlSource *master = nullptr;
        for (const TSqlSource &s : nodes.components) {
            captions << s.Caption();
            // Points into nodes, which lives until the end of the test and must not be changed
            // while master is in use.
            if (s.name == QLatin1String("qMaster"))
                master = &s;
        }
        for (const char *c : {"qLocatii: SQL", "qL: SQL", "qOpt: SQL", "qMaster: SQL", "Atasamente: SQL"})
            QVERIFY2(captions.contains(QString::fromLatin1(c)), qPrintable(captions.join(QLatin1Char('|'))));
        QVERIFY(master);
        QVERIFY(master->text.contains(QStringLiteral("_ElemDictionar"), Qt::CaseInsensitive));
        // The source and its dataset have different names: qMaster is the provider's query, Master
        // the dataset filled from it.
        QVERIFY(master->dataSet && master->dataSet->objectName() == QLatin1String("Master"));

        // the window: nodes, the text and rows of a chosen node, a window without object
        TFFHelpMessage w;
        w.Fill(nodes);
        QCOMPARE(w.TreeList->topLevelItemCount(), 2);
        QTreeWidgetItem *root = w.TreeListDB->topLevelItem(0);
        QCOMPARE(root->childCount(), nodes.components.size());
        // The position in captions serves as the child index, which relies on the tree keeping the
        // order of nodes.components.
        QTreeWidgetItem *masterItem = root->child(int(captions.indexOf(QStringLiteral("qMaster: SQL"))));
        w.TreeListDB->setCurrentItem(masterItem);
        QCOMPARE(w.SynEditCommand->text(), master->text);
        QCOMPARE(w.DBGridEh1->dataSet(), master->dataSet.data());
        // The root stands for no single statement, so choosing it must clear the text left by
        // qMaster.
        w.TreeListDB->setCurrentItem(root);
        QVERIFY(w.SynEditCommand->text().isEmpty());
        // the window's help text is read when it shows
        m_con.execute(QStringLiteral("call Help_SetText('FFElemDictionar', 'ajutor ș & <b>', 1)"));
        // The owner is set before the window shows, as the text is looked up for that name.
        w.SetHelpOwner(QStringLiteral("FFElemDictionar"));
        w.show();
        // The saved text must come back unchanged, with the ampersand and tag as plain characters
        // and not as markup.
        QCOMPARE(w.HelpText(), QStringLiteral("ajutor ș & <b>"));

        TFFSQLRun plain;
        plain.setObjectName(QStringLiteral("FFSQLRun"));
        // A form without a business object still gets a description, with an empty object name and
        // no components.
        const FormDescription::Nodes none = FormDescription::Describe(plain);
        QVERIFY(none.businessObject.isEmpty());
        QVERIFY(none.components.isEmpty());
    }

    void scriptAllWritesEachProcedureOnce()
    {
        // Carries the ;1 suffix while the next source has none, so both spellings of a procedure
        // name must be resolved.
        TSqlSource get{QStringLiteral("spHelp"), TSqlSource::StoredProcedure, QStringLiteral("Help_GetText;1"), nullptr};
        TSqlSource set{QStringLiteral("spSaveHelp"), TSqlSource::StoredProcedure, QStringLiteral("Help_SetText"), nullptr};
        TSqlSource sql{QStringLiteral("qX"), TSqlSource::Sql, QStringLiteral("select 1"), nullptr};
        TFFHelpMessage w;
        w.Fill({QStringLiteral("F: F"), QStringLiteral("B: B"), {get, set, sql}});
        w.btnScriptAll->click();
        const QString text = w.SynEditCommand->text();
        // The whole opening with schema and bracket is counted, so a mere mention of the name in a
        // body does not disturb the result.
        QCOMPARE(text.count(QStringLiteral("FUNCTION public.help_gettext(")), 1);
        QCOMPARE(text.count(QStringLiteral("PROCEDURE public.help_settext(")), 1);
        QVERIFY(text.startsWith(QStringLiteral("spHelp: SP\n\nCREATE OR REPLACE FUNCTION")));
        // A plain statement is written out as it stands under its caption, with a blank line on
        // either side.
        QVERIFY(text.contains(QStringLiteral("\n\nqX: SQL\n\nselect 1\n\n")));
    }

    void markersOnceAndOnlyOnDataControls()
    {
        auto f = open();
        auto *plain = new QLineEdit(f.get());   // no data source: no marker
        plain->show();
        // A call by name works only if the method is known to Qt's meta-object system;
        // invokeMethod returns false otherwise.
        QVERIFY(QMetaObject::invokeMethod(f.get(), "AjutorControale"));   // as the main window calls it
        const QList<THelpButtons> first = HelpButtonsOf(*f);
        QVERIFY(!first.isEmpty());
        const int markers = int(f->findChildren<QToolButton *>(QRegularExpression(QStringLiteral("^HelpButton"))).size());
        QCOMPARE(markers, first.size());
        // The second call must find the markers of the first and add none, neither to the list nor
        // as child buttons.
        f->AjutorControale();
        QCOMPARE(HelpButtonsOf(*f).size(), first.size());
        QCOMPARE(int(f->findChildren<QToolButton *>(QRegularExpression(QStringLiteral("^HelpButton"))).size()), markers);
        for (const THelpButtons &h : first)
            QVERIFY(h.parent != plain && h.button->parentWidget() != plain);

        // the grid's marker: at (1, 1) inside it; its window lists the visible columns
        const THelpButtons *grid = nullptr;
        // The pointer refers to an element of first, which is const and outlives it.
        for (const THelpButtons &h : first)
            if (h.isGrid)
                grid = &h;
        QVERIFY(grid);
        QCOMPARE(grid->button->pos(), QPoint(1, 1));
        QCOMPARE(grid->button->size(), QSize(4, 4));
        // Declared after f, so the window is deleted before the form it was created with.
        std::unique_ptr<QDialog> w(CreateHelpWindow(*grid, f.get()));
        auto *help = qobject_cast<TFFHelpGrid *>(w.get());
        QVERIFY(help);
        QCOMPARE(help->windowTitle(), QStringLiteral("Informatii camp"));
        QVERIFY(help->lbxFields->count() > 0);
        QCOMPARE(help->lbxFields->item(0)->text(), QStringLiteral("Denumire"));
        help->lbxFields->setCurrentRow(0);
        // Compared in lower case, as only the name matters here and not its spelling in the query.
        QCOMPARE(help->lbCamp->text().toLower(), QStringLiteral("nume"));
        QCOMPARE(help->lbSursa->text(), QStringLiteral("qMaster"));
        help->lbSursa->click();
        QVERIFY(help->MemoSQL->toPlainText().contains(QStringLiteral("_ElemDictionar"), Qt::CaseInsensitive));

        // every marker keeps the provider of its dataset and the statements written through it
        auto *bo = static_cast<TFBOMaster *>(f->FBO);
        for (const THelpButtons &h : first) {
            // Addresses are compared: the marker must refer to the business object's own provider,
            // not to an equal one.
            QCOMPARE(h.provider.data(), &bo->pMaster);
            QCOMPARE(h.resolver.data(), &bo->uMaster);
        }
    }

    void assigningFieldOpensTheLookupAtIt()
    {
        auto f = open();
        // Declared before the help window, so the dataset outlives the window that refers to it.
        TClientDataSet persons;
        persons.setObjectName(QStringLiteral("Persoane"));
        THelpButtons info;
        info.dataField = QStringLiteral("Persoana");
        info.lookupSource = {QStringLiteral("qPersoane"), TSqlSource::Sql,
                             QStringLiteral("select Nume as \"Numele & <ș>\", IdPersoanaVeche,\n  IdPersoana\nfrom _Persoana"), &persons};
        info.listField = QStringLiteral("Nume");
        // Written in lower case on purpose of the search: the statement spells it IdPersoana, so
        // the match must ignore case.
        info.keyField = QStringLiteral("idpersoana");
        info.assignedField = QStringLiteral("IdPersoana");
        std::unique_ptr<QDialog> w(CreateHelpWindow(info, f.get()));
        auto *help = qobject_cast<TFFHelpField *>(w.get());
        // The window is never shown, so isVisible would be false; isVisibleTo asks whether the
        // panel would show along with it.
        QVERIFY(help->pnlLookup->isVisibleTo(help));
        QCOMPARE(help->lbAsignator->text(), QStringLiteral("idpersoana"));
        help->lbAsignator->click();
        QVERIFY(help->MemoSQL->toPlainText().startsWith(QStringLiteral("select Nume as")));
        // IdPersoanaVeche on the first line begins with the same letters and must be passed over;
        // the match is on the second line, block 1.
        QCOMPARE(help->MemoSQL->textCursor().selectedText(), QStringLiteral("IdPersoana"));
        QCOMPARE(help->MemoSQL->textCursor().blockNumber(), 1);   // the whole word, not a longer name
    }
};

// The application object exists before initTestCase runs, so its name is there for the database
// name.
QTEST_MAIN(tst_HelpForms)
#include "tst_HelpForms.moc"
