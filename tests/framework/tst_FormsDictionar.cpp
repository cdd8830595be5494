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
        QCOMPARE(f->DBGrid1->model()->rowCount(), 5);
        QCOMPARE(f->DBGrid1->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Denumire"));
        // The user picks "Denumire", "starts with", types "ord" and presses Filter.
        const auto previous = TFilterClientDataset::SetDialogHandler([](TFilterClientDataset &filter) {
            TFFilterClientDataSetForm dlg(filter);
            dlg.lbFields->setCurrentRow(0);
            dlg.rgOperand->button(5)->setChecked(true);
            dlg.edValue->setText(QStringLiteral("ord"));
            dlg.AddCondition();
            return true;
        });
        f->ExecuteAction(f->acFiltreaza);
        TFilterClientDataset::SetDialogHandler(previous);
        QCOMPARE(f->DBGrid1->model()->rowCount(), 1);
        QCOMPARE(f->bo()->Master.FieldByName(QStringLiteral("Nume"))->AsString(), QStringLiteral("Ordin de plata"));
        QCOMPARE(f->acFiltreaza->toolTip(), QStringLiteral("Denumire starts with ord"));
    }

    void newElementNeedsAName()
    {
        auto f = open();
        TClientDataSet &m = f->bo()->Master;
        m.Append();
        QCOMPARE(m.FieldByName(QStringLiteral("IsActiv"))->AsInteger(), 1);
        QVERIFY(m.FieldByName(QStringLiteral("IdElemDic"))->AsInteger() > 0);
        try {
            m.Post();
            QFAIL("posted without a name");
        } catch (const EQirException &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Introduceti denumirea!"));
        }
        m.FieldByName(QStringLiteral("Nume"))->SetValue(QStringLiteral("Bon fiscal"));
        f->ExecuteAction(f->acSalveaza);
        QVERIFY(!f->FBO->HasChanges());
        Query q(con, QStringLiteral("select IsActiv, IdDic from _ElemDictionar where Nume = 'Bon fiscal'"));
        q.open();
        QVERIFY(!q.eof());
        QCOMPARE(q.value(0).toInt(), 1);
        QCOMPARE(q.value(1).toInt(), 0);
        QCOMPARE(m.FieldByName(QStringLiteral("Activ"))->AsString(), QStringLiteral("DA"));
    }

    void activeOnlyForExactDA_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("stored");
        QTest::newRow("DA") << QStringLiteral("DA") << 1;
        QTest::newRow("da") << QStringLiteral("da") << 0;
        QTest::newRow("nu") << QStringLiteral("nu") << 0;
    }
    void activeOnlyForExactDA()
    {
        QFETCH(QString, typed);
        QFETCH(int, stored);
        QCOMPARE(TFBODictionar::IsActivSetText(typed), stored);
        QCOMPARE(TFBODictionar::IsActivGetText(stored), stored == 1 ? QStringLiteral("DA") : QStringLiteral("nu"));
    }
};

QTEST_MAIN(tst_FormsDictionar)
#include "tst_FormsDictionar.moc"
