/*
 * Runs the declaration object TFBORaportD406 against a real database and checks both its datasets
 * and the rows it leaves behind. The database and the generated company are made once; cleanup
 * removes the declarations after each test, so the tests share the books but not their
 * declarations. A typical test makes an object, lets createDeclaration save a month with header
 * and mappings, queues answers in ScriptedMessages, calls an operation and reads the outcome with
 * scalar. Data refreshes run on a worker, so those tests attach a RecordingView and wait for
 * refreshFinished before they look at results.
 */
#include "BORaportD406.h"
#include "Connection.h"
#include "DbError.h"
#include "Query.h"
#include "QirException.h"
#include "ScriptedMessages.h"
#include "Session.h"
#include "TestDatabase.h"
#include "Util.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// What the operations showed, in order; errors flagged.
class RecordingView : public TD406ProgressView
{
public:
    // `position` is -1 for an error, since ShowProgressError receives none.
    struct Line { int position; QString text; bool enableOk; bool error; };
    void ShowProgress(int position, const QString &text, bool enableOk) override
    {
        lines.append({position, text, enableOk, false});
    }
    // Errors go into the same list as ordinary lines, so a test can check what was shown before
    // and after a failure.
    void ShowProgressError(const QString &text, bool enableOk) override { lines.append({-1, text, enableOk, true}); }
    void CloseProgress() override {}
    // Empty texts are kept, so an index into this list is also an index into `lines`.
    QStringList texts() const
    {
        QStringList t;
        for (const Line &l : lines)
            t << l.text;
        return t;
    }
    QList<Line> lines;
};

// Builds values in UTC, as the tests do for every date they write, so comparisons do not depend on
// the time zone of the machine.
QDateTime At(int y, int m, int d, int h = 0) { return QDateTime(QDate(y, m, d), QTime(h, 0), Qt::UTC); }

// Typed as int to fit the QList<int> that ScriptedMessages is built from.
const int Yes = MrResult::Yes;
const int No = MrResult::No;

} // namespace

// Qt Test calls initTestCase once, then every other slot in declaration order, with cleanup after
// each, including after each row of a data-driven one. A slot whose name ends in _data supplies
// the rows of the slot it is named after.
class tst_BORaportD406 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void firstDeclarationStartsEmpty();
    void newDeclarationFollowsTheLatest();
    void periodRule_data();
    void periodRule();
    void periodChecks_data();
    void periodChecks();
    void headerRefreshReplacesTheHeader();
    void aFailedHeaderRefreshKeepsEverything();
    void personNeedsAContact();
    void workerRefreshShowsTheLiveLog();
    void failingRefreshEndsInRed();
    void secondRefreshWhileOneRunsIsRefused();
    void mappingsAndUnmappedAccount();
    void partnerDataWritesThreeStatements();
    void validation();
    void tabSyncDoesNotReloadOpenDatasets();

private:
    // Each test owns its object; only the connection behind it is shared.
    std::unique_ptr<TFBORaportD406> newObject();
    // A saved declaration of the given month, with header and mappings (questions answered Yes).
    int createDeclaration(TFBORaportD406 &bo, const QDate &start);
    void fillAll(TFBORaportD406 &bo, RecordingView &view);
    QVariant scalar(const QString &sql, const QVariant &id = {});

    // Declared before m_con and therefore destroyed after it, so the connection is gone before the
    // database object is.
    std::unique_ptr<TestDatabase> m_db;
    Connection m_con;
};

void tst_BORaportD406::initTestCase()
{
    // A static member, so setting it once here covers the objects of all tests.
    TFBORaportD406::LogPollInterval = 20;
    m_db = std::make_unique<TestDatabase>();
    m_con.open(m_db->connectionString());
    Session::instance().setConnection(&m_con);
    // The person new declarations are expected to carry as IdOperator; firstDeclarationStartsEmpty
    // compares with this 1.
    Session::instance().idPersoana = 1;
    // Generated once for the whole run. cleanup leaves the books alone, so a test that changed
    // them would change them for the tests after it.
    Query gen(m_con, QStringLiteral("call erp.spGenerateCompany(1, date '2024-01-01', 3, 40)"));
    gen.exec();
}

void tst_BORaportD406::cleanup()
{
    // Each test starts from no declaration at all.
    m_con.execute(QStringLiteral("delete from saft.d406_Header; delete from saft.d406_ERP_AccountChart; delete from saft.d406"));
}

// Nothing is opened or added here; a test calls AddMaster, directly or through createDeclaration,
// before it uses Master.
std::unique_ptr<TFBORaportD406> tst_BORaportD406::newObject() { return TFBO::Create<TFBORaportD406>(&m_con); }

// Reads the first column of the first row straight from the database, so it sees what was saved
// and not what a dataset still holds. No row gives an invalid QVariant whose toInt() is 0, which
// is why a test checks that a key is above 0 before comparing it with a later one.
QVariant tst_BORaportD406::scalar(const QString &sql, const QVariant &id)
{
    Query q(m_con, sql);
    // Lets the same helper run statements that have no :Id.
    if (id.isValid())
        q.setParamValue(QStringLiteral("Id"), id);
    q.open();
    return q.eof() ? QVariant() : q.value(0);
}

int tst_BORaportD406::createDeclaration(TFBORaportD406 &bo, const QDate &start)
{
    // A declaration that follows another asks its two questions at once.
    const bool follows = scalar(QStringLiteral("select count(*) from saft.d406")).toInt() > 0;
    // Answered No so that AddMaster neither saves nor fills anything by itself; the refreshes
    // below then run once, for the month asked for and not for the month AddMaster proposes.
    ScriptedMessages answers(follows ? QList<int>{No, No} : QList<int>{});
    bo.AddMaster();
    // Setting the start also sets the end to the last day of that month, so no end date is needed
    // here.
    bo.Master.FieldByName(QStringLiteral("DataStart"))->SetValue(QDateTime(start, QTime(0, 0), Qt::UTC));
    bo.ApplyUpdates();
    // Queued right before the call that asks, which keeps every answer next to its question.
    answers.push(Yes);
    bo.RefreshHeader();
    answers.push(Yes);
    bo.RefreshMappings();
    return bo.Master.FieldByName(QStringLiteral("Id406"))->AsInteger();
}

// Runs a complete fill and returns when it has ended. The view must live at least that long. A
// timeout fails the test, but QVERIFY returns only from this helper, so the caller goes on to its
// next line.
void tst_BORaportD406::fillAll(TFBORaportD406 &bo, RecordingView &view)
{
    bo.SetProgressView(&view);
    // Created before the refresh starts, or a quick finish could be missed and the wait would run
    // to its limit.
    QSignalSpy done(&bo, &TFBORaportD406::refreshFinished);
    ScriptedMessages answers({Yes});
    bo.RefreshAllData();
    // The wait spins the event loop, through which the worker's end reaches this thread.
    QVERIFY(done.wait(60000));
}

void tst_BORaportD406::firstDeclarationStartsEmpty()
{
    auto bo = newObject();
    ScriptedMessages answers;
    bo->AddMaster();
    // Nothing to follow: no date and no question before the user picks one.
    QVERIFY(bo->Master.FieldByName(QStringLiteral("DataStart"))->IsNull());
    QVERIFY(answers.shown().isEmpty());
    // The id is there before the first save, so rows that belong to the declaration can refer to
    // it.
    QVERIFY(bo->Master.FieldByName(QStringLiteral("Id406"))->AsInteger() > 0);
    QCOMPARE(bo->Master.FieldByName(QStringLiteral("IdOperator"))->AsInteger(), 1);
    QCOMPARE(bo->Master.FieldByName(QStringLiteral("State"))->AsInteger(), 0);
    // Any day stands for its whole month: 10 February becomes the 1st to the 29th, 2024 being a
    // leap year.
    bo->Master.FieldByName(QStringLiteral("DataStart"))->SetValue(At(2024, 2, 10));
    QCOMPARE(bo->Master.FieldByName(QStringLiteral("DataStart"))->AsDateTime(), At(2024, 2, 1));
    QCOMPARE(bo->Master.FieldByName(QStringLiteral("DataEnd"))->AsDateTime(), At(2024, 2, 29));
}

void tst_BORaportD406::newDeclarationFollowsTheLatest()
{
    // The first declaration covers January, so the new one should propose February, the month
    // after the latest.
    auto bo = newObject();
    const int first = createDeclaration(*bo, QDate(2024, 1, 1));
    // Made after createDeclaration, whose own questions are already over; the message list
    // compared below then holds just the two asked by AddMaster.
    ScriptedMessages answers({Yes, Yes});
    bo->AddMaster();
    const int id = bo->Master.FieldByName(QStringLiteral("Id406"))->AsInteger();
    QVERIFY(id != first);
    QCOMPARE(bo->Master.FieldByName(QStringLiteral("DataStart"))->AsDateTime(), At(2024, 2, 1));
    QCOMPARE(bo->Master.FieldByName(QStringLiteral("DataEnd"))->AsDateTime(), At(2024, 2, 29));
    QCOMPARE(answers.messages(), QStringList({QStringLiteral("Doriti sa readuceti datele din header?"),
                                              QStringLiteral("Doriti sa aduceti datele pentru mapare? Se vor aduce diferentele.")}));
    // Both ran: the declaration is saved with its header and its account mapping.
    QCOMPARE(scalar(QStringLiteral("select count(*) from saft.d406_Header where Id406 = :Id"), id).toInt(), 1);
    QVERIFY(scalar(QStringLiteral("select count(*) from saft.d406_ERP_AccountChart where Id406 = :Id"), id).toInt() > 0);
}

void tst_BORaportD406::periodRule_data()
{
    QTest::addColumn<QDateTime>("entered");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("end");
    QTest::newRow("mid month") << At(2024, 3, 15) << At(2024, 3, 1) << At(2024, 3, 31);
    // The hour must be dropped from the start, or 1 April 15:00 would stay as it is and the
    // comparison with midnight would fail.
    QTest::newRow("first day, afternoon") << At(2024, 4, 1, 15) << At(2024, 4, 1) << At(2024, 4, 30);
    // Entered on the last day of the month, which must move back to the 1st and not on to March.
    QTest::newRow("leap February") << At(2024, 2, 29) << At(2024, 2, 1) << At(2024, 2, 29);
}

void tst_BORaportD406::periodRule()
{
    QFETCH(QDateTime, entered);
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, end);
    auto bo = newObject();
    ScriptedMessages answers;
    bo->AddMaster();
    bo->Master.FieldByName(QStringLiteral("DataStart"))->SetValue(entered);
    QCOMPARE(bo->Master.FieldByName(QStringLiteral("DataStart"))->AsDateTime(), start);
    QCOMPARE(bo->Master.FieldByName(QStringLiteral("DataEnd"))->AsDateTime(), end);
    // CheckPeriod reports a bad period by throwing, so coming back from the call is the success.
    bo->CheckPeriod();
    // A longer period is made by moving the end afterwards: a quarter passes the checks.
    bo->Master.FieldByName(QStringLiteral("DataEnd"))->SetValue(QDateTime(LastDayOfMonth(start.date().addMonths(2)), QTime(0, 0), Qt::UTC));
    // For the mid month row the end is now 31 May, two months after the start of 1 March. For leap
    // February it is 30 April.
    bo->CheckPeriod();
    // The rule runs one way: moving the end leaves the start where it was.
    QCOMPARE(bo->Master.FieldByName(QStringLiteral("DataStart"))->AsDateTime(), start);
}

void tst_BORaportD406::periodChecks_data()
{
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("end");
    QTest::addColumn<QString>("message");
    // A default QDateTime is invalid and stands for a cleared field.
    QTest::newRow("no start") << QDateTime() << At(2024, 3, 31) << "Alegeti data de inceput";
    QTest::newRow("no end") << At(2024, 3, 1) << QDateTime() << "Alegeti data de sfarsit";
    // Both dates respect the month limits, 1 March as a first day and 29 February as a last one,
    // so the order alone can cause the refusal.
    QTest::newRow("end before start") << At(2024, 3, 1) << At(2024, 2, 29)
                                      << "Data de inceput trebuie sa fie mai mica decat data de sfarsit";
    QTest::newRow("start mid month") << At(2024, 3, 2) << At(2024, 3, 31)
                                     << "Data de inceput trebuie sa fie data de inceput de luna";
    QTest::newRow("end mid month") << At(2024, 3, 1) << At(2024, 3, 30)
                                   << "Data de sfarsit trebuie sa fie data de sfarsit de luna";
    // The right day at 12:00 is refused as well: the time is part of the comparison, and a valid
    // end is midnight of the last day.
    QTest::newRow("end at noon") << At(2024, 3, 1) << At(2024, 3, 31, 12)
                                 << "Data de sfarsit trebuie sa fie data de sfarsit de luna";
}

void tst_BORaportD406::periodChecks()
{
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, end);
    QFETCH(QString, message);
    auto bo = newObject();
    // With no earlier declaration AddMaster asks nothing, so the Yes is still there for
    // RefreshHeader.
    ScriptedMessages answers({Yes});
    bo->AddMaster();
    // Set the raw values past the period rule.
    bo->DateChangeGuard = true;
    // An invalid QDateTime wrapped in a QVariant is still a variant of a date type; the empty
    // QVariant() passes a plain null to the field.
    bo->Master.FieldByName(QStringLiteral("DataStart"))->SetValue(start.isValid() ? QVariant(start) : QVariant());
    bo->Master.FieldByName(QStringLiteral("DataEnd"))->SetValue(end.isValid() ? QVariant(end) : QVariant());
    // Released before the call under test, which then works in its normal state.
    bo->DateChangeGuard = false;
    // Written out as try and catch because the text of the exception is compared, not just its
    // type.
    try {
        bo->RefreshHeader();
        QFAIL("no refusal");
    } catch (const EQirException &e) {
        QCOMPARE(QString::fromUtf8(e.what()), message);
    }
    // Nothing was written.
    QCOMPARE(scalar(QStringLiteral("select count(*) from saft.d406")).toInt(), 0);
}

void tst_BORaportD406::headerRefreshReplacesTheHeader()
{
    auto bo = newObject();
    const int id = createDeclaration(*bo, QDate(2024, 2, 1));
    const QString headerSql = QStringLiteral("select IdHeader from saft.d406_Header where Id406 = :Id");
    const int firstHeader = scalar(headerSql, id).toInt();
    // Keeps the comparisons below honest: a missing header would read as 0.
    QVERIFY(firstHeader > 0);
    QCOMPARE(bo->Header.FieldByName(QStringLiteral("AuditFileRegion"))->AsString(), QStringLiteral("RO-B"));
    QCOMPARE(bo->Header.FieldByName(QStringLiteral("SoftwareID"))->AsString(), QStringLiteral("QIRCONT RAPORTARE"));
    // The period numbers come from the declaration's dates: 1 February to 29 February 2024 gives
    // month 2 and year 2024.
    QCOMPARE(bo->Header.FieldByName(QStringLiteral("PeriodStart"))->AsInteger(), 2);
    QCOMPARE(bo->Header.FieldByName(QStringLiteral("PeriodEndYear"))->AsInteger(), 2024);
    QCOMPARE(bo->Header.FieldByName(QStringLiteral("SelectionEndDate"))->AsDateTime(), At(2024, 2, 29));
    // The server filled in the company and linked it.
    QCOMPARE(bo->Companie.RecordCount(), 1);
    QCOMPARE(bo->Header.FieldByName(QStringLiteral("IdCompany"))->AsInteger(),
             bo->Companie.FieldByName(QStringLiteral("IdPartener"))->AsInteger());

    ScriptedMessages answers({Yes});
    bo->RefreshHeader();
    // One row with a new IdHeader means the old header was replaced, neither updated in place nor
    // joined by a second one.
    QCOMPARE(scalar(QStringLiteral("select count(*) from saft.d406_Header where Id406 = :Id"), id).toInt(), 1);
    QVERIFY(scalar(headerSql, id).toInt() != firstHeader);
    QCOMPARE(bo->Header.RecordCount(), 1);

    // No: nothing happens.
    const int second = scalar(headerSql, id).toInt();
    answers.push(No);
    bo->RefreshHeader();
    QCOMPARE(scalar(headerSql, id).toInt(), second);
}

// The server's fill fails after the declaration and the new header were written: all of it is
// undone, the old header stays, the changes stay pending and then save once.
void tst_BORaportD406::aFailedHeaderRefreshKeepsEverything()
{
    auto bo = newObject();
    const int id = createDeclaration(*bo, QDate(2024, 3, 1));
    const QString headerSql = QStringLiteral("select IdHeader from saft.d406_Header where Id406 = :Id");
    const QString countSql = QStringLiteral("select count(*) from saft.d406_Header where Id406 = :Id");
    const QString endSql = QStringLiteral("select DataEnd from saft.d406 where Id406 = :Id");
    const int firstHeader = scalar(headerSql, id).toInt();
    bo->Master.Edit();
    // Start is still 1 March, so 31 May makes a valid three-month period and the refresh gets past
    // CheckPeriod.
    bo->Master.FieldByName(QStringLiteral("DataEnd"))->SetValue(At(2024, 5, 31)); // a quarter
    // Makes the server refuse the company row (isSelf = 1) when the header is filled. In
    // PostgreSQL "not valid" skips the rows already there, without which the statement itself
    // would fail on the company stored by createDeclaration; new and changed rows are still
    // checked.
    TestDatabase::adminExecute(m_db->name(), QStringLiteral("alter table saft.d406_Parteneri add constraint Plantat "
                                                            "check (isSelf <> 1) not valid"));
    ScriptedMessages answers({Yes});
    QVERIFY_THROWS_EXCEPTION(DbError, bo->RefreshHeader());
    // The count and the key are both needed: a lost header would give 0 rows, and a half-finished
    // replacement would give another key.
    QCOMPARE(scalar(countSql, id).toInt(), 1);
    QCOMPARE(scalar(headerSql, id).toInt(), firstHeader);
    // The new end had been sent to the server before the failure; the stored one is back at 31
    // March.
    QCOMPARE(scalar(endSql, id).toDateTime().date(), QDate(2024, 3, 31));
    // The edit is still pending in the dataset, so the user can save again without typing it a
    // second time.
    QCOMPARE(bo->Master.ChangeCount(), 1);
    // A level left above 0 would put the following statements inside the failed transaction, and
    // its locks could block the ALTER TABLE below.
    QCOMPARE(m_con.transactionLevel(), 0);

    TestDatabase::adminExecute(m_db->name(), QStringLiteral("alter table saft.d406_Parteneri drop constraint Plantat"));
    answers.push(Yes);
    bo->RefreshHeader();
    QCOMPARE(scalar(countSql, id).toInt(), 1);
    QVERIFY(scalar(headerSql, id).toInt() != firstHeader);
    QCOMPARE(scalar(endSql, id).toDateTime().date(), QDate(2024, 5, 31));
    // Zero pending changes after the successful run: a later save would not write the same edit
    // twice.
    QCOMPARE(bo->Master.ChangeCount(), 0);
    QCOMPARE(bo->Header.ChangeCount(), 0);
    // Month 5 comes from the moved end of 31 May, so the new header was built from the edited
    // period.
    QCOMPARE(bo->Header.FieldByName(QStringLiteral("PeriodEnd"))->AsInteger(), 5);
    QCOMPARE(bo->Companie.RecordCount(), 1);
}

void tst_BORaportD406::personNeedsAContact()
{
    auto bo = newObject();
    createDeclaration(*bo, QDate(2024, 1, 1));
    // With the contacts closed there is no current contact for a new person to belong to.
    bo->Contacte.Close();
    QVERIFY_THROWS_EXCEPTION(EQirException, bo->Persoane.Append());
}

void tst_BORaportD406::workerRefreshShowsTheLiveLog()
{
    auto bo = newObject();
    const int id = createDeclaration(*bo, QDate(2024, 1, 1));
    RecordingView view;
    fillAll(*bo, view);
    const QStringList texts = view.texts();
    // These two lines come from the object itself, ahead of what the server logs; hence the offset
    // of 2 in the comparison further down.
    QCOMPARE(texts.mid(0, 2), QStringList({QStringLiteral("Start refresh"), QStringLiteral("Asteptati fara a edita declaratia!!")}));
    QCOMPARE(view.lines.first().position, 0);
    // The server's own log rows, in order, between the start and the end.
    Query log(m_con, QStringLiteral("select LogText from saft.d406_Log where LogId = :LogId order by id"));
    // The log keeps its id as text, matched here in upper case with braces; another spelling of
    // the same QUuid would find no rows.
    log.setParamValue(QStringLiteral("LogId"), bo->CurrentLogId.toString(QUuid::WithBraces).toUpper());
    log.open();
    QStringList server;
    for (; !log.eof(); log.next())
        server << log.value(0).toString();
    // Without enough rows the comparison below could pass on an almost empty log.
    QVERIFY(server.size() > 2);
    // Compares order and content at once: a row missed, repeated or shown out of turn by the
    // polling breaks the equality.
    QCOMPARE(texts.mid(2, server.size()), server);
    QCOMPARE(texts.last(), QStringLiteral("Final"));
    QVERIFY(view.lines.last().enableOk);
    for (const auto &l : view.lines)
        QVERIFY2(!l.error, qPrintable(l.text));
    // Checks that the fill wrote ledger data and did not merely report progress.
    QVERIFY(scalar(QStringLiteral("select count(*) from saft.d406GL_JournalTransaction where Id406 = :Id"), id).toInt() > 0);
    QVERIFY(!bo->RefreshRunning());

    // A second refresh shows only its own rows.
    const QUuid firstLog = bo->CurrentLogId;
    const qint64 lastShown = bo->LastLogId;
    // A fresh view, so its texts can come from the second run alone.
    RecordingView second;
    bo->SetProgressView(&second);
    QSignalSpy done(bo.get(), &TFBORaportD406::refreshFinished);
    ScriptedMessages answers({Yes});
    bo->RefreshPayments();
    QVERIFY(done.wait(60000));
    QVERIFY(bo->CurrentLogId != firstLog);
    QVERIFY(bo->LastLogId > lastShown);
    // The lines that open the full refresh are the ones looked for, since a payments refresh has
    // no reason to log them; finding one would mean that old rows were shown again.
    for (const QString &t : server)
        if (t.startsWith(QStringLiteral("Start: toate")))
            QVERIFY(!second.texts().contains(t));
    QCOMPARE(second.texts().last(), QStringLiteral("Final"));
}

void tst_BORaportD406::failingRefreshEndsInRed()
{
    auto bo = newObject();
    createDeclaration(*bo, QDate(2024, 1, 1));
    // An end date the server refuses (the user cleared it without saving).
    bo->Master.Edit();
    // RefreshPayments starts in spite of the missing date. The refusal comes from the server
    // inside the worker, so it arrives in the view and not as an exception from the call.
    bo->Master.FieldByName(QStringLiteral("DataEnd"))->Clear();
    RecordingView view;
    bo->SetProgressView(&view);
    QSignalSpy done(bo.get(), &TFBORaportD406::refreshFinished);
    ScriptedMessages answers({Yes});
    bo->RefreshPayments();
    // The signal comes after a failure too; code that waits for it does not hang on an error.
    QVERIFY(done.wait(60000));
    QList<RecordingView::Line> errors;
    for (const auto &l : view.lines)
        if (l.error)
            errors << l;
    // Exactly one red line: the failure is reported once, not by both the log and the exception.
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().text.contains(QStringLiteral("perioada declaratiei nu este valida")), qPrintable(errors.first().text));
    // The dialog can be closed from the error line on, and "Final" still follows as the last line.
    QVERIFY(errors.first().enableOk);
    QCOMPARE(view.texts().last(), QStringLiteral("Final"));
    QVERIFY(view.lines.last().enableOk);
    // The object is still usable.
    QVERIFY(!bo->RefreshRunning());
    // Drops the cleared end date, so the tab below is read for the declaration as it was saved.
    bo->Master.Cancel();
    bo->SyncDataTab(1, true);
    QVERIFY(bo->GLAccounts.Active());
}

void tst_BORaportD406::secondRefreshWhileOneRunsIsRefused()
{
    auto bo = newObject();
    const int id = createDeclaration(*bo, QDate(2024, 1, 1));
    RecordingView view;
    bo->SetProgressView(&view);
    QSignalSpy done(bo.get(), &TFBORaportD406::refreshFinished);
    ScriptedMessages answers({Yes, Yes});
    bo->RefreshAllData();
    // True as soon as the call returns, because the fill goes on in the worker.
    QVERIFY(bo->RefreshRunning());
    const QUuid running = bo->CurrentLogId;
    // Refused by an exception in the caller, before anything is started. The two calls stand for
    // different kinds of refresh, so the lock covers more than a repeat of the same operation.
    QVERIFY_THROWS_EXCEPTION(EQirException, bo->RefreshPayments());
    QVERIFY_THROWS_EXCEPTION(EQirException, bo->RefreshTaxTable());
    // A refused call must not replace the log id, or the view would stop following the run that is
    // still going.
    QCOMPARE(bo->CurrentLogId, running);
    QVERIFY(done.wait(60000));
    // One signal and one "Final" for three calls: the refused ones leave no trace.
    QCOMPARE(done.count(), 1);
    QCOMPARE(view.texts().count(QStringLiteral("Final")), 1);
    QVERIFY(scalar(QStringLiteral("select count(*) from saft.d406_PaymentDetail where Id406 = :Id"), id).toInt() > 0);

    // An object that goes while its fill runs leaves the fill alone.
    answers.push(Yes);
    bo->RefreshAllData();
    // Destroyed on purpose while its worker is busy. The worker therefore must not depend on the
    // object being alive.
    bo.reset();
    // Waits for the worker before the test ends, so that it cannot go on writing while cleanup
    // deletes the declaration.
    TOpenThread::WaitForAll();
    // Delivers what the worker may have queued for the object that is gone; a call into it would
    // show up here and not in some later test.
    QCoreApplication::processEvents();
}

void tst_BORaportD406::mappingsAndUnmappedAccount()
{
    auto bo = newObject();
    const int id = createDeclaration(*bo, QDate(2024, 1, 1));
    // Opens the country mapping, which the end of the test expects to find open again.
    bo->SyncMappingTab(0);
    QVERIFY(bo->MAPCountry.RecordCount() > 0);
    bo->CheckAccountMapping();   // the generated chart maps every account

    // Symbols are compared as text, so '401' sorts after '4'. Taking the smallest of them leaves
    // exactly one symbol unmapped.
    m_con.execute(QStringLiteral("update saft.d406_ERP_AccountChart set SymbolD406 = null where Symbol = "
                                 "(select min(Symbol) from saft.d406_ERP_AccountChart where Symbol > '4')"));
    const QString unmapped = scalar(QStringLiteral("select Symbol from saft.d406_ERP_AccountChart where Id406 = :Id "
                                                   "and SymbolD406 is null"), id).toString();
    int shown = 0;
    bo->OnShowAccountMapping = [&] { ++shown; };
    // Closed so that the check has to open the dataset itself before it can show the account.
    bo->MAPAccountChart.Close();
    ScriptedMessages answers;
    try {
        bo->RefreshGLData();
        QFAIL("no refusal");
    } catch (const EQirException &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Aveti conturi nemapate"));
    }
    // The callback is the request to show the mapping page; it comes once, together with the
    // exception.
    QCOMPARE(shown, 1);
    QVERIFY(answers.shown().isEmpty());   // stopped before its question
    // The cursor stands on the account without a code, so the user lands on the row to complete.
    QCOMPARE(bo->MAPAccountChart.FieldByName(QStringLiteral("Symbol"))->AsString(), unmapped);
    QVERIFY(!bo->RefreshRunning());

    // The mapping refresh brings the code back from the earlier mapping, reopening the tab.
    m_con.execute(QStringLiteral("delete from saft.d406_ERP_AccountChart where SymbolD406 is null"));
    answers.push(Yes);
    bo->RefreshMappings();
    QVERIFY(bo->MAPCountry.Active());
    // Passes by not throwing: no account is left without a code.
    bo->CheckAccountMapping();
}

void tst_BORaportD406::partnerDataWritesThreeStatements()
{
    auto bo = newObject();
    const int id = createDeclaration(*bo, QDate(2024, 1, 1));
    RecordingView view;
    // The partners come from the fill; header and mappings alone would leave this tab without the
    // rows searched below.
    fillAll(*bo, view);
    bo->SyncDataTab(4, false);
    QVERIFY(bo->PartnersData.RecordCount() > 0);
    // A partner without a bank account.
    bool found = false;
    // Leaves the cursor on the row it finds, and the edits below work on that row. The missing
    // account matters because the IBAN then has to be inserted, not updated.
    for (bo->PartnersData.First(); !bo->PartnersData.Eof(); bo->PartnersData.Next())
        if (bo->PartnersData.FieldByName(QStringLiteral("IdContBanca"))->IsNull()) {
            found = true;
            break;
        }
    QVERIFY(found);
    // Keys are read before the edit, to look up each table afterwards without relying on the
    // dataset.
    const int partner = bo->PartnersData.FieldByName(QStringLiteral("IdPartener"))->AsInteger();
    const int address = bo->PartnersData.FieldByName(QStringLiteral("IdAdresa"))->AsInteger();
    bo->PartnersData.Edit();
    // Three fields of one dataset row that live in three tables: the name with the partner, the
    // city with the address, the IBAN with the bank account. One save must write to all three.
    bo->PartnersData.FieldByName(QStringLiteral("Name"))->SetValue(QStringLiteral("Partener Corectat SRL"));
    bo->PartnersData.FieldByName(QStringLiteral("City"))->SetValue(QStringLiteral("Vaslui"));
    bo->PartnersData.FieldByName(QStringLiteral("IBANNumber"))->SetValue(QStringLiteral("RO49AAAA1B31007593840000"));
    bo->PartnersData.Post();
    bo->ApplyUpdates();

    QCOMPARE(scalar(QStringLiteral("select Name from saft.d406_Parteneri where IdPartener = :Id"), partner).toString(),
             QStringLiteral("Partener Corectat SRL"));
    QCOMPARE(scalar(QStringLiteral("select City from saft.d406_Adrese where IdAdresa = :Id"), address).toString(),
             QStringLiteral("Vaslui"));
    Query bank(m_con, QStringLiteral("select IBANNumber, BankAccountNumber, id406 from saft.d406_BankAccount where IdPartener = :Id"));
    bank.setParamValue(QStringLiteral("Id"), partner);
    bank.open();
    // The IBAN is also copied into BankAccountNumber, and the new row carries the id of this
    // declaration.
    QCOMPARE(bank.recordCount(), 1);
    QCOMPARE(bank.value(0).toString(), QStringLiteral("RO49AAAA1B31007593840000"));
    QCOMPARE(bank.value(1).toString(), QStringLiteral("RO49AAAA1B31007593840000"));
    QCOMPARE(bank.value(2).toInt(), id);

    // Cleared IBAN: the bank table stays as it was.
    bo->SyncDataTab(4, true);
    // The reload above loses the position, so the partner is looked up again by key.
    QVERIFY(bo->PartnersData.Locate(QStringLiteral("IdPartener"), {partner}));
    bo->PartnersData.Edit();
    bo->PartnersData.FieldByName(QStringLiteral("IBANNumber"))->Clear();
    bo->PartnersData.Post();
    bo->ApplyUpdates();
    // An emptied field neither deletes the bank account nor blanks its IBAN.
    QCOMPARE(scalar(QStringLiteral("select count(*) from saft.d406_BankAccount where IdPartener = :Id and IBANNumber = "
                                   "'RO49AAAA1B31007593840000'"), partner).toInt(), 1);

    // Empty cities are filled with the placeholder and written by the save.
    m_con.execute(QStringLiteral("update saft.d406_Adrese set City = null where IdAdresa = (select min(IdAdresa) from "
                                 "saft.d406_Adrese a join saft.d406_Parteneri p using (IdPartener) where p.isSelf = 0)"));
    // Read again, since the dataset still holds the city from before the direct update.
    bo->SyncDataTab(4, true);
    // Yes answers the question, OK closes the message that reports the result.
    ScriptedMessages answers({Yes, MrResult::OK});
    bo->FillEmptyCities();
    // FillEmptyCities changes the dataset; this save is what puts the placeholder in the database.
    bo->ApplyUpdates();
    QCOMPARE(answers.messages().last(), QStringLiteral("S-au completat localitatile lipsa cu \"Necompletat\""));
    QCOMPARE(scalar(QStringLiteral("select count(*) from saft.d406_Adrese where Id406 = :Id and City is null"), id).toInt(), 0);
}

void tst_BORaportD406::validation()
{
    auto bo = newObject();
    const int id = createDeclaration(*bo, QDate(2024, 1, 1));
    RecordingView view;
    fillAll(*bo, view);
    {
        // Scoped to this block, so the second validation starts with its own empty message list.
        ScriptedMessages answers({MrResult::OK});
        bo->ValidateData(true);
        QCOMPARE(answers.messages(), QStringList{QStringLiteral("Fara erori de validare preliminara!")});
        QVERIFY(bo->Header.FieldByName(QStringLiteral("Error"))->IsNull());
    }
    // Changed directly in the database, behind the open header dataset. There is no filter because
    // the declaration made above is the only one.
    m_con.execute(QStringLiteral("update saft.d406_Header set DefaultCurrencyCode = 'ZZQ'"));
    ScriptedMessages answers;
    try {
        bo->ValidateData(true);
        QFAIL("no refusal");
    } catch (const EQirException &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Aveti erori de validare!"));
    }
    // The refusal comes as an exception alone, with no message box before it.
    QVERIFY(answers.shown().isEmpty());
    // Read from the dataset right after the failure: the header was loaded again, so the user sees
    // the text the server stored.
    QVERIFY(bo->Header.FieldByName(QStringLiteral("Error"))->AsString().contains(QStringLiteral("Moneda")));
    // The validation date was saved all the same.
    QVERIFY(!scalar(QStringLiteral("select DataGenerare from saft.d406 where Id406 = :Id"), id).isNull());

    bo->MarkValidated();
    // State moves from the initial 0 to 1 in the database without a separate save.
    QCOMPARE(scalar(QStringLiteral("select State from saft.d406 where Id406 = :Id"), id).toInt(), 1);
}

void tst_BORaportD406::tabSyncDoesNotReloadOpenDatasets()
{
    auto bo = newObject();
    const int id = createDeclaration(*bo, QDate(2024, 1, 1));
    // With false, a closed dataset is opened and an open one is left as it is; with true it is
    // read again.
    bo->SyncDataTab(1, false);
    QVERIFY(bo->GLAccounts.Active());
    const int before = bo->GLAccounts.RecordCount();
    // Added past the object, so a difference in RecordCount can come only from a new read.
    Query add(m_con, QStringLiteral("insert into saft.d406m_GeneralLedgerAccounts (Id406, AccountID, AccountDescription) "
                                    "values (:Id, '999', 'Adaugat')"));
    add.setParamValue(QStringLiteral("Id"), id);
    add.exec();
    bo->SyncDataTab(1, false);
    QCOMPARE(bo->GLAccounts.RecordCount(), before);
    // Exactly one more row: the reload sees the insert and nothing else has changed.
    bo->SyncDataTab(1, true);
    QCOMPARE(bo->GLAccounts.RecordCount(), before + 1);

    // The header datasets likewise.
    bo->SyncHeaderTabs();
    const int contacts = bo->Contacte.RecordCount();
    Query contact(m_con, QStringLiteral("insert into saft.d406_Contacts (Id406, IdPartener) values (:Id, :P)"));
    contact.setParamValue(QStringLiteral("Id"), id);
    // Tied to the company, whose contacts this dataset shows; a contact of some other partner
    // would prove nothing if the count stayed the same.
    contact.setParamValue(QStringLiteral("P"), bo->Companie.FieldByName(QStringLiteral("IdPartener"))->Value());
    contact.exec();
    bo->SyncHeaderTabs();
    QCOMPARE(bo->Contacte.RecordCount(), contacts);

    // The ledger entries of another declaration are read again.
    bo->SyncDataTab(2, false);
    QVERIFY(bo->GLEntries.Active());
}

// Gives the tests a QCoreApplication, whose event loop the signal waits need, without asking for a
// display. The .moc include after it is required because a class with Q_OBJECT is defined in this
// .cpp.
QTEST_GUILESS_MAIN(tst_BORaportD406)
#include "tst_BORaportD406.moc"
