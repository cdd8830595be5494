/*
 * Checks the window at three levels: actions run on the form, the filter dialog used alone over a
 * TFilterClientDataset, and values typed straight into the fields of the Master dataset.
 * initTestCase gives the Session its connection before the first window is opened. Qt Test runs
 * the slots in declaration order, and this matters here: the listing test expects exactly five
 * elements, so it must come before the test that saves a new one.
 */
#include "BODictionar.h"
#include "ClientDataSet.h"
#include "Connection.h"
#include "DBGrid.h"
#include "FElemDictionar.h"
#include "FFilter.h"
#include "FrameworkForms.h"
#include "QirException.h"
#include "Query.h"
#include "ScriptedMessages.h"
#include "Session.h"
#include "TestDatabase.h"

#include <QAbstractButton>
#include <QAction>
#include <QStyle>
#include <QButtonGroup>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

// The dictionary elements window end to end on the demo data: list, filter, add, save.
class tst_FormsDictionar : public QObject
{
    Q_OBJECT
    TestDatabase db;
    Connection con;

    std::unique_ptr<TFFElemDictionar> open()
    {
        std::unique_ptr<TFFElemDictionar> f(TFFBaseForm::Create<TFFElemDictionar>(nullptr, nullptr));
        f->show();
        return f;
    }

private slots:
    void initTestCase()
    {
        con.open(db.connectionString());
        Session::instance().setConnection(&con);
        Session::instance().idPersoana = 1;
        setupFrameworkForms({});
    }

    void listsAndFiltersThroughTheDialog()
    {
        auto f = open();
        // Counts the elements in the table, so a test that saves a new one has to run later.
        QCOMPARE(f->DBGrid1->model()->rowCount(), 5);
        QCOMPARE(f->DBGrid1->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Denumire"));
        // The user picks "Denumire", "starts with", types "ord" and presses Filter.
        const auto previous = TFilterClientDataset::SetDialogHandler([](TFilterClientDataset &filter) {
            // The dialog is built over the filter but never shown; AddCondition is called directly
            // in place of the button, and returning true confirms the filter.
            TFFilterClientDataSetForm dlg(filter);
            dlg.lbFields->setCurrentRow(0);
            // The number is the button's id in the group; the tooltip checked below shows that it
            // means "starts with".
            dlg.rgOperand->button(5)->setChecked(true);
            dlg.edValue->setText(QStringLiteral("ord"));
            dlg.AddCondition();
            return true;
        });
        f->ExecuteAction(f->acFiltreaza);
        // Put back at once, so that later filtering does not run this scripted dialog.
        TFilterClientDataset::SetDialogHandler(previous);
        // Five rows become one: "ord" matches "Ordin de plata" whatever the case.
        QCOMPARE(f->DBGrid1->model()->rowCount(), 1);
        QCOMPARE(f->bo()->Master.FieldByName(QStringLiteral("Nume"))->AsString(), QStringLiteral("Ordin de plata"));
        QCOMPARE(f->acFiltreaza->toolTip(), QStringLiteral("Denumire starts with ord"));
    }

    void dialogListsTakeDeleteAndShowDirections()
    {
        TFilterClientDataset filter;
        // Each entry pairs the name shown in the dialog with the expression used in the SQL, so
        // "Id" in the list becomes "p.Id" in the order text.
        filter.FilterFields = {{QStringLiteral("Nume"), QStringLiteral("p.Nume"), FieldType::Text},
                               {QStringLiteral("Id"), QStringLiteral("p.Id"), FieldType::Integer}};
        filter.OrderFields = {{QStringLiteral("Nume"), QStringLiteral("p.Nume")}, {QStringLiteral("Id"), QStringLiteral("p.Id")}};
        filter.AddCondition(0, QStringLiteral(" = "), QStringLiteral("a"));
        // The first argument is a position in FilterFields, so 1 makes this condition "Id > 5".
        filter.AddCondition(1, QStringLiteral(" > "), 5);
        filter.AddOrder(0);
        filter.AddOrder(1);
        TFFilterClientDataSetForm dlg(filter);
        dlg.show();
        // Icons have no equality operator, so both sides are drawn at the same size and compared
        // as images.
        const auto arrow = [&dlg](int row) { return dlg.lbOrder->item(row)->icon().pixmap(16).toImage(); };
        const QImage up = dlg.style()->standardIcon(QStyle::SP_ArrowUp).pixmap(16).toImage();
        const QImage down = dlg.style()->standardIcon(QStyle::SP_ArrowDown).pixmap(16).toImage();
        QCOMPARE(arrow(0), up);
        QCOMPARE(arrow(1), up);
        // the order list's popup item switches the selected line
        QCOMPARE(dlg.lbOrder->contextMenuPolicy(), Qt::ActionsContextMenu);
        QVERIFY(dlg.lbOrder->actions().contains(dlg.acChangeDirection));
        QCOMPARE(dlg.acChangeDirection->text(), QStringLiteral("Change order direction"));
        dlg.lbOrder->item(1)->setSelected(true);
        dlg.acChangeDirection->trigger();
        QCOMPARE(dlg.lbOrder->item(1)->text(), QStringLiteral("Id (desc)"));
        QCOMPARE(arrow(1), down);
        // An ascending line adds no keyword and a descending one adds "desc". The dialog changes
        // the filter itself, not a copy that is applied later.
        QCOMPARE(filter.OrderText(), QStringLiteral("ORDER BY p.Nume , p.Id desc "));
        // Delete on either list removes, as "<<<" does
        QTest::keyClick(dlg.lbOrder, Qt::Key_Delete);
        // The Id line was still selected, so it is the one removed and Nume stays.
        QCOMPARE(filter.OrderLines().size(), 1);
        QCOMPARE(dlg.lbOrder->item(0)->text(), QStringLiteral("Nume (asc)"));
        dlg.lbFilter->setCurrentRow(0);
        QTest::keyClick(dlg.lbFilter, Qt::Key_Delete);
        QCOMPARE(filter.Conditions().size(), 1);
        // List rows and conditions must stay in step: with Nume gone, Id moves up to position 0 in
        // both.
        QCOMPARE(dlg.lbFilter->item(0)->text(), filter.Conditions()[0].Display);
        QVERIFY(dlg.lbFilter->item(0)->text().startsWith(QLatin1String("Id")));
    }

    void newElementNeedsAName()
    {
        auto f = open();
        TClientDataSet &m = f->bo()->Master;
        m.Append();
        // The defaults are filled in by Append itself: active is 1 and the key is already positive
        // before anything is saved.
        QCOMPARE(m.FieldByName(QStringLiteral("IsActiv"))->AsInteger(), 1);
        QVERIFY(m.FieldByName(QStringLiteral("IdElemDic"))->AsInteger() > 0);
        // Post must throw when the name is empty. The record stays in edit state after the
        // refusal, so the name can be set below without a new Append.
        try {
            m.Post();
            QFAIL("posted without a name");
        } catch (const EQirException &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Introduceti denumirea!"));
        }
        m.FieldByName(QStringLiteral("Nume"))->SetValue(QStringLiteral("Bon fiscal"));
        // There is no Post before this, so the action has to post the pending record as well as
        // write it to the database.
        f->ExecuteAction(f->acSalveaza);
        QVERIFY(!f->FBO->HasChanges());
        // Read back with a separate query, so the check sees the table and not the window's own
        // copy. The test never sets IdDic, so its 0 is a default.
        Query q(con, QStringLiteral("select IsActiv, IdDic from _ElemDictionar where Nume = 'Bon fiscal'"));
        q.open();
        QVERIFY(!q.eof());
        QCOMPARE(q.value(0).toInt(), 1);
        QCOMPARE(q.value(1).toInt(), 0);
        QCOMPARE(m.FieldByName(QStringLiteral("IsActiv"))->DisplayText(), QStringLiteral("DA"));
    }

    // Only the exact text "DA" stores 1. Other case, a trailing space or an empty text is not an
    // error but stores 0, which is then shown as "nu".
    void activeOnlyForExactDA_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("stored");
        QTest::newRow("DA") << QStringLiteral("DA") << 1;
        QTest::newRow("da") << QStringLiteral("da") << 0;
        QTest::newRow("nu") << QStringLiteral("nu") << 0;
        QTest::newRow("DA with a space") << QStringLiteral("DA ") << 0;
        QTest::newRow("empty") << QString() << 0;
    }
    // Typed into the field, as the grid and the editors hand it over.
    void activeOnlyForExactDA()
    {
        QFETCH(QString, typed);
        QFETCH(int, stored);
        auto f = open();
        TField *activ = f->bo()->Master.FieldByName(QStringLiteral("IsActiv"));
        QVERIFY(activ->Visible());
        QCOMPARE(activ->DisplayLabel(), QStringLiteral("Activ"));
        // A new record is needed so that the field can be written.
        f->bo()->Master.Append();
        activ->SetText(typed);
        QCOMPARE(activ->AsInteger(), stored);
        QCOMPARE(activ->DisplayText(), stored == 1 ? QStringLiteral("DA") : QStringLiteral("nu"));
        // Drops the unposted record, so nothing from this test reaches the table.
        f->bo()->Master.Cancel();
    }
};

QTEST_MAIN(tst_FormsDictionar)
#include "tst_FormsDictionar.moc"
