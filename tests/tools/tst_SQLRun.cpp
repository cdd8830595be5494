/*
 * Drives real SQL console windows against a PostgreSQL database created for this test class, and
 * checks what the editor, result grid, messages and lists show afterwards. The setup publishes
 * m_con through Session as the program's own connection. Tests then open a console, put text in
 * its editor, trigger actions and use m_con as an outside observer of what the batch left behind.
 * Search state and the dialogs' Exec hooks are static and outlive a console, so the state is reset
 * before every test and replaced hooks are put back. A few tests call the TextSearch helpers
 * directly, without a window.
 */
#include "BatchRunnerModel.h"
#include "Connection.h"
#include "DbError.h"
#include "FSQLRun.h"
#include "Query.h"
#include "ScriptedMessages.h"
#include "Session.h"
#include "TestDatabase.h"
#include "TextSearch.h"
#include "TextSearchDialogs.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>
#include <Qsci/qsciscintilla.h>

// The SQL console on a database of its own: runs, source texts, lists, search and replace.
class tst_SQLRun : public QObject
{
    Q_OBJECT
    std::unique_ptr<TestDatabase> m_db;
    // Stands for the program's connection, as opposed to the one a console runs its batches on.
    // Session holds a pointer to it, so it has to be withdrawn there before it is closed.
    Connection m_con;

    // The caller owns the console, which is destroyed at the end of the test's scope. It is shown
    // at once because tests check visibility and send it key presses.
    std::unique_ptr<TFFSQLRun> open()
    {
        std::unique_ptr<TFFSQLRun> w(TFFBaseForm::Create<TFFSQLRun>(nullptr, nullptr));
        w->show();
        return w;
    }
    // Runs a text and returns once RunFinished has arrived. A failed QVERIFY leaves only this
    // helper, so the calling test goes on to its own checks.
    static void run(TFFSQLRun &w, const QString &text)
    {
        // The spy must exist before the action is triggered. wait() counts only signals that
        // arrive while it spins the event loop, so this relies on the run ending after trigger()
        // has returned.
        QSignalSpy done(&w, &TFFSQLRun::RunFinished);
        w.SynEditCommand->setText(text);
        w.acRunScript->trigger();
        QVERIFY(done.wait(30000));
    }
    // Reads the first column of the first row through m_con, so rows written by a console are seen
    // only once they are committed.
    int count(const QString &sql)
    {
        Query q(m_con, sql);
        q.open();
        return q.value(0).toInt();
    }

private slots:
    void initTestCase()
    {
        // The order matters: the connection string comes from the database object, and Session
        // gets the connection only after it is open.
        m_db = std::make_unique<TestDatabase>();
        m_con.open(m_db->connectionString());
        Session::instance().setConnection(&m_con);
        Session::instance().idPersoana = 1;
        // The two rows of Probe are what later tests count on, as in "2 randuri" and the count of
        // 2. The last function has an apostrophe in its name to exercise quoting, and the dollar
        // quotes let its body contain apostrophes.
        m_db->ownerExecute(QStringLiteral(
            "create table Probe (Id integer primary key, V integer);"
            "insert into Probe values (1, 10), (2, 20);"
            "create function t_fn(a integer) returns integer language sql as $$ select a * 2 $$;"
            "create view t_view as select Id from Probe;"
            "create function \"t_o'q\"() returns text language sql as $$ select 'q' $$;"));
    }
    void cleanupTestCase()
    {
        // Teardown reverses the setup: Session lets go of the pointer first, then the connection
        // closes, and only then does the database object go.
        Session::instance().setConnection(nullptr);
        m_con.close();
        m_db.reset();
    }
    // Qt Test calls this before every test function and every data row. Without it, a search text
    // left by one test would already enable the search actions of the next.
    void init() { TTextSearchState::shared() = {}; }

    void runs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("results");     // the "Results" page is shown
        QTest::addColumn<QString>("message");  // a part of the "Messages" text

        // V = V changes no value, yet the server counts matched rows, so the tag still reports
        // both of them.
        QTest::newRow("update without rows") << "update Probe set V = V" << false << "Rulat\nUPDATE: 2 randuri";
        QTest::newRow("syntax error") << "select 1;\nselct 2" << false << "LINE 2: selct 2";
        QTest::newRow("select") << "select Id, V from Probe order by Id" << true << "Rulat\nSELECT: 2 randuri";
        // The expected text fixes the order: heading, notice, then the command tag. The characters
        // & < > must appear literally, which would fail if the message were taken as HTML.
        QTest::newRow("notice after Rulat")
            << "do $$ begin raise notice 'gata & < > ș 😀'; end $$" << false << "Rulat\nNOTICE: gata & < > ș 😀\nDO";
        // The insert succeeds before the division fails. Both belong to one batch, so the row with
        // Id 3 must be gone too, which the last check in runs() confirms.
        QTest::newRow("error undoes the batch, said so")
            << "insert into Probe values (3, 30); select 1/0" << false << "au fost anulate";
    }
    void runs()
    {
        QFETCH(QString, text);
        QFETCH(bool, results);
        QFETCH(QString, message);
        auto w = open();
        run(*w, text);
        // For a false row this only requires that some page other than the results page is
        // current.
        QCOMPARE(w->pgResult->currentWidget() == w->tbRow, results);
        QVERIFY2(w->RichEdit2->toPlainText().contains(message), qPrintable(w->RichEdit2->toPlainText()));
        QCOMPARE(w->SynEditCommand->text(), text);   // the editor keeps its text
        // Checked for every data row, though only the failing batch tries to insert Id 3.
        QCOMPARE(count(QStringLiteral("select count(*) from Probe where Id = 3")), 0);
    }

    void emptyEditorRunsNothing()
    {
        auto w = open();
        QSignalSpy done(w.get(), &TFFSQLRun::RunFinished);
        w->acRunScript->trigger();
        // Nothing is awaited here: the checks look at the state right after trigger(), where a
        // started run would already show in IsRunning().
        QVERIFY(!w->IsRunning());
        QCOMPARE(done.count(), 0);
        QCOMPARE(w->pgResult->currentWidget(), w->tbMessage);
    }

    void longColumnsAreNarrowedTo200()
    {
        auto w = open();
        // The first column holds 400 characters and must end exactly at the limit. The second
        // holds one digit and must stay below it, which shows that the limit is a maximum and not
        // a fixed width.
        run(*w, QStringLiteral("select repeat('x', 400) as lung, 1 as scurt from generate_series(1, 300)"));
        QCOMPARE(w->ResultModel()->rowCount(), 300);
        QCOMPARE(w->DBGridEh1->horizontalHeader()->sectionSize(0), TFFSQLRun::MaxColumnWidth);
        QVERIFY(w->DBGridEh1->horizontalHeader()->sectionSize(1) < TFFSQLRun::MaxColumnWidth);
        QCOMPARE(w->ResultModel()->data(w->ResultModel()->index(0, 1)).toString(), QStringLiteral("1"));
    }

    void cellsShowTheProgramsFormats_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("date") << "date '2024-03-05'" << "05/03/2024";
        QTest::newRow("time stamp") << "timestamp '2024-12-31 23:59:58'" << "31/12/2024 23:59:58";
        // A time stamp at midnight is shown as a bare date, without 00:00.
        QTest::newRow("midnight") << "timestamp '2024-03-05 00:00'" << "05/03/2024";
        // Zero seconds are left out. Bucharest is at UTC+2 in early March, so 14:30+02 keeps its
        // wall-clock time.
        QTest::newRow("with time zone") << "timestamptz '2024-03-05 14:30+02'" << "05/03/2024 14:30";
        QTest::newRow("true") << "1 = 1" << "True";
        QTest::newRow("false") << "1 = 2" << "False";
        QTest::newRow("null date") << "null::date" << "(null)";
        // Values without an ordinary calendar date, such as infinity here and the BC year below,
        // keep the server's own spelling instead of day/month/year.
        QTest::newRow("infinity") << "'infinity'::date" << "infinity";
        QTest::newRow("before Christ") << "date '0044-03-15 BC'" << "0044-03-15 BC";
        // The amount keeps both decimals and gets no thousands separator.
        QTest::newRow("amount") << "1234567.50::numeric(18,2)" << "1234567.50";
        QTest::newRow("text") << "'ș ț & < > \" '' 😀'::text" << "ș ț & < > \" ' 😀";
    }
    void cellsShowTheProgramsFormats()
    {
        QFETCH(QString, value);
        auto w = open();
        // The time zone is set in the same batch, so the expected time does not depend on the
        // server's default. The model must then hold the row of the select, not an outcome of the
        // set.
        run(*w, QStringLiteral("set timezone = 'Europe/Bucharest'; select ") + value + QStringLiteral(" as v"));
        const QModelIndex cell = w->ResultModel()->index(0, 0);
        QCOMPARE(w->ResultModel()->data(cell).toString(), [&] { QFETCH(QString, shown); return shown; }());
    }

    void escCancelsALongRunAndTheWindowStays()
    {
        auto w = open();
        QSignalSpy done(w.get(), &TFFSQLRun::RunFinished);
        // Started by hand and not through run(), which would block until the batch had ended.
        w->SynEditCommand->setText(QStringLiteral("select pg_sleep(60)"));
        w->acRunScript->trigger();
        QVERIFY(w->IsRunning());
        // The batch runs on the console's own server process, not the program's.
        Connection watcher;
        // A separate connection does the polling, so neither the console nor m_con is involved in
        // watching the run.
        watcher.open(m_db->connectionString());
        // Waits until the server is really executing the sleep, so that Esc meets a running
        // statement. The macro evaluates the lambda again until it is true or 20 seconds have
        // passed.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // The exact comparison of the query text leaves out the watcher itself, whose own
                // statement only contains that text as a literal. The pid condition leaves out the
                // program's connection.
                Query q(watcher, QStringLiteral("select count(*) from pg_stat_activity where datname = current_database() "
                                                "and query = 'select pg_sleep(60)' and state = 'active' and pid <> :Pid"));
                q.setParamValue(QStringLiteral("Pid"), m_con.serverProcessId());
                q.open();
                return q.value(0).toInt() == 1;
            }(),
            20000);
        QTest::keyClick(w->SynEditCommand, Qt::Key_Escape);
        // The limit of 20 seconds is well below the 60 of the sleep, so a run that was not
        // cancelled cannot pass by simply finishing.
        QVERIFY(done.wait(20000));
        QVERIFY(w->isVisible());
        QVERIFY2(w->RichEdit2->toPlainText().contains(QStringLiteral("oprita la cererea utilizatorului")),
                 qPrintable(w->RichEdit2->toPlainText()));
        QCOMPARE(count(QStringLiteral("select 5")), 5);   // the connection is usable again
    }

    // What a typed batch sets stays on the console's own connection, never on the program's.
    void settingsStayOnTheConsolesConnection()
    {
        auto w = open();
        // With search_path = pg_catalog the unqualified name Probe would not be found. If the
        // setting reached m_con, the count at the end of this test would fail.
        run(*w, QStringLiteral("set datestyle = 'SQL, DMY'; set search_path = pg_catalog; set role none"));
        QVERIFY2(w->RichEdit2->toPlainText().startsWith(QStringLiteral("Rulat")), qPrintable(w->RichEdit2->toPlainText()));
        Query q(m_con, QStringLiteral("select current_setting('datestyle') || '|' || current_setting('search_path')"));
        q.open();
        QCOMPARE(q.value(0).toString(), QStringLiteral("ISO, YMD|\"$user\", public"));
        QCOMPARE(count(QStringLiteral("select count(*) from Probe")), 2);   // found through the program's path
        w->close();
    }

    void openTransactionIsRolledBackOnClose()
    {
        auto w = open();
        // A begin without a commit leaves the console's transaction open after the run, which the
        // messages must mention.
        run(*w, QStringLiteral("begin; insert into Probe values (7, 70)"));
        QVERIFY(w->RichEdit2->toPlainText().contains(QStringLiteral("tranzactie deschisa")));
        // Supplies the answer to the question that closing raises and records its text, so close()
        // does not wait for a user.
        ScriptedMessages answers({MrResult::OK});
        w->close();
        QCOMPARE(answers.shown().size(), 1);
        QVERIFY(answers.messages().first().contains(QStringLiteral("rollback")));
        // the program's own transaction is an outermost one again
        QCOMPARE(m_con.beginTransaction(), 1);
        // m_con is shared by the whole class, so the transaction opened for the check has to end
        // before other tests use it.
        m_con.rollbackTransaction();
        QCOMPARE(count(QStringLiteral("select count(*) from Probe where Id = 7")), 0);
    }

    void listsForCompletionAndProcedures()
    {
        auto w = open();
        QVERIFY(w->CompletionList().contains(QStringLiteral("probe")));
        QVERIFY(w->CompletionList().contains(QStringLiteral("t_view")));
        QVERIFY(!w->CompletionList().contains(QStringLiteral("t_fn")));
        QVERIFY(w->comboProcList->findText(QStringLiteral("t_fn")) >= 0);
        QVERIFY(w->comboProcList->findText(QStringLiteral("t_view")) >= 0);
        QCOMPARE(w->comboProcList->findText(QStringLiteral("crypt")), -1);
        // Filling the list must not preselect an object.
        QCOMPARE(w->comboProcList->currentIndex(), -1);
        // completion of the word before the caret
        w->SynEditCommand->setText(QStringLiteral("select * from PRO"));
        // Column 17 is the end of "select * from PRO", directly behind the word to complete.
        w->SynEditCommand->setCursorPosition(0, 17);
        w->ShowCompletion();
        // Has to hold before Return is sent, since without an open list the key would go to the
        // editor as a line break.
        QVERIFY(w->SynEditCommand->isListActive());
        QTest::keyClick(w->SynEditCommand, Qt::Key_Return);
        // The typed PRO is replaced as a whole by the listed lower-case name: matching ignores
        // case and the prefix is not kept.
        QCOMPARE(w->SynEditCommand->text(), QStringLiteral("select * from probe"));
        // Enter in the list loads the chosen object's text
        w->comboProcList->setCurrentIndex(w->comboProcList->findText(QStringLiteral("t_fn")));
        // Choosing the index only selects the entry. The text is expected after Return is pressed
        // in the combo box.
        w->comboProcList->setFocus();
        QTest::keyClick(w->comboProcList, Qt::Key_Return);
        QVERIFY(w->SynEditCommand->text().contains(QStringLiteral("select a * 2")));
    }

    void objectTexts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");   // a part of the text; empty: the editor keeps its text
        QTest::newRow("function") << "t_fn" << "CREATE OR REPLACE FUNCTION public.t_fn(a integer)";
        // The name is given in upper case and still finds t_view.
        QTest::newRow("view") << "T_VIEW" << "create or replace view public.t_view as\n";
        // The name is passed raw, as a user would type it, while the returned statement must carry
        // it in double quotes.
        QTest::newRow("name with a quote") << "t_o'q" << "\"t_o'q\"()";
        // A table has no source text to show, so the editor must keep what it had and no error is
        // raised.
        QTest::newRow("table") << "probe" << "";
    }
    void objectTexts()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        auto w = open();
        w->SynEditCommand->setText(QStringLiteral("-- ramane"));
        w->ShowObjectText(name);
        if (expected.isEmpty())
            QCOMPARE(w->SynEditCommand->text(), QStringLiteral("-- ramane"));
        else
            QVERIFY2(w->SynEditCommand->text().contains(expected), qPrintable(w->SynEditCommand->text()));
        // Holds for every row, the table included: showing an object's text leaves the result
        // pages hidden.
        QVERIFY(w->pgResult->isHidden());
    }

    void unknownObjectIsAnErrorForTheCaller()
    {
        auto w = open();
        // The name contains an apostrophe and a second statement. It must be looked up as plain
        // data and fail as unknown, and the count below proves that Probe still has its two rows.
        QVERIFY_THROWS_EXCEPTION(DbError, w->ShowObjectText(QStringLiteral("nu_exista'; drop table Probe; --")));
        QCOMPARE(count(QStringLiteral("select count(*) from Probe")), 2);
    }

    // --- search and replace

    void searchActionsWaitForAFirstText()
    {
        auto w = open();
        QVERIFY(w->actSearch->isEnabled());
        QVERIFY(!w->actSearchNext->isEnabled());
        QVERIFY(!w->actSearchPrev->isEnabled());
        QVERIFY(!w->actSearchReplace->isEnabled());
        w->SynEditCommand->setText(QStringLiteral("select Abc from abc"));
        const auto previous = TTextSearchDialog::Exec;
        TTextSearchDialog::Exec = [](QDialog &d) {
            auto &dlg = static_cast<TTextSearchDialog &>(d);
            dlg.cbSearchText->setCurrentText(QStringLiteral("ABC"));
            dlg.accept();
            return int(QDialog::Accepted);
        };
        w->actSearch->trigger();
        TTextSearchDialog::Exec = previous;
        QVERIFY(w->actSearchNext->isEnabled());
        QVERIFY(w->actSearchReplace->isEnabled());
        QCOMPARE(TTextSearchState::shared().searchHistory, QStringLiteral("ABC"));
        // The search ignores case: ABC first finds "Abc" and, with the next step, "abc".
        QCOMPARE(w->SynEditCommand->selectedText(), QStringLiteral("Abc"));
        QVERIFY(w->SearchFromCaret());
        w->actSearchNext->trigger();
        QCOMPARE(w->SynEditCommand->selectedText(), QStringLiteral("abc"));
        // past the last one: told so, and the state is shared with the next console
        ScriptedMessages answers({MrResult::OK});
        // Both occurrences have been visited, so this third search must report the end and not
        // wrap around to the first.
        w->actSearchNext->trigger();
        QCOMPARE(answers.messages(), QStringList{QStringLiteral("Text not found!")});
        auto second = open();
        QVERIFY(second->actSearchNext->isEnabled());
        // The search text is shared between consoles, but searching from the caret is a state of
        // one window and starts switched off.
        QVERIFY(!second->SearchFromCaret());
    }

    void historiesKeepTenNewestFirst()
    {
        QStringList list;
        for (int i = 1; i <= 12; ++i)
            list = TextSearch::PushToTop(list, QStringLiteral("t%1").arg(i));
        // After the loop the list runs from t12 down to t1. Pushing T5 removes t5, since the
        // comparison ignores case, and puts the new spelling first, so the size stays 12.
        list = TextSearch::PushToTop(list, QStringLiteral("T5"));   // an equal entry leaves its place
        // An empty text is not stored, which the unchanged size of 12 shows.
        list = TextSearch::PushToTop(list, QString());
        QCOMPARE(list.size(), 12);
        QCOMPARE(list.first(), QStringLiteral("T5"));
        QCOMPARE(list.count(QStringLiteral("t5")), 0);
        const QString stored = TextSearch::JoinHistory(list);
        // The limit applies on joining, not on pushing: of the 12 entries the ten from T5 to t3
        // are kept, and t2 and t1 drop out.
        QCOMPARE(stored.split(QLatin1Char('\n')).size(), 10);
        QVERIFY(stored.startsWith(QStringLiteral("T5\nt12\nt11\n")));
    }

    void selectionEqualToTheTextAsksForTheWholeText()
    {
        auto w = open();
        w->SynEditCommand->setText(QStringLiteral("abc xyz abc"));
        // Selects the first "abc", which equals the search text apart from case. Searching only
        // inside it would find nothing but the selection itself, hence the question.
        w->SynEditCommand->setSelection(0, 0, 0, 3);
        TTextSearchState &s = TTextSearchState::shared();
        s.searchText = QStringLiteral("ABC");
        s.selectedOnly = true;
        {
            // The inner block ends this script before the next one begins. Answering No leaves
            // selectedOnly as it was.
            ScriptedMessages answers({MrResult::No});
            w->Search(false, false);
            QCOMPARE(answers.messages(), QStringList{QStringLiteral("There is no selection available, search whole text?")});
            QVERIFY(s.selectedOnly);
        }
        ScriptedMessages answers({MrResult::Yes});
        w->Search(false, false);
        // Answering Yes widens the search by switching the shared option off, so it has to be set
        // again for the last part.
        QVERIFY(!s.selectedOnly);
        QCOMPARE(w->SynEditCommand->selectedText(), QStringLiteral("abc"));
        // a selection of something else is searched alone
        s.selectedOnly = true;
        // Columns 4 to 11 cover "xyz abc". The match inside starts at column 8, and the message
        // count stays at 1 because this search asks nothing.
        w->SynEditCommand->setSelection(0, 4, 0, 11);
        w->Search(false, false);
        int l1, i1, l2, i2;
        w->SynEditCommand->getSelection(&l1, &i1, &l2, &i2);
        QCOMPARE(i1, 8);
        QCOMPARE(answers.shown().size(), 1);
    }

    void replaceAsksPerOccurrence_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("asked");
        // Yes replaces x1, No keeps x2, and Yes to all replaces x3 and also x4 without a fourth
        // question, which makes three.
        QTest::newRow("yes, no, yes to all") << "x" << "ș&" << QList<int>{MrResult::Yes, MrResult::No, MrResult::YesToAll}
                                             << "ș&1 x2 ș&3 ș&4" << 3;
        // Cancel ends the run but does not take back the replacement already made.
        QTest::newRow("cancel stops") << "x" << "y" << QList<int>{MrResult::Yes, MrResult::Cancel} << "y1 x2 x3 x4" << 2;
        // The search must go on behind the inserted text. Resuming inside "xx" would find x again
        // and never reach the end.
        QTest::newRow("replacement holding the text") << "x" << "xx" << QList<int>{MrResult::YesToAll} << "xx1 xx2 xx3 xx4" << 1;
        QTest::newRow("a text replaced by itself never asks") << "x" << "x" << QList<int>{} << "x1 x2 x3 x4" << 0;
    }
    void replaceAsksPerOccurrence()
    {
        QFETCH(QString, search);
        QFETCH(QString, replacement);
        QFETCH(QList<int>, answers);
        QFETCH(QString, result);
        QFETCH(int, asked);
        auto w = open();
        w->SynEditCommand->setText(QStringLiteral("x1 x2 x3 x4"));
        TTextSearchState &s = TTextSearchState::shared();
        s.searchText = search;
        s.replaceText = replacement;
        int calls = 0;
        QStringList labels;
        const auto previous = TConfirmReplaceDialog::Exec;
        TConfirmReplaceDialog::Exec = [&](TConfirmReplaceDialog &d) {
            labels << d.lblConfirmation->text();
            // Once the script is used up the answer is Cancel, so an unexpected question ends the
            // replacing and shows up as a wrong number of calls.
            return answers.value(calls++, MrResult::Cancel);
        };
        // The first argument turns replacing on; the plain searches above pass false there.
        w->Search(true, false);
        TConfirmReplaceDialog::Exec = previous;
        QCOMPARE(w->SynEditCommand->text(), result);
        QCOMPARE(calls, asked);
        // With no question asked the label list is empty, and first() must not be called on it.
        if (asked)
            QCOMPARE(labels.first(), QStringLiteral("Replace this occurence of \"x\"?"));
    }

    void confirmationSitsNextToTheFoundText_data()
    {
        QTest::addColumn<QRect>("editor");
        QTest::addColumn<QSize>("dialog");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y1");
        QTest::addColumn<QPoint>("expected");
        // editor at (100, 50), 400 x 300: two thirds down is y 250
        QTest::newRow("below the line") << QRect(100, 50, 400, 300) << QSize(200, 80) << 150 << 100 << QPoint(150, 120);
        // The line spans y 240 to 256, so its bottom is below 250 and the dialog goes above: 240 -
        // 80 - 4 = 156. In the row before, the bottom is 116 and the dialog starts 4 below it, at
        // 120.
        QTest::newRow("above a low line") << QRect(100, 50, 400, 300) << QSize(200, 80) << 150 << 240 << QPoint(150, 156);
        // The right edge is at 500, so a dialog 200 wide starts at 300 at the latest and x 450 is
        // pulled back.
        QTest::newRow("kept inside the right edge") << QRect(100, 50, 400, 300) << QSize(200, 80) << 450 << 100 << QPoint(300, 120);
        // 501 is wider than the editor's 400, so the surplus of 101 is split over both sides: 100
        // - 50 = 50.
        QTest::newRow("wider than the editor: centred") << QRect(100, 50, 400, 300) << QSize(501, 80) << 450 << 100 << QPoint(50, 120);
    }
    void confirmationSitsNextToTheFoundText()
    {
        QFETCH(QRect, editor);
        QFETCH(QSize, dialog);
        QFETCH(int, x);
        QFETCH(int, y1);
        QFETCH(QPoint, expected);
        // The found line is taken to be 16 high, which gives the bottom edge used in the rows
        // above.
        QCOMPARE(TextSearch::ConfirmPosition(editor, dialog, x, y1, y1 + 16), expected);
    }

    void screenshot()
    {
        // The variable holds the path of the image to write. Without it the test is skipped, so
        // ordinary runs leave no file behind.
        const QString target = qEnvironmentVariable("DECLARATII_SCREENSHOT");
        if (target.isEmpty())
            QSKIP("DECLARATII_SCREENSHOT not set");
        auto w = open();
        w->resize(1000, 640);
        run(*w, QStringLiteral(
            "-- conturi cu rulaj\n"
            "select g as \"Nr\", 'Cont ' || (400 + g % 7) as \"Cont\", (g * 1234.5)::numeric(18,2) as \"Suma\",\n"
            "       date '2024-01-01' + g as \"Data\", g % 3 = 0 as \"Inchis\"\n"
            "from generate_series(1, 40) g;"));
        // Spins the event loop briefly so that pending layout and paint events are handled before
        // the window is grabbed.
        QTest::qWait(100);
        QVERIFY(w->grab().save(target));
    }
};

QTEST_MAIN(tst_SQLRun)
#include "tst_SQLRun.moc"
