// The e-invoices window offscreen: its tabs, the data check colouring its editors, the list held
// while an invoice has changes, the PDF question answered No, and a picture of each tab.
#include "BOeInvoice.h"
#include "Connection.h"
#include "DBGrid.h"
#include "EFactFixture.h"
#include "FeInvoice.h"
#include "ScriptedMessages.h"
#include "Session.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {
QString demoId(int n) { return QStringLiteral("{EF000001-0000-4000-8000-%1}").arg(n, 12, 10, QChar(u'0')); }
}

class TestFeInvoice : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDatabase> m_db;
    Connection m_con;
    QTemporaryDir m_programDir;

    std::unique_ptr<TFFeInvoice> openWindow(QObject *owner, QSize minimum = {})
    {
        std::unique_ptr<TFFeInvoice> w(TFFBaseForm::Create<TFFeInvoice>(owner));
        if (minimum.isValid())
            w->setMinimumSize(minimum);
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        w->BO().ProgramDir = m_programDir.path();
        w->BO().FNoCancelConfirm = true;
        w->show();
        return w;
    }

private slots:
    void initTestCase()
    {
        setupEInvoice();
        m_db = std::make_unique<TestDatabase>();
        loadEFactDemo(*m_db);
        m_con.open(m_db->connectionString());
        Session::instance().setConnection(&m_con);
        Session::instance().idPersoana = 1;
        m_con.execute(QStringLiteral("update _eFact_Invoice set AdresaCumparator = null where IdDocument = '%1'").arg(demoId(8)));
    }

    void tabsAndDataCheck()
    {
        QAction owner;
        auto w = openWindow(&owner);
        QCOMPARE(w->windowTitle(), QStringLiteral("e-Invoices"));
        QCOMPARE(w->Tabs()->count(), 3);
        QCOMPARE(w->Tabs()->tabText(0), QStringLiteral("Facturi trimise"));
        QCOMPARE(w->Tabs()->tabText(1), QStringLiteral("Facturi primite"));
        QCOMPARE(w->Tabs()->tabText(2), QStringLiteral("Mesaje"));
        QCOMPARE(w->Tabs()->currentIndex(), 0);
        QVERIFY(w->BO().Master.Locate(QStringLiteral("IdDocument"), {demoId(8)}));
        QAbstractButton *check = w->Button(QStringLiteral("Verificare date factura"));
        QVERIFY(check);
        check->click();
        QVERIFY(w->Memo1->toPlainText().contains(QStringLiteral(" - AdresaCumparator necompletat!")));
        QVERIFY(w->EditorOf(QStringLiteral("AdresaCumparator"))->styleSheet().contains(QStringLiteral("255, 159, 122")));
        QVERIFY(w->EditorOf(QStringLiteral("NumeCumparator"))->styleSheet().contains(QStringLiteral("144, 238, 144")));
    }

    // The county drop-downs offer every county and find the addresses in Bucharest and Cluj;
    // a county chosen there is stored with its ISO code.
    void countyDropDown()
    {
        QAction owner;
        auto w = openWindow(&owner);
        TFBOeInvoice &bo = w->BO();
        QVERIFY(bo.Master.Locate(QStringLiteral("IdDocument"), {demoId(1)}));
        auto *buyer = qobject_cast<QComboBox *>(w->EditorOf(QStringLiteral("JudetCumparator")));
        auto *seller = qobject_cast<QComboBox *>(w->EditorOf(QStringLiteral("JudetVanzator")));
        QVERIFY(buyer && seller);
        QCOMPARE(buyer->count(), 42);
        QCOMPARE(buyer->currentText(), QStringLiteral("Cluj"));
        QCOMPARE(seller->currentText(), QStringLiteral("București"));
        const int iasi = buyer->findText(QStringLiteral("Iași"));
        QVERIFY(iasi >= 0);
        buyer->setCurrentIndex(iasi);
        emit buyer->activated(iasi);
        QCOMPARE(bo.Master.FieldByName(QStringLiteral("CodJudetCumparator"))->AsString(), QStringLiteral("RO-IS"));
        bo.CancelUpdates();
        QCOMPARE(buyer->currentText(), QStringLiteral("Cluj"));
    }

    void listHeldWhileEditing()
    {
        QAction owner;
        auto w = openWindow(&owner);
        TFBOeInvoice &bo = w->BO();
        QVERIFY(bo.Master.Locate(QStringLiteral("IdDocument"), {demoId(1)}));
        bo.Master.Edit();
        bo.Master.FieldByName(QStringLiteral("Note"))->SetValue(QStringLiteral("& < > \" ' ș ț 漢字"));
        QVERIFY(!w->DBGrid1->isEnabled());
        // Another invoice cannot be chosen: the move is refused silently.
        try {
            bo.Master.Locate(QStringLiteral("IdDocument"), {demoId(2)});
        } catch (...) {
        }
        QCOMPARE(bo.Master.FieldByName(QStringLiteral("IdDocument"))->AsString(), demoId(1));
        bo.CancelUpdates();
        QVERIFY(w->DBGrid1->isEnabled());
    }

    void pdfQuestionAnsweredNoLeavesTheArchive()
    {
        QAction owner;
        auto w = openWindow(&owner);
        const QString archive = w->BO().ArchiveFolder();
        const int before = int(QDir(archive).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
        ScriptedMessages answers({MrResult::No});
        w->Button(QStringLiteral("Salveaza PDF-urile selectie"))->click();
        QCOMPARE(answers.messages(), QStringList{QStringLiteral("Doriti sa salvati PDF-urile facturilor selectate?")});
        QCOMPARE(int(QDir(archive).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size()), before);
    }

    // Written only when asked for (the documentation's pictures).
    void screenshots()
    {
        const QString folder = qEnvironmentVariable("DECLARATII_SCREENSHOT_DIR");
        if (folder.isEmpty())
            QSKIP("DECLARATII_SCREENSHOT_DIR not set");
        QAction owner;
        auto w = openWindow(&owner, QSize(1600, 940));
        QVERIFY(w->BO().Master.Locate(QStringLiteral("IdDocument"), {demoId(1)}));
        w->BO().FilterReceived(QDate::currentDate().addDays(-30), QDate::currentDate());
        const QStringList names{QStringLiteral("efactura-trimise.png"), QStringLiteral("efactura-primite.png"),
                                QStringLiteral("efactura-mesaje.png")};
        for (int i = 0; i < 3; ++i) {
            w->Tabs()->setCurrentIndex(i);
            QTest::qWait(100);
            QVERIFY(w->grab().save(folder + QLatin1Char('/') + names[i]));
        }
    }
};

QTEST_MAIN(TestFeInvoice)
#include "tst_FeInvoice.moc"
