// The e-invoices window offscreen: its tabs, the data check colouring its editors, the list held
// while an invoice has changes, the PDF question answered No, and a picture of each tab.
#include "BOeInvoice.h"
#include "Connection.h"
#include "DBGrid.h"
#include "EFactFixture.h"
#include "FeInvoice.h"
#include "Query.h"
#include "ScriptedMessages.h"
#include "Session.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QItemSelectionModel>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {
// Pads n with zeros to twelve decimal digits, so demoId(8) ends in -000000000008. The braces
// belong to the stored key, so the text can be used in SQL and in Locate as it is.
QString demoId(int n) { return QStringLiteral("{EF000001-0000-4000-8000-%1}").arg(n, 12, 10, QChar(u'0')); }
}

// Qt Test runs the private slots in the order they are declared, and they share one database. A
// slot that saves something therefore puts it back before it ends, because later slots rely on the
// demo rows. Each slot opens a window of its own.
class TestFeInvoice : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDatabase> m_db;
    // Declared after m_db so that it is destroyed before it, while the database object still
    // exists.
    Connection m_con;
    QTemporaryDir m_programDir;

    // The caller owns the window through the returned pointer. In each test the owner action is
    // declared before the window, so the window is destroyed first. A default QSize is -1 x -1,
    // which is not valid, and leaves the minimum size alone.
    std::unique_ptr<TFFeInvoice> openWindow(QObject *owner, QSize minimum = {})
    {
        std::unique_ptr<TFFeInvoice> w(TFFBaseForm::Create<TFFeInvoice>(owner));
        if (minimum.isValid())
            w->setMinimumSize(minimum);
        // The unique_ptr deletes the window. With this attribute on, closing the window would
        // delete it too, and the pointer would then delete it a second time.
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        // Set before show() so that the window already has its folder when it appears. The batch
        // test relies on the exchange program not being found there.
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
        // Leaves invoice 8 without a buyer address while its buyer name stays filled, so the data
        // check has one empty field to report and one good field to compare it with.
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
        // The check works on the current invoice, so number 8 has to be located before the button
        // is clicked.
        QVERIFY(w->BO().Master.Locate(QStringLiteral("IdDocument"), {demoId(8)}));
        QAbstractButton *check = w->Button(QStringLiteral("Verificare date factura"));
        QVERIFY(check);
        check->click();
        QVERIFY(w->Memo1->toPlainText().contains(QStringLiteral(" - AdresaCumparator necompletat!")));
        // A missing value gives its editor a salmon background, 255, 159, 122, and a filled one
        // gets light green, 144, 238, 144. The memo names the missing field as well.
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
        // Romania has 41 counties, and Bucharest makes 42.
        QCOMPARE(buyer->count(), 42);
        QCOMPARE(buyer->currentText(), QStringLiteral("Cluj"));
        QCOMPARE(seller->currentText(), QStringLiteral("București"));
        const int iasi = buyer->findText(QStringLiteral("Iași"));
        QVERIFY(iasi >= 0);
        buyer->setCurrentIndex(iasi);
        // QComboBox emits activated only when a user picks an entry, and setCurrentIndex does not
        // count as that. The test emits it by hand to take the path of a real choice, which writes
        // the code into the dataset.
        emit buyer->activated(iasi);
        QCOMPARE(bo.Master.FieldByName(QStringLiteral("CodJudetCumparator"))->AsString(), QStringLiteral("RO-IS"));
        // Nothing has been saved yet, so cancelling restores the dataset's old value, and the
        // drop-down must follow it back to Cluj.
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
        // Markup characters, quotes, Romanian letters and Chinese go into the note. It is
        // cancelled below and does not reach the database. The change itself is what disables the
        // list.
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

    // The token endpoint takes the renewal's call and never answers: the window is open while the
    // renewal still waits, a second one is not started, and the outcome reaches the memo at the end.
    void tokenRenewalNeverHoldsTheWindow()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        // An expiry date in the past makes the renewal due as soon as a window opens. The address
        // points at the local listener, whose port the system chose, so no outside service is
        // called.
        m_db->ownerExecute(QStringLiteral("select _eFact_SetConf('TokenUrl', 'http://127.0.0.1:%1/token'), "
                                          "_eFact_SetConf('TokenExpira', '2020-01-01 00:00:00'), _eFact_SetConf('Timeout', '60'), "
                                          "_eFact_SetConf('RefreshToken', 'demo-refresh-0001'), _eFact_SetConf('ClientId', 'demo-client'), "
                                          "_eFact_SetConf('ClientSecret', 'demo-secret')").arg(silent.serverPort()));
        QAction owner;
        auto w = openWindow(&owner);
        QVERIFY(silent.waitForNewConnection(20000));
        QVERIFY(w->BO().TokenRenewal.running());
        // start() returns false while a renewal is running, and the first one goes on undisturbed.
        QVERIFY(!w->BO().TokenRenewal.start(m_con));
        QVERIFY(!w->Memo1->toPlainText().contains(QStringLiteral("Tokenul")));
        // Dropping the accepted socket and closing the listener breaks the pending call, so the
        // renewal ends with an error. The wait below keeps handling events, so the window can
        // receive that outcome and write it to the memo.
        delete silent.nextPendingConnection();
        silent.close();
        QTRY_VERIFY_WITH_TIMEOUT(!w->BO().TokenRenewal.running(), 30000);
        QVERIFY2(w->Memo1->toPlainText().contains(QStringLiteral("Tokenul nu a putut fi reinnoit: ")),
                 qPrintable(w->Memo1->toPlainText()));
        // TokenUrl still points at the closed port. Moving the expiry 80 days ahead keeps the
        // windows of later tests from starting a renewal against it.
        m_db->ownerExecute(QStringLiteral("select _eFact_SetConf('Timeout', '30'), _eFact_SetConf('TokenExpira', "
                                          "to_char(localtimestamp + interval '80 days', 'YYYY-MM-DD HH24:MI:SS'))"));
    }

    // The upload kinds are edited on the invoice and saved with it; a sent invoice refuses them.
    void uploadKindEditors()
    {
        QAction owner;
        auto w = openWindow(&owner);
        TFBOeInvoice &bo = w->BO();
        auto *self = qobject_cast<QCheckBox *>(w->EditorOf(QStringLiteral("Autofactura")));
        auto *enforced = qobject_cast<QCheckBox *>(w->EditorOf(QStringLiteral("Executare")));
        QVERIFY(self && enforced);
        QCOMPARE(self->text(), QStringLiteral("Autofactura (emisa de cumparator)"));
        QCOMPARE(enforced->text(), QStringLiteral("Executare silita"));
        // Asks the server instead of the dataset, so it shows what was really saved. The text is
        // Autofactura first, then Executare: "true/false" means only the first is set.
        const auto stored = [this](int n) {
            Query q(m_con, QStringLiteral("select Autofactura::text || '/' || Executare::text from _eFact_Invoice where IdDocument = :Id"));
            q.setParamValue(QStringLiteral("Id"), demoId(n));
            q.open();
            return q.value(0).toString();
        };
        QVERIFY(bo.Master.Locate(QStringLiteral("IdDocument"), {demoId(1)}));
        QVERIFY(!self->isChecked() && !enforced->isChecked());
        self->click();
        bo.ApplyUpdates();
        QCOMPARE(stored(1), QStringLiteral("true/false"));
        // Both boxes change in one save: Executare goes on and Autofactura goes off, which turns
        // "true/false" into "false/true".
        enforced->click();
        self->click();
        bo.ApplyUpdates();
        QCOMPARE(stored(1), QStringLiteral("false/true"));
        QVERIFY(enforced->isChecked());

        QVERIFY(bo.Master.Locate(QStringLiteral("IdDocument"), {demoId(4)}));
        QVERIFY(!enforced->isChecked());
        // Invoice 4 is already sent. Clicking the box brings up one message, answered with OK.
        // After that the box is unchecked again and no change is left pending, so there is nothing
        // to cancel.
        ScriptedMessages answers({MrResult::OK});
        enforced->click();
        QVERIFY(!enforced->isChecked());
        QVERIFY(!bo.HasChanges());
        QCOMPARE(answers.messages().size(), 1);
        QVERIFY2(answers.messages().first().startsWith(QStringLiteral("Factura a fost trimisa pe ANAF")),
                 qPrintable(answers.messages().first()));
        QCOMPARE(stored(4), QStringLiteral("false/false"));
        // Autofactura is already false after the second save, so clearing Executare is enough to
        // bring invoice 1 back to its first state.
        m_con.execute(QStringLiteral("update _eFact_Invoice set Executare = false where IdDocument = '%1'").arg(demoId(1)));
    }

    // The status batch over 300 selected invoices (every tenth sent, whose status cannot be read
    // here: the exchange program is missing): the window shows the counts and the bar's formula
    // after each invoice; stopped half way, the invoices done stay counted and the rest untouched.
    void batchWindowOf300ShowsCountsAndStops()
    {
        // The dates fall as g grows: B-1 is dated 2029-12-31 and B-300 2029-03-07, so a list
        // sorted newest first shows them in number order. Numbers 10, 20 and so on up to 300 get a
        // status and an upload index, which marks them as sent.
        TestDatabase::adminExecute(m_db->name(), QStringLiteral(
            "insert into _eFact_Invoice (IdDocument, NumarFactura, DataFactura, NumeCumparator, ExecutionStatus, IndexIncarcare) "
            "select '{B' || lpad(g::text, 3, '0') || '}', 'B-' || g, date '2030-01-01' - g, 'Client ș & <' || g, "
            "case when g % 10 = 0 then '0' end, case when g % 10 = 0 then (5100000000 + g)::text end "
            "from generate_series(1, 300) g"));
        QAction owner;
        auto w = openWindow(&owner);
        TFBOeInvoice &bo = w->BO();
        // The newest first: the 300 are the list's first rows, in their numbers' order.
        QAbstractItemModel *rows = w->DBGrid1->model();
        QCOMPARE(rows->rowCount() > 300, true);
        // Rows 0 to 299 are taken, both ends included. The demo invoices below them stay
        // unselected.
        w->DBGrid1->selectionModel()->select(QItemSelection(rows->index(0, 0), rows->index(299, 0)),
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QCOMPARE(w->DBGrid1->selectionModel()->selectedRows().size(), 300);
        QStringList labels;
        int stoppedAt = 0;
        QTimer watch;
        // The click that starts the batch returns only when the batch is over, so the progress
        // window has to be watched from a timer. With a zero interval it fires whenever the batch
        // lets events through. Once the stop is pressed, stoppedAt is no longer zero and nothing
        // more is recorded.
        connect(&watch, &QTimer::timeout, this, [&] {
            auto *dialog = w->findChild<QProgressDialog *>(QStringLiteral("batchProgress"));
            if (!dialog || stoppedAt)
                return;
            labels << dialog->labelText();
            const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^Facturi prelucrate: (\\d+) din 300")).match(labels.last());
            // The comparison is "at least" because the timer need not see every count. The number
            // actually seen is kept, and the summary is checked against it.
            if (m.hasMatch() && m.captured(1).toInt() >= 150) {
                stoppedAt = m.captured(1).toInt();
                dialog->findChild<QPushButton *>()->click();
            }
        });
        watch.start(0);
        // Yes answers the question before the batch, and OK closes the summary after it.
        ScriptedMessages answers({MrResult::Yes, MrResult::OK});
        w->Button(QStringLiteral("Status selectate"))->click();
        watch.stop();
        QVERIFY(stoppedAt >= 150);
        // Of the first 30 invoices, numbers 10, 20 and 30 are sent and fail, and the other 27 are
        // skipped. The bar's k is one less than the count, so 29 x 1 / 3 = 9.67, shown as 10 %. On
        // failure the labels around that place are printed.
        QVERIFY2(labels.contains(QStringLiteral("Facturi prelucrate: 30 din 300\nAcceptate (ok): 0, respinse: 0, in prelucrare: 0, "
                                                "cu rezultat necunoscut: 0, esuate: 3, sarite: 27\nBara: k x S / D = 29 x 1 / 3 = 10 %")),
                 qPrintable(labels.mid(25, 6).join(u'|')));
        QCOMPARE(answers.messages().size(), 2);
        const QString summary = answers.messages().last();
        // Every tenth invoice fails, so integer division gives the expected counts. Stopped at 150
        // they are 15 failed, 135 skipped and 150 not processed; stopped at 157 they are 15, 142
        // and 143.
        QVERIFY2(summary.startsWith(QStringLiteral("Acceptate (ok): 0, respinse: 0, in prelucrare: 0, cu rezultat necunoscut: 0, "
                                                   "esuate: %1, sarite: %2\nOprit de utilizator: %3 facturi nu au fost prelucrate")
                                        .arg(stoppedAt / 10).arg(stoppedAt - stoppedAt / 10).arg(300 - stoppedAt)),
                 qPrintable(summary));
        QVERIFY(!bo.BatchRunning);
        // Removes the rows made above together with the requests that name them. The sent marks
        // are cleared before the invoices are deleted. The pattern {B% cannot match a demoId key,
        // since those begin with {EF.
        TestDatabase::adminExecute(m_db->name(), QStringLiteral(
            "delete from _eFact_Request where IdDocument like '{B%'; "
            "update _eFact_Invoice set ExecutionStatus = null, IndexIncarcare = null where IdDocument like '{B%'; "
            "delete from _eFact_Invoice where IdDocument like '{B%'"));
    }

    void pdfQuestionAnsweredNoLeavesTheArchive()
    {
        QAction owner;
        auto w = openWindow(&owner);
        const QString archive = w->BO().ArchiveFolder();
        // Counts the top-level entries, files and folders alike. A folder that does not exist
        // counts as 0, so the comparison also holds before any archive has been made.
        const int before = int(QDir(archive).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
        ScriptedMessages answers({MrResult::No});
        w->Button(QStringLiteral("Salveaza PDF-urile selectie"))->click();
        // Comparing the whole list also proves that no second message followed the answer No.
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
        // Loads the received invoices of the last 30 days, so the second tab is filtered before
        // its picture is taken.
        w->BO().FilterReceived(QDate::currentDate().addDays(-30), QDate::currentDate());
        const QStringList names{QStringLiteral("efactura-trimise.png"), QStringLiteral("efactura-primite.png"),
                                QStringLiteral("efactura-mesaje.png")};
        for (int i = 0; i < 3; ++i) {
            w->Tabs()->setCurrentIndex(i);
            // Gives the event loop time to lay out and paint the newly chosen tab before it is
            // grabbed.
            QTest::qWait(100);
            QVERIFY(w->grab().save(folder + QLatin1Char('/') + names[i]));
        }
    }
};

QTEST_MAIN(TestFeInvoice)
#include "tst_FeInvoice.moc"
