/*
 * Drives the D406 report window through its tabs, buttons and actions, and checks the outcome in
 * the datasets of the TFBORaportD406 object behind it and in the database. One database and one
 * connection serve the whole run: initTestCase builds a filled demo declaration and an empty one
 * for February 2024. The tests open their own windows but share these rows, so their order
 * matters, and what one of them changes may be seen by the next. Messages, the file choice and the
 * opening of folders go through scripted answers and static hooks, so that no test waits for a
 * user.
 */
#include "BORaportD406.h"
#include "ClientDataSetModel.h"
#include "Connection.h"
#include "FProgressLog.h"
#include "DBGrid.h"
#include "FRaportD406.h"
#include "Query.h"
#include "SaftFixtures.h"
#include "ScriptedMessages.h"
#include "Session.h"
#include "TestDatabase.h"
#include "Util.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QAction>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace SaftFixtures;

// Qt Test calls the private slots in the order declared, with initTestCase first and cleanup after
// each test function and each data row. A slot ending in _data supplies the rows for the slot of
// the same name.
class tst_FRaportD406 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void tabsResetWhenTheDeclarationChanges();
    void rereadAppliesTheLedgerFilter();
    void reviewGridsOfferChoicesAndRoom();
    void failingRefreshShowsItsErrorInRed();
    void closingWhileARefreshRuns();
    void exportMarksAValidFile_data();
    void exportMarksAValidFile();
    void newDeclarationThroughTheFormActions_data();
    void newDeclarationThroughTheFormActions();
    void screenshot();

private:
    // Opened from the menu, the window has the user's right (and so its add action).
    std::unique_ptr<TFFRaportD406> openWindow(QObject *owner = nullptr);
    QAbstractButton *button(TFFRaportD406 &w, QTabWidget *tabs, int index, const QString &caption);
    // The list / one declaration, as the window's own switch does it.
    static void showDeclaration(TFFRaportD406 &w, bool document);

    // Declared before m_con because members are destroyed in reverse order: the connection goes
    // first, then the database it is connected to.
    std::unique_ptr<TestDatabase> m_db;
    Connection m_con;
    QTemporaryDir m_dir;
    // The filled demo declaration, for tests that need ledger entries, partners or products.
    int m_id = 0;
    // The February declaration, created without data. Its id is greater than m_id.
    int m_second = 0;
};

void tst_FRaportD406::initTestCase()
{
    TFBORaportD406::LogPollInterval = 20;
    qputenv("DECLARATII_SAFT_SCHEMAS", schemaDir().toLocal8Bit());
    // The built checker stands in for the tax authority's validator beside the "program".
    Session::instance().exeDir = programDir();
    m_db = std::make_unique<TestDatabase>();
    m_con.open(m_db->connectionString());
    Session::instance().setConnection(&m_con);
    Session::instance().idPersoana = 1;
    // The id returned here is the lower bound for the loop below, which draws ids until one is
    // greater. With m_id 3, a counter giving 1, 2, 3, 4 leaves 4 in m_second, so the insert cannot
    // collide with the demo row.
    m_id = buildDemoDeclaration(m_con, 60);
    // A second, empty declaration for the next month. The demo declaration took its id outside
    // the counter, which gives the window's new ones.
    do
        m_second = NewId(m_con, QStringLiteral("D406"));
    while (m_second <= m_id);
    // The period ends on 29 February, so the next one starts on 1 March, the date
    // newDeclarationThroughTheFormActions expects.
    Query second(m_con, QStringLiteral("insert into saft.d406 (Id406, IdLocatie, IdOperator, DataStart, DataEnd, State) "
                                       "values (:Id, 1, 1, '2024-02-01', '2024-02-29', 0)"));
    second.setParamValue(QStringLiteral("Id"), m_second);
    second.exec();
    // An empty action, so that an export in a test opens no folder on the desktop.
    TFFRaportD406::OpenFolder = [](const QString &) {};
}

void tst_FRaportD406::cleanup()
{
    // The progress log is one shared instance, so a log left open by a refresh would still be
    // there for the next test.
    if (TFFProgressLog::Exists())
        TFFProgressLog::Instance().CloseProgress();
}

std::unique_ptr<TFFRaportD406> tst_FRaportD406::openWindow(QObject *owner)
{
    std::unique_ptr<TFFRaportD406> w(TFFBaseForm::Create<TFFRaportD406>(owner));
    // The unique_ptr owns the window. If closing deleted it as well, it would be deleted twice.
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->show();
    return w;
}

// Searches only the page at that index, counted from 0, because a caption can occur on several
// pages: "Reciteste" is pressed on both page 1 and page 2.
QAbstractButton *tst_FRaportD406::button(TFFRaportD406 &w, QTabWidget *tabs, int index, const QString &caption)
{
    return w.Button(tabs->widget(index), caption);
}

void tst_FRaportD406::showDeclaration(TFFRaportD406 &w, bool document)
{
    // The action toggles between the list and the declaration, so it is triggered only when the
    // view is not yet the wanted one; a needless trigger would switch away from it.
    if (w.FInDocumentView != document)
        w.acMasterDetail->trigger();
    QCOMPARE(w.FInDocumentView, document);
}

// Leaves the three tab sets on pages other than 0, then goes through the list to another
// declaration, so that finding them at 0 proves a reset.
void tst_FRaportD406::tabsResetWhenTheDeclarationChanges()
{
    auto w = openWindow();
    TFBORaportD406 &bo = w->BO();
    QVERIFY(bo.Master.Locate(QStringLiteral("Id406"), {m_id}));
    showDeclaration(*w, true);
    QCOMPARE(bo.Header.FieldByName(QStringLiteral("Id406"))->AsInteger(), m_id);
    QVERIFY(bo.MAPCountry.Active());   // the first mapping tab
    w->DataTabs()->setCurrentIndex(3);
    w->HeaderTabs()->setCurrentIndex(2);
    w->MappingTabs()->setCurrentIndex(1);
    QVERIFY(bo.PartnersBalance.Active());

    // No answers are scripted: moving to another declaration without changes must ask nothing,
    // which the last check confirms.
    ScriptedMessages answers;
    showDeclaration(*w, false);
    QVERIFY(bo.Master.Locate(QStringLiteral("Id406"), {m_second}));
    showDeclaration(*w, true);
    QCOMPARE(w->DataTabs()->currentIndex(), 0);
    QCOMPARE(w->HeaderTabs()->currentIndex(), 0);
    QCOMPARE(w->MappingTabs()->currentIndex(), 0);
    // The header datasets follow the new declaration (which has none yet).
    QVERIFY(bo.Header.Active());
    // The dataset held a row for m_id a moment ago, so zero rows show that it was read again for
    // the new id.
    QCOMPARE(bo.Header.RecordCount(), 0);
    QVERIFY(answers.shown().isEmpty());
}

void tst_FRaportD406::rereadAppliesTheLedgerFilter()
{
    auto w = openWindow();
    TFBORaportD406 &bo = w->BO();
    QVERIFY(bo.Master.Locate(QStringLiteral("Id406"), {m_id}));
    showDeclaration(*w, true);
    w->DataTabs()->setCurrentIndex(2);
    const int all = bo.GLEntries.RecordCount();
    QVERIFY(all > 0);
    QVERIFY(w->GridOf(bo.GLEntries)->model()->rowCount() == all);

    bo.FilterGL.AddCondition(0, QStringLiteral(" >= "), QDateTime(QDate(2024, 1, 20), QTime(0, 0), Qt::UTC));
    ScriptedMessages answers;
    button(*w, w->DataTabs(), 2, QStringLiteral("Reciteste"))->click();
    QVERIFY2(answers.shown().isEmpty(), qPrintable(answers.messages().join(QLatin1Char('|'))));
    const int later = bo.GLEntries.RecordCount();
    // Both bounds matter: with no rows the loop below would check nothing, and with all rows the
    // filter would have had no effect.
    QVERIFY(later > 0 && later < all);
    for (bo.GLEntries.First(); !bo.GLEntries.Eof(); bo.GLEntries.Next())
        QVERIFY(bo.GLEntries.FieldByName(QStringLiteral("GLPostingDate"))->AsDateTime().date() >= QDate(2024, 1, 20));

    // Elsewhere "Reciteste" reads the grid's dataset again.
    w->DataTabs()->setCurrentIndex(1);
    const int accounts = bo.GLAccounts.RecordCount();
    // Inserted by a separate query, past the window's dataset, so the count rises by one only if
    // the button reads the table again.
    Query add(m_con, QStringLiteral("insert into saft.d406m_GeneralLedgerAccounts (Id406, AccountID) values (:Id, '9999')"));
    add.setParamValue(QStringLiteral("Id"), m_id);
    add.exec();
    button(*w, w->DataTabs(), 1, QStringLiteral("Reciteste"))->click();
    QCOMPARE(bo.GLAccounts.RecordCount(), accounts + 1);
    // The demo declaration is shared, so the extra account is removed for the tests that follow.
    m_con.execute(QStringLiteral("delete from saft.d406m_GeneralLedgerAccounts where AccountID = '9999'"));
}

// The drop-down editor of a grid cell, as a double click opens it.
static QComboBox *dropDownEditor(TDBGrid &grid, const QString &field, int row = 0)
{
    // Asks the grid's delegate for the editor directly, without a mouse event. The result is null
    // if the column has another kind of editor, hence the checks in the callers, which also own
    // the widget.
    const QModelIndex index = grid.model()->index(row, grid.columnOfField(field));
    QStyleOptionViewItem option;
    return qobject_cast<QComboBox *>(grid.itemDelegate()->createEditor(grid.viewport(), option, index));
}

void tst_FRaportD406::reviewGridsOfferChoicesAndRoom()
{
    auto w = openWindow();
    TFBORaportD406 &bo = w->BO();
    QVERIFY(bo.Master.Locate(QStringLiteral("Id406"), {m_id}));
    showDeclaration(*w, true);

    // The validation's findings lead the header grid.
    TDBGrid *header = w->GridOf(bo.Header);
    // logicalIndex(0) is the column shown leftmost, which can differ from column 0 of the model,
    // so this checks the order on screen.
    QCOMPARE(header->horizontalHeader()->logicalIndex(0), header->columnOfField(QStringLiteral("Error")));

    // Partner data: the city chosen among the localities, or typed in "City (editabil)".
    w->DataTabs()->setCurrentIndex(4);
    TDBGrid *partners = w->GridOf(bo.PartnersData);
    const int free = partners->columnOfField(QStringLiteral("CityEditabil"));
    QVERIFY(free >= 0);
    QCOMPARE(partners->model()->headerData(free, Qt::Horizontal).toString(), QStringLiteral("City (editabil)"));
    std::unique_ptr<QComboBox> city(dropDownEditor(*partners, QStringLiteral("City")));
    QVERIFY(city);
    QCOMPARE(city->count(), bo.DicLocalitati.RecordCount() + 1);
    city->setCurrentIndex(1);
    const QString chosen = city->currentData().toString();
    QVERIFY(!chosen.isEmpty());
    // The item's text has the county after the city, while its data is the city alone, and only
    // the data may reach the field.
    QVERIFY(city->currentText().startsWith(chosen + QStringLiteral(" - ")));   // with its county
    // Does what closing the editor would do: hands its choice to the model at row 0. First() then
    // puts the dataset on that row to read the value back.
    partners->itemDelegate()->setModelData(city.get(), partners->model(),
                                           partners->model()->index(0, partners->columnOfField(QStringLiteral("City"))));
    bo.PartnersData.First();
    QCOMPARE(bo.PartnersData.FieldByName(QStringLiteral("City"))->AsString(), chosen);
    QCOMPARE(bo.PartnersData.FieldByName(QStringLiteral("CityEditabil"))->AsString(), chosen);
    // Text typed in CityEditabil must appear in City too. Cancel then drops the edit.
    bo.PartnersData.Edit();
    bo.PartnersData.FieldByName(QStringLiteral("CityEditabil"))->SetValue(QStringLiteral("Satu Nou"));
    QCOMPARE(bo.PartnersData.FieldByName(QStringLiteral("City"))->AsString(), QStringLiteral("Satu Nou"));
    bo.PartnersData.Cancel();

    // Account mapping: the type among A, P, B; the tax type from its dictionary.
    w->DataTabs()->setCurrentIndex(0);
    w->MappingTabs()->setCurrentIndex(2);
    TDBGrid *chart = w->GridOf(bo.MAPAccountChart);
    std::unique_ptr<QComboBox> type(dropDownEditor(*chart, QStringLiteral("type")));
    QVERIFY(type);
    QStringList types;
    for (int i = 0; i < type->count(); ++i)
        types << type->itemText(i);
    // The lists are compared item by item, so the blank first entry and the order A, P, B count as
    // well.
    QCOMPARE(types, (QStringList{QString(), QStringLiteral("A"), QStringLiteral("P"), QStringLiteral("B")}));
    std::unique_ptr<QComboBox> tax(dropDownEditor(*chart, QStringLiteral("TaxType")));
    QVERIFY(tax);
    QCOMPARE(tax->count(), bo.qDicTaxType.RecordCount() + 1);

    // The products of the invoice lines have their tab.
    w->DataTabs()->setCurrentIndex(9);
    QVERIFY(bo.Products.Active() && bo.Products.RecordCount() > 0);
    QCOMPARE(w->GridOf(bo.Products)->model()->rowCount(), bo.Products.RecordCount());

    // Ledger totals of nine digits fit their boxes.
    w->DataTabs()->setCurrentIndex(2);
    for (const char *name : {"TotalDebit", "TotalCredit"}) {
        const QList<QLineEdit *> boxes = w->findChildren<QLineEdit *>(QLatin1String(name));
        QCOMPARE(boxes.size(), 4);   // ledger, sales, purchases, payments
        // The text is measured in the box's own font, and the box must be more than 6 pixels wider
        // than it.
        for (QLineEdit *box : boxes)
            QVERIFY(box->minimumWidth() > box->fontMetrics().horizontalAdvance(QStringLiteral("999 999 999.99")) + 6);
    }
}

// Makes the refresh fail by taking away the end of the period, then checks that the log still
// comes to a regular end: one error line, "Final" as the last text, progress at 100 and OK
// enabled.
void tst_FRaportD406::failingRefreshShowsItsErrorInRed()
{
    auto w = openWindow();
    TFBORaportD406 &bo = w->BO();
    QVERIFY(bo.Master.Locate(QStringLiteral("Id406"), {m_second}));
    showDeclaration(*w, true);
    bo.Master.Edit();
    bo.Master.FieldByName(QStringLiteral("DataEnd"))->Clear();
    // The spy has to exist before the click, or it could miss the signal. wait() then runs the
    // event loop for up to 30 seconds until the signal arrives.
    QSignalSpy done(&bo, &TFBORaportD406::refreshFinished);
    ScriptedMessages answers({MrResult::Yes});
    button(*w, w->DataTabs(), 7, QStringLiteral("Readuce date"))->click();
    QVERIFY(done.wait(30000));
    TFFProgressLog &log = TFFProgressLog::Instance();
    QCOMPARE(log.ErrorLines().size(), 1);
    QVERIFY(log.ErrorLines().first().contains(QStringLiteral("perioada")));
    QVERIFY(log.Text().endsWith(QStringLiteral("Final")));
    QVERIFY(log.OkEnabled());
    QCOMPARE(log.Position(), 100);
    // The window still works.
    bo.Master.Cancel();
    w->DataTabs()->setCurrentIndex(1);
    QVERIFY(bo.GLAccounts.Active());
}

// Destroys the window in the middle of a refresh. The thread must finish its work without it, and
// its late notification must not reach the destroyed object.
void tst_FRaportD406::closingWhileARefreshRuns()
{
    auto w = openWindow();
    TFBORaportD406 &bo = w->BO();
    QVERIFY(bo.Master.Locate(QStringLiteral("Id406"), {m_second}));
    showDeclaration(*w, true);
    ScriptedMessages answers({MrResult::Yes});
    w->Button(w.get(), QStringLiteral("Readuce toate datele GL/Sales/Purchase/Payment"))->click();
    // If the refresh were already over, closing the window would prove nothing.
    QVERIFY(bo.RefreshRunning());
    // Taken before the window is reset, since bo must not be used afterwards. Braces and capitals
    // give the form in which the log rows are looked up.
    const QString logId = bo.CurrentLogId.toString(QUuid::WithBraces).toUpper();
    w.reset();
    TOpenThread::WaitForAll();
    QTest::qWait(50);   // the queued end of the thread finds no object
    // The fill ran to its end on its own connection.
    Query q(m_con, QStringLiteral("select count(*) from saft.d406_Log where LogId = :LogId"));
    q.setParamValue(QStringLiteral("LogId"), logId);
    q.open();
    QVERIFY(q.value(0).toInt() > 0);
}

void tst_FRaportD406::exportMarksAValidFile_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<int>("state");
    QTest::newRow("cancelled") << true << 0;
    QTest::newRow("valid file") << false << 1;
}

void tst_FRaportD406::exportMarksAValidFile()
{
    QFETCH(bool, cancel);
    QFETCH(int, state);
    // There is no where clause, so each declaration goes back to 0 and a state of 1 must come from
    // the export below.
    m_con.execute(QStringLiteral("update saft.d406 set State = 0"));
    auto w = openWindow();
    TFBORaportD406 &bo = w->BO();
    QVERIFY(bo.Master.Locate(QStringLiteral("Id406"), {m_id}));
    showDeclaration(*w, true);
    const QString file = m_dir.filePath(QStringLiteral("D406.xml"));
    // A file left by an earlier row would satisfy the exists check by itself.
    QFile::remove(file);
    // Takes the place of the file dialog; an empty string means that the user cancelled it.
    TFFRaportD406::ChooseExportFile = [&](QWidget *, const QString &) { return cancel ? QString() : file; };
    QStringList opened;
    TFFRaportD406::OpenFolder = [&](const QString &folder) { opened << folder; };
    ScriptedMessages answers;
    for (int i = 0; i < 4; ++i)
        answers.push(MrResult::OK);
    w->Button(w.get(), QStringLiteral("Genereaza XML"))->click();
    QCOMPARE(QFile::exists(file), !cancel);
    QCOMPARE(opened, cancel ? QStringList() : QStringList{w->ExportFolder()});
    // Reads the stored state with its own query, independent of the window's dataset. A valid
    // export must have moved it from 0 to 1, and a cancelled one must have left it at 0.
    Query q(m_con, QStringLiteral("select State from saft.d406 where Id406 = :Id"));
    q.setParamValue(QStringLiteral("Id"), m_id);
    q.open();
    QVERIFY2(q.value(0).toInt() == state, qPrintable(answers.messages().join(QLatin1Char('|')).left(3000)));
    // The hook set above writes to the local list "opened", so it is replaced before that list
    // goes out of scope.
    TFFRaportD406::OpenFolder = [](const QString &) {};
}

// The order of the rows counts: "cancelled" leaves no March declaration, so "saved" also starts
// from a count of 0. The other way round, the first check would find 1.
void tst_FRaportD406::newDeclarationThroughTheFormActions_data()
{
    QTest::addColumn<bool>("save");
    QTest::newRow("cancelled") << false;
    QTest::newRow("saved") << true;
}

void tst_FRaportD406::newDeclarationThroughTheFormActions()
{
    QFETCH(bool, save);
    // Counts in the database, so a declaration that exists only in the window's unsaved edit is
    // not included.
    const auto count = [this] {
        Query q(m_con, QStringLiteral("select count(*) from saft.d406 where DataStart = :Start"));
        q.setParamValue(QStringLiteral("Start"), QDate(2024, 3, 1));
        q.open();
        return q.value(0).toInt();
    };
    QCOMPARE(count(), 0);
    QAction menu;
    auto w = openWindow(&menu);
    TFBORaportD406 &bo = w->BO();
    // Header and mappings are not read here, so the new declaration stays unsaved until the
    // choice; cancelling is confirmed.
    ScriptedMessages answers({MrResult::No, MrResult::No, MrResult::Yes});
    w->acNewMaster->trigger();
    QVERIFY2(w->FInDocumentView, qPrintable(answers.messages().join(QLatin1Char('|'))));
    // The next period after the last declaration, tabs on the start.
    QCOMPARE(bo.Master.FieldByName(QStringLiteral("DataStart"))->AsDateTime().date(), QDate(2024, 3, 1));
    QCOMPARE(w->DataTabs()->currentIndex(), 0);
    QVERIFY(w->acSalveaza->isEnabled() && w->acAnuleaza->isEnabled());
    (save ? w->acSalveaza : w->acAnuleaza)->trigger();
    QVERIFY2(count() == (save ? 1 : 0), qPrintable(answers.messages().join(QLatin1Char('|'))));
    QVERIFY(!w->acSalveaza->isEnabled());
}

void tst_FRaportD406::screenshot()
{
    // Written only when asked for (the documentation's picture).
    const QString target = qEnvironmentVariable("DECLARATII_SCREENSHOT");
    if (target.isEmpty())
        QSKIP("DECLARATII_SCREENSHOT not set");
    QAction menu;
    auto w = openWindow(&menu);
    // A maximized window would not keep the size set below, so the state is made normal first.
    w->setWindowState(Qt::WindowNoState);
    TFBORaportD406 &bo = w->BO();
    QVERIFY(bo.Master.Locate(QStringLiteral("Id406"), {m_id}));
    showDeclaration(*w, true);
    w->DataTabs()->setCurrentIndex(2);
    w->resize(1400, 860);
    // Gives the event loop time to lay out and paint the resized window before it is grabbed.
    QTest::qWait(100);
    QVERIFY(w->grab().save(target));
}

// Creates the QApplication that widgets need. The moc file is included below because the Q_OBJECT
// class is defined in this source and not in a header.
QTEST_MAIN(tst_FRaportD406)
#include "tst_FRaportD406.moc"
