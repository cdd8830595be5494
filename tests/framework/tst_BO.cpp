/*
 * Checks how business objects save, cancel, move between list and document, filter and are created
 * by name, against a real PostgreSQL test database. Two small objects supply the SQL and the
 * hooks: one holds documents with lines and logs its events in order, the other is a single list.
 * Tests mostly build an unsaved document in memory with newDocument, act on it, then query the
 * server over the same connection to see what was written. The Doc and DocLinie tables are rebuilt
 * before each test, while rows added to other tables stay for the tests that follow.
 */
#include "Abort.h"
#include "BOMaster.h"
#include "BOMasterDetail.h"
#include "Connection.h"
#include "DbError.h"
#include "QirException.h"
#include "Query.h"
#include "ScriptedMessages.h"
#include "TestDatabase.h"

#include <QtTest>
#include <memory>

// Documents with lines: the smallest master-detail object, recording the events it sees.
class TFBODocTest : public TFBOMasterDetail
{
    Q_OBJECT
public:
    // Tests compare the whole list, so both the order and the absence of an entry count.
    QStringList events;
    // Lies above the stored keys 1 and 2, so the first new document of an object gets 100 and the
    // tests look for that key.
    int nextId = 100;

    explicit TFBODocTest(Connection *con) : TFBOMasterDetail(con)
    {
        qMaster.setSql(QStringLiteral("select * from Doc order by IdDoc"));
        // IdDoc is filled from the current master row. MinNr has no master field of that name, so
        // it keeps the value set by hand.
        qDetail.setSql(QStringLiteral("select * from DocLinie where IdDoc = :IdDoc and Nr >= :MinNr order by Nr"));
        uMaster.InsertSQL = {"insert into Doc (IdDoc, Nume) values (:IdDoc, :Nume)"};
        uMaster.ModifySQL = {"update Doc set Nume = :Nume where IdDoc = :OLD_IdDoc"};
        uMaster.DeleteSQL = {"delete from Doc where IdDoc = :OLD_IdDoc"};
        uDetail.InsertSQL = {"insert into DocLinie (IdDoc, Nr, Suma) values (:IdDoc, :Nr, :Suma)"};
        uDetail.ModifySQL = {"update DocLinie set Suma = :Suma where IdDoc = :OLD_IdDoc and Nr = :OLD_Nr"};
        uDetail.DeleteSQL = {"delete from DocLinie where IdDoc = :OLD_IdDoc and Nr = :OLD_Nr"};
        // The key is handed out before the increment: 100 for the first document of this object,
        // 101 for the next.
        BOManager.M_OnPutMasterId = [this] { Master.FieldByName(QStringLiteral("IdDoc"))->SetValue(nextId++); };
        // The line copies IdDoc from the master row, so a document needs its key before its first
        // line is added. Nr is the line count at that moment, which gives lines appended in turn
        // different numbers under the same IdDoc, as the primary key demands.
        BOManager.MD_OnPutDetailId = [this] {
            Detail.FieldByName(QStringLiteral("IdDoc"))->SetValue(Master.FieldByName(QStringLiteral("IdDoc"))->Value());
            Detail.FieldByName(QStringLiteral("Nr"))->SetValue(Detail.RecordCount());
        };
        // The base handler is wrapped, not replaced: it is copied first and called after the event
        // is logged. Without the copy the lambda would have to call BOManager.BeforeUpdates by
        // name, which is itself, and never end. The three hooks below are simply overwritten.
        const auto base = BOManager.BeforeUpdates;
        BOManager.BeforeUpdates = [this, base] { events << "BeforeUpdates"; base(); };
        BOManager.BeforeUpdatesTran = [this] { events << "BeforeUpdatesTran"; };
        BOManager.AfterUpdatesTran = [this] { events << "AfterUpdatesTran"; };
        BOManager.AfterUpdates = [this] { events << "AfterUpdates"; };
    }
    // Runs the base set-up, then gives MinNr a value and opens the list, so a created object
    // already stands on document 1. The value 0 lets through both stored lines, numbered 1 and 2.
    void DataModuleCreate() override
    {
        TFBOMasterDetail::DataModuleCreate();
        Detail.SetParamValue(QStringLiteral("MinNr"), 0);
        // Must come before Open, because the flag decides whether the list opens with rows or
        // empty. linesFollowTheCurrentDocument sets it to true to get an object with no current
        // document.
        Filter.SetNoRecords(false);
        Master.Open();
    }
    // Called with each line as the current one, both by RecalculateDetails and during a save,
    // where the log shows it between BeforeUpdates and BeforeUpdatesTran.
    void RecalculateLine() override
    {
        events << QStringLiteral("line %1").arg(Detail.RecNo());
        // Removes a line in the middle of the walk over the lines. With four lines the old fourth
        // becomes number 3; if the walk called this again on that position, it would be deleted
        // too and two lines would remain instead of the expected three.
        if (deleteLineWhileRecalculating && Detail.RecNo() == 3)
            Detail.Delete();
    }
    // Off by default, since a save recalculates as well and would otherwise lose its third line.
    bool deleteLineWhileRecalculating = false;
};

// A dictionary edited as one list.
class TFBODictTest : public TFBOMaster
{
    Q_OBJECT
public:
    // Sets up the list but doesn't open it. The list stays closed after creation, which the test
    // needs to see how AddMaster treats a closed one.
    explicit TFBODictTest(Connection *con) : TFBOMaster(con)
    {
        qMaster.setSql(QStringLiteral("select * from _ElemDictionar order by IdElemDic"));
        // Inserting is the only change with a statement here. The test does open an edit on a
        // stored row, but never saves it.
        uMaster.InsertSQL = {"insert into _ElemDictionar (IdElemDic, Nume, IdDic) values (:IdElemDic, :Nume, :IdDic)"};
        // Conditions refer to this entry by its position, so AddCondition(0, ...) in the test
        // means Nume.
        Filter.FilterFields = {{QStringLiteral("Nume"), QStringLiteral("Nume"), FieldType::Text}};
        // The fixed key allows one new row for this object. It stays clear of 901 and 902, and
        // IdDic 77 marks the rows that the test deletes when it starts.
        BOManager.M_OnPutMasterId = [this] {
            Master.FieldByName(QStringLiteral("IdElemDic"))->SetValue(900);
            Master.FieldByName(QStringLiteral("IdDic"))->SetValue(77);
        };
        // Raising an error refuses the post. The row stays in insert state, so the name can be
        // filled in and the save tried again.
        BOManager.M_OnCheckMaster = [this] {
            if (Master.FieldByName(QStringLiteral("Nume"))->IsNull())
                RaiseError(QStringLiteral("Completati numele"));
        };
    }
};

// Faults planted in the middle of a save.
enum Fault { CheckOnSecondLine, KilledBackend, RaisedAfterUpdatesTran, SwallowedInsideTransaction, RefusedAtCommit,
             // This one plants the same table constraint as CheckOnSecondLine; the difference is
             // an OnUpdateError handler that returns without raising the error again.
             ErrorHandlerLetsGo };

// One database and one connection serve all the tests, opened in initTestCase and closed in
// cleanupTestCase. A test that breaks the connection has to open it again, because the next one
// starts on it.
class tst_BO : public QObject
{
    Q_OBJECT
    std::unique_ptr<TestDatabase> m_db;
    // Declared after m_db and therefore destroyed before it, the same order that cleanupTestCase
    // follows by hand.
    Connection m_con;

    // Reads the first column of the first row as an integer, which also serves for a sum or a key.
    // It runs on the connection under test: after a failed save PostgreSQL would refuse the query
    // if the aborted transaction were still open. It would also see rows not yet committed, so
    // transactionLevel() has to be checked separately.
    int count(const QString &sql)
    {
        Query q(m_con, sql);
        q.open();
        return q.value(0).toInt();
    }

    // Builds an unsaved document named Factura with key 100 and the given number of lines. The
    // last line is not posted, so the caller receives it still open and ApplyUpdates, or a move to
    // another line, has to post it. With 0 lines the master row alone is pending.
    std::unique_ptr<TFBODocTest> newDocument(int lines)
    {
        auto bo = TFBO::Create<TFBODocTest>(&m_con);
        // Set before anything is added, since the rank takes part in the rights: with 0,
        // CanInsertDetail refuses even on a new document.
        bo->FRang = 1;
        bo->AddMaster();
        bo->Master.FieldByName(QStringLiteral("Nume"))->SetValue(QStringLiteral("Factura"));
        for (int i = 0; i < lines; ++i) {
            bo->Detail.Append();
            // Gives 10, 20, 30 and so on: positive, as the table's check demands, and 60 in total
            // for three lines.
            bo->Detail.FieldByName(QStringLiteral("Suma"))->SetValue(10 * (i + 1));
        }
        return bo;
    }

private slots:
    void initTestCase()
    {
        m_db = std::make_unique<TestDatabase>();
        m_con.open(m_db->connectionString());
    }
    void init()
    {
        // Runs before every test and before every data row, so each starts from the same rows.
        // DocLinie is dropped first because it refers to Doc, and dropping it also removes a
        // constraint or trigger planted on it. Document 1 is unconfirmed and has two lines;
        // document 2 is confirmed and has none.
        m_db->ownerExecute(QStringLiteral(
            "drop table if exists DocLinie; drop table if exists Doc;"
            "create table Doc (IdDoc integer primary key, Nume varchar(40) not null, IsConfirmat integer);"
            "create table DocLinie (IdDoc integer references Doc, Nr integer, Suma numeric(15,2) check (Suma > 0),"
            " primary key (IdDoc, Nr));"
            "insert into Doc values (1, 'Salvat', 0), (2, 'Al doilea', 1);"
            "insert into DocLinie values (1, 1, 5), (1, 2, 6)"));
    }
    void cleanupTestCase()
    {
        // The connection goes first, so this session no longer uses the database when its object
        // is destroyed.
        m_con.close();
        m_db.reset();
    }

    void savesDocumentAndLinesInOneTransaction()
    {
        auto bo = newDocument(2);
        QVERIFY(bo->HasChanges());
        bo->ApplyUpdates();
        // Pins the full order of a save. The lines are recalculated after BeforeUpdates and before
        // the first transaction hook, and AfterUpdates comes last. Both lines appear although the
        // second was never posted by the test.
        QCOMPARE(bo->events, (QStringList{"BeforeUpdates", "line 1", "line 2", "BeforeUpdatesTran",
                                          "AfterUpdatesTran", "AfterUpdates"}));
        QCOMPARE(count(QStringLiteral("select count(*) from DocLinie where IdDoc = 100")), 2);
        QCOMPARE(bo->Master.ChangeCount(), 0);
        QCOMPARE(bo->Detail.ChangeCount(), 0);
        QVERIFY(!bo->HasChanges());
        QVERIFY(!bo->FApplying);
        QCOMPARE(m_con.transactionLevel(), 0);
    }

    void aFailingStatementRollsEverythingBackAndKeepsTheChangeLogs()
    {
        auto bo = newDocument(3);
        bo->Detail.SetRecNo(2);
        bo->Detail.Edit();
        bo->Detail.FieldByName(QStringLiteral("Suma"))->SetValue(-1); // refused by the server
        bo->Detail.Post();
        QVERIFY_THROWS_EXCEPTION(DbError, bo->ApplyUpdates());
        // the master row and the first line were written, then undone
        QCOMPARE(count(QStringLiteral("select count(*) from Doc where IdDoc = 100")), 0);
        QCOMPARE(count(QStringLiteral("select count(*) from DocLinie where IdDoc = 100")), 0);
        QCOMPARE(bo->Master.ChangeCount(), 1);
        QCOMPARE(bo->Detail.ChangeCount(), 3);
        QVERIFY(!bo->FApplying);
        QCOMPARE(m_con.transactionLevel(), 0);
        QVERIFY(!bo->events.contains(QStringLiteral("AfterUpdates")));

        // corrected, it saves
        bo->Detail.SetRecNo(2);
        bo->Detail.Edit();
        bo->Detail.FieldByName(QStringLiteral("Suma"))->SetValue(20);
        // The corrected line is still in edit state here; ApplyUpdates posts it before it sends
        // the changes.
        bo->ApplyUpdates();
        QCOMPARE(count(QStringLiteral("select count(*) from DocLinie where IdDoc = 100")), 3);
    }

    // Faults in the middle of a three-line save: all rows or none, every change log kept, and the
    // same changes save once after the fault is gone.
    void aSaveIsAllOrNothing_data()
    {
        QTest::addColumn<int>("fault");
        QTest::newRow("check fails on the second line") << int(CheckOnSecondLine);
        QTest::newRow("backend killed half way") << int(KilledBackend);
        QTest::newRow("after-updates step fails inside the transaction") << int(RaisedAfterUpdatesTran);
        QTest::newRow("error swallowed inside: commit answers rollback") << int(SwallowedInsideTransaction);
        QTest::newRow("refused by the server at commit") << int(RefusedAtCommit);
        QTest::newRow("update-error handler lets the error go") << int(ErrorHandlerLetsGo);
    }

    void aSaveIsAllOrNothing()
    {
        QFETCH(int, fault);
        const QString db = m_db->name();
        if (fault == CheckOnSecondLine || fault == ErrorHandlerLetsGo)
            TestDatabase::adminExecute(db, QStringLiteral("alter table DocLinie add constraint Plantat check (Nr <> 2) not valid"));
        // A deferred constraint trigger waits until commit, so all the inserts succeed and the
        // commit itself is what fails. The function is not tied to the table that init drops,
        // hence "create or replace".
        if (fault == RefusedAtCommit)
            TestDatabase::adminExecute(db, QStringLiteral(
                "create or replace function Plantat() returns trigger language plpgsql as "
                "$$ begin raise exception 'refuzat la commit'; end $$;"
                "create constraint trigger Plantat after insert on DocLinie deferrable initially deferred "
                "for each row execute function Plantat()"));

        auto bo = newDocument(3);
        // The lambdas below capture this by reference, so setting it to false disarms them for the
        // retry without taking them off the object.
        bool faulty = true;
        int swallowed = 0;
        if (fault == ErrorHandlerLetsGo)
            bo->pDetail.OnUpdateError = [&](TDataSetProvider &, TUpdateRecord &, TUpdateKind, std::exception_ptr) { ++swallowed; };
        // A second session does the killing, so m_con finds its backend gone in the middle of its
        // own transaction.
        Connection killer;
        int statements = 0;
        if (fault == KilledBackend) {
            killer.open(m_db->connectionString());
            bo->uDetail.OnExecuteCondition = [&](TProviderUpdateSQL &, TUpdateKind, int, bool &) {
                if (!faulty || ++statements != 2)
                    return;
                // The second argument makes PostgreSQL wait up to 5000 milliseconds for the
                // process to end. Without the wait the next statement on m_con could still reach a
                // living backend.
                Query kill(killer, QStringLiteral("select pg_terminate_backend(:Pid, 5000)"));
                kill.setParamValue(QStringLiteral("Pid"), m_con.serverProcessId());
                kill.open();
            };
        }
        // Replaces the logging hook on this object. It runs after the rows are written but before
        // the commit, so an error raised here must still undo them.
        bo->BOManager.AfterUpdatesTran = [&] {
            if (faulty && fault == RaisedAfterUpdatesTran)
                RaiseError(QStringLiteral("Eroare: numerotarea a esuat"));
            // Catching the error in C++ does not mend the transaction: PostgreSQL has marked it as
            // aborted and answers the commit with a rollback instead of an error. The save has to
            // notice that and fail, or it would clear the change logs with nothing written.
            if (faulty && fault == SwallowedInsideTransaction) {
                try {
                    m_con.execute(QStringLiteral("select 1 / 0"));
                } catch (const DbError &) {
                }
            }
        };

        // The faults surface as different types, DbError from the server and EQirException from
        // RaiseError, so their common base is expected.
        QVERIFY_THROWS_EXCEPTION(std::exception, bo->ApplyUpdates());
        if (fault == KilledBackend) {
            QCOMPARE(statements, 2);
            // A lost backend has to leave the connection closed, not apparently open, so that it
            // can be opened again on the same object.
            QVERIFY(!m_con.isOpen());
            m_con.open(); // the user's reconnect
        }
        QCOMPARE(count(QStringLiteral("select count(*) from Doc where IdDoc = 100")), 0);
        QCOMPARE(count(QStringLiteral("select count(*) from DocLinie where IdDoc = 100")), 0);
        QCOMPARE(bo->Master.ChangeCount(), 1);
        QCOMPARE(bo->Detail.ChangeCount(), 3);
        QVERIFY(!bo->FApplying);
        QCOMPARE(m_con.transactionLevel(), 0);
        QCOMPARE(swallowed, fault == ErrorHandlerLetsGo ? 1 : 0);

        faulty = false;
        // Removes the faults that live in the database. "if exists" lets the same statements serve
        // the cases that planted nothing there.
        TestDatabase::adminExecute(db, QStringLiteral("drop trigger if exists Plantat on DocLinie;"
                                                      "alter table DocLinie drop constraint if exists Plantat"));
        // The retry uses the kept change logs and the key already given, 100. One document, three
        // lines and a sum of 10 + 20 + 30 = 60 show that nothing was lost or written twice.
        bo->ApplyUpdates();
        QCOMPARE(count(QStringLiteral("select count(*) from Doc where IdDoc = 100")), 1);
        QCOMPARE(count(QStringLiteral("select count(*) from DocLinie where IdDoc = 100")), 3);
        QCOMPARE(count(QStringLiteral("select sum(Suma) from DocLinie where IdDoc = 100")), 60);
        QCOMPARE(bo->Master.ChangeCount(), 0);
        QCOMPARE(bo->Detail.ChangeCount(), 0);
    }

    void nothingToSaveOpensNoTransactionAndFiresNothing()
    {
        auto bo = TFBO::Create<TFBODocTest>(&m_con);
        // a helper dataset (Tag -1) with changes is not part of the document
        bo->Opt.Edit();
        bo->Opt.FieldByName(QStringLiteral("Optiune01"))->SetValue(1);
        bo->Opt.Post();
        QVERIFY(!bo->HasChanges());
        // BeforeUpdates is logged before its base handler runs, so an empty list means the save
        // ended before reaching even the first hook.
        bo->ApplyUpdates();
        QCOMPARE(bo->events, QStringList{});
        // an open edit alone is a change
        bo->Master.Edit();
        QVERIFY(bo->HasChanges());
        bo->Master.Cancel();
        QVERIFY(!bo->HasChanges());
    }

    // Entering the document and going back to the list sets FNoUpdateEvents. A save then still
    // writes the changed row, but calls none of the logging hooks and recalculates no lines.
    void aSaveFromTheListFiresNoUpdateEvents()
    {
        auto bo = TFBO::Create<TFBODocTest>(&m_con);
        bo->GoToDetail();
        bo->GoToMaster();
        QVERIFY(bo->FNoUpdateEvents);
        bo->Master.Edit();
        bo->Master.FieldByName(QStringLiteral("Nume"))->SetValue(QStringLiteral("Schimbat"));
        bo->ApplyUpdates();
        QCOMPARE(bo->events, QStringList{});
        QCOMPARE(count(QStringLiteral("select count(*) from Doc where Nume = 'Schimbat'")), 1);
    }

    void cancelAsksFirst()
    {
        auto bo = newDocument(1);
        {
            // The braces end this script before the next one is created, so each part of the test
            // has its own answers and its own list of messages.
            ScriptedMessages answers({MrResult::No});
            QVERIFY_THROWS_EXCEPTION(EAbort, bo->CancelUpdates());
            QCOMPARE(answers.messages(), QStringList{"Doriti sa anulati modificarile?"});
        }
        QVERIFY(bo->HasChanges());
        // The flag must be taken down even when the cancel leaves through an exception.
        QVERIFY(!bo->FCancelling);
        ScriptedMessages answers({MrResult::Yes});
        bo->CancelUpdates();
        QVERIFY(!bo->HasChanges());
        // The new document is gone and the two stored ones remain.
        QCOMPARE(bo->Master.RecordCount(), 2);
    }

    void leavingADocumentWithChangesAsks()
    {
        auto bo = newDocument(1);
        {
            ScriptedMessages answers({MrResult::Cancel});
            QVERIFY_THROWS_EXCEPTION(EAbort, bo->GoToMaster());
            QVERIFY(bo->FInDetail);
        }
        // No means leaving without saving: the changes are dropped and the move to the list goes
        // on. Cancel, above, stopped the move and kept them.
        ScriptedMessages answers({MrResult::No});
        bo->GoToMaster();
        QCOMPARE(answers.messages(), QStringList{"Doriti sa salvati modificarile?"}); // no second question
        QVERIFY(!bo->FInDetail);
        QVERIFY(!bo->HasChanges());
    }

    void rereadAndFilterAreRefusedWithPendingChanges()
    {
        // A master row without lines is already a pending change, enough for both calls to refuse.
        auto bo = newDocument(0);
        for (auto run : {&TFBO::RefreshData, &TFBO::FilterData}) {
            try {
                (bo.get()->*run)();
                QFAIL("refused nothing");
            } catch (const EQirException &e) {
                QCOMPARE(e.message(), QStringLiteral("Nu puteti recitii datele deoarece aveti modificari facute.\n\r"
                                                     " Inainte de a reciti salvati sau anulati modificarile!"));
            }
            QVERIFY(!bo->FRefreshing);
        }
    }

    void linesFollowTheCurrentDocument()
    {
        auto bo = TFBO::Create<TFBODocTest>(&m_con);
        QCOMPARE(bo->Master.RecordCount(), 2);
        bo->Detail.SetParamValue(QStringLiteral("MinNr"), 2);
        bo->GoToDetail();
        QCOMPARE(bo->Detail.RecordCount(), 1); // MinNr has no master field: kept
        // Inside a document the master cannot move to another row, since the lines on screen
        // belong to the current one. GoToMaster has to come first, as it does further down.
        QVERIFY_THROWS_EXCEPTION(EAbort, bo->Master.Next());
        QCOMPARE(bo->Master.RecNo(), 1);
        QVERIFY(!bo->CanInsertDetail()); // a saved document
        QVERIFY(bo->CanViewDetail());
        QVERIFY(bo->IsDocumentEditable());
        bo->GoToMaster();
        bo->Master.Next();
        QVERIFY(!bo->IsDocumentEditable()); // IsConfirmat = 1

        // a null master value clears the parameter: no lines
        bo->Master.Edit();
        bo->Master.FieldByName(QStringLiteral("IdDoc"))->Clear();
        bo->SyncMasterDetail();
        QCOMPARE(bo->Detail.RecordCount(), 0);
        bo->Master.Cancel();

        auto empty = TFBO::Create<TFBODocTest>(&m_con);
        // Creation has already opened the list, so it is closed and opened again for the flag to
        // take effect. With no current document there is nothing to enter, and FInDetail must stay
        // false after the abort.
        empty->Master.Close();
        empty->Filter.SetNoRecords(true);
        empty->Master.Open();
        QVERIFY_THROWS_EXCEPTION(EAbort, empty->GoToDetail());
        QVERIFY(!empty->FInDetail);
    }

    void linesOfANewDocumentOnly()
    {
        auto bo = newDocument(1);
        QVERIFY(bo->CanInsertDetail());
        QVERIFY(bo->CanDeleteDetail());
        bo->FRang = 0;
        QVERIFY(!bo->CanInsertDetail());
        bo->FRang = 1;
        // Saving ends the document's time as a new one: its lines can no longer be added or
        // changed, though the rank is still 1.
        bo->ApplyUpdates();
        QVERIFY(!bo->CanInsertDetail());
        QVERIFY(!bo->CanModifyDetail());
        // The hook's answer replaces the built-in rule, so a saved document accepts lines again.
        bo->BOManager.MD_OnCanInsertDetail = [] { return true; };
        QVERIFY(bo->CanInsertDetail());
    }

    void recalculationKeepsTheLine()
    {
        auto bo = newDocument(4);
        bo->Detail.SetRecNo(2);
        bo->RecalculateDetails();
        QCOMPARE(bo->Detail.RecNo(), 2);
        bo->Detail.SetRecNo(4);
        bo->deleteLineWhileRecalculating = true;
        bo->RecalculateDetails();
        QCOMPARE(bo->Detail.RecordCount(), 3);
        QCOMPARE(bo->Detail.RecNo(), 3); // the remembered line is gone: the last one
        QVERIFY(!bo->FRecalculating);
    }

    void aProviderWithoutResolverFails()
    {
        auto bo = TFBO::Create<TFBODocTest>(&m_con);
        // With uMaster detached and the hook cleared, the master row has nothing that could write
        // it. The save must fail with a message and keep the change, not end quietly as if the row
        // had been stored.
        bo->uMaster.SetProvider(nullptr);
        bo->pMaster.BeforeUpdateRecord = nullptr;
        // wired again as a plain provider of the object
        bo->DataModuleCreate();
        bo->Master.Edit();
        bo->Master.FieldByName(QStringLiteral("Nume"))->SetValue(QStringLiteral("X"));
        try {
            bo->ApplyUpdates();
            QFAIL("saved without statements");
        } catch (const EQirException &e) {
            QCOMPARE(e.message(), QStringLiteral("Eroare nu exista provider!"));
        }
        QCOMPARE(bo->Master.ChangeCount(), 1);
    }

    void attachmentsAreWrittenAtOnceWhenDeleted()
    {
        // _Atasamente is not rebuilt by init, so the two attachment tests keep apart by
        // IdDocument: 100 here, 200 in the next one.
        m_con.execute(QStringLiteral("insert into _Atasamente (Link, IdTipDocument, IdSpatiu, IdDocument) "
                                     "values ('a.pdf', 1, 1, 100), ('b.pdf', 1, 1, 100)"));
        auto bo = TFBO::Create<TFBODocTest>(&m_con);
        bo->Atasamente.SetParamValue(QStringLiteral("IdTipDocument"), 1);
        bo->Atasamente.SetParamValue(QStringLiteral("IdSpatiu"), 1);
        bo->Atasamente.SetParamValue(QStringLiteral("IdDocument"), 100);
        bo->Atasamente.Open();
        QCOMPARE(bo->Atasamente.RecordCount(), 2);
        QVERIFY(!bo->Atasamente.FieldByName(QStringLiteral("IdAtasament"))->Visible());
        // No ApplyUpdates follows: the delete itself writes to the server, and attachments do not
        // count as changes of the document.
        bo->Atasamente.Delete();
        QCOMPARE(count(QStringLiteral("select count(*) from _Atasamente where IdDocument = 100")), 1);
        QVERIFY(!bo->HasChanges());
    }

    // The pending attachment changes go to the server together when one is removed: all or none;
    // a new row learns its key, so removing it later deletes it on the server too.
    void attachmentsAreWrittenAllOrNoneWithTheirKeys()
    {
        m_con.execute(QStringLiteral("insert into _Atasamente (Link, IdTipDocument, IdSpatiu, IdDocument) "
                                     "values ('a.pdf', 1, 1, 200), ('b.pdf', 1, 1, 200)"));
        TestDatabase::adminExecute(m_db->name(), QStringLiteral("alter table _Atasamente add constraint Plantat "
                                                                "check (Link not like 'rau%')"));
        auto bo = TFBO::Create<TFBODocTest>(&m_con);
        TQirClientDataSet &at = bo->Atasamente;
        for (const char *p : {"IdTipDocument", "IdSpatiu"})
            at.SetParamValue(QString::fromLatin1(p), 1);
        at.SetParamValue(QStringLiteral("IdDocument"), 200);
        at.Open();
        // The first link is accepted and the second breaks the constraint by starting with "rau".
        // Its quotes, markup signs and special letter must also come through unchanged for Locate
        // to find it later.
        for (const QString &link : {QStringLiteral("c.pdf"), QStringLiteral("rau & <ș> 'x'.pdf")}) {
            at.Append();
            at.FieldByName(QStringLiteral("Link"))->SetValue(link);
            for (const char *f : {"IdTipDocument", "IdSpatiu"})
                at.FieldByName(QString::fromLatin1(f))->SetValue(1);
            at.FieldByName(QStringLiteral("IdDocument"))->SetValue(200);
            at.Post();
        }
        const QString links = QStringLiteral("select string_agg(Link, ',' order by Link) from _Atasamente where IdDocument = 200");
        auto serverLinks = [&] {
            Query q(m_con, links);
            q.open();
            return q.value(0).toString();
        };
        QVERIFY(at.Locate(QStringLiteral("Link"), {QStringLiteral("a.pdf")}));
        // Three changes go out together: the delete of a.pdf and the inserts of two links. The
        // refused one undoes the others, so the server still has a.pdf and b.pdf and all three
        // stay pending.
        QVERIFY_THROWS_EXCEPTION(DbError, at.Delete()); // the second new row is refused
        QCOMPARE(serverLinks(), QStringLiteral("a.pdf,b.pdf"));
        QCOMPARE(at.ChangeCount(), 3);

        QVERIFY(at.Locate(QStringLiteral("Link"), {QStringLiteral("rau & <ș> 'x'.pdf")}));
        at.Edit();
        at.FieldByName(QStringLiteral("Link"))->SetValue(QStringLiteral("d.pdf"));
        at.Post();
        // Only the bad link was corrected, yet the earlier delete of a.pdf goes out as well, which
        // leaves b, c and d on the server.
        QCOMPARE(at.ApplyUpdates(-1), 0);
        QCOMPARE(serverLinks(), QStringLiteral("b.pdf,c.pdf,d.pdf"));
        QCOMPARE(at.ChangeCount(), 0);
        QVERIFY(at.Locate(QStringLiteral("Link"), {QStringLiteral("c.pdf")}));
        // The key was given by the server during the save and has to be copied back into the row.
        // Without it the delete below would have no key to find c.pdf by.
        QCOMPARE(at.FieldByName(QStringLiteral("IdAtasament"))->AsInteger(),
                 count(QStringLiteral("select IdAtasament from _Atasamente where Link = 'c.pdf'")));
        at.Delete();
        QCOMPARE(serverLinks(), QStringLiteral("b.pdf,d.pdf"));
        TestDatabase::adminExecute(m_db->name(), QStringLiteral("alter table _Atasamente drop constraint Plantat"));
    }

    void theLocationFollowsL()
    {
        // "on conflict" makes the statement work whether the parameter is already stored or not.
        m_con.execute(QStringLiteral("insert into _ConfigurationParams (Cod, VAL) values ('LOCATIE-InsideDoc', '1') "
                                     "on conflict (Cod) do update set VAL = '1';"
                                     "insert into _PunctLucruPropriu (IdSpatiu, Nume) values (3, 'Depozit Iasi')"));
        auto bo = TFBO::Create<TFBODocTest>(&m_con);
        bo->Locatii.Open();
        bo->L.Open();
        bo->L.Edit();
        // L is not posted. Both GetIdLocatie and the name must follow the value being edited: 3
        // leads to the place stored under IdSpatiu 3.
        bo->L.FieldByName(QStringLiteral("IdLocatie"))->SetValue(3);
        QCOMPARE(bo->GetIdLocatie(), 3);
        QCOMPARE(bo->L.FieldByName(QStringLiteral("Locatie"))->AsString(), QStringLiteral("Depozit Iasi"));
        // L itself is in edit state here, and that doesn't count as a pending change; only the new
        // document below does.
        bo->CheckLocatieChange(); // nothing pending
        bo->AddMaster();
        try {
            bo->CheckLocatieChange();
            QFAIL("the location changed under a pending document");
        } catch (const EQirException &e) {
            QCOMPARE(e.message(), QStringLiteral("Nu puteti modifica locatia deoarece aveti modificari pe document"));
        }
    }

    void aMasterListAddsFiltersAndRereads()
    {
        // Clears rows left under this IdDic, since init doesn't rebuild the table. After the save
        // the count is 901, 902 and the new 900, which makes 3.
        m_con.execute(QStringLiteral("delete from _ElemDictionar where IdDic = 77;"
                                     "insert into _ElemDictionar (IdElemDic, Nume, IdDic) values "
                                     "(901, 'Alfa', 77), (902, 'Beta', 77)"));
        auto bo = TFBO::Create<TFBODictTest>(&m_con);
        bo->FRang = 1;
        QVERIFY(!bo->Master.Active());
        bo->AddMaster(); // a closed list opens empty: nothing read
        QCOMPARE(bo->Master.RecordCount(), 1);
        QCOMPARE(bo->GetFilterText(), QStringLiteral("Fara inregistrari"));
        QVERIFY_THROWS_EXCEPTION(EQirException, bo->Master.Post()); // refused by M_OnCheckMaster
        QCOMPARE(bo->Master.State(), TDataSetState::Insert);
        bo->Master.FieldByName(QStringLiteral("Nume"))->SetValue(QStringLiteral("Nou"));
        bo->ApplyUpdates();
        QCOMPARE(count(QStringLiteral("select count(*) from _ElemDictionar where IdDic = 77")), 3);

        int dialogs = 0;
        // The handler belongs to the class, not to one filter, and it captures a local variable by
        // reference. The old one is kept here and put back before the test ends, so that no later
        // filter calls into a variable that is gone.
        const auto old = TFilterClientDataset::SetDialogHandler([&](TFilterClientDataset &f) {
            ++dialogs;
            f.ClearConditions();
            f.AddCondition(0, QStringLiteral(" like "), QStringLiteral("b"));
            return true;
        });
        bo->Filter.Active = true;
        bo->FilterData();
        QCOMPARE(dialogs, 1);
        QCOMPARE(bo->Master.RecordCount(), 1);
        QCOMPARE(bo->GetFilterText(), QStringLiteral("Nume starts with b"));
        // Changes the row behind the object's back. The new name still starts with b, so the
        // reread must find one row, now with the new text.
        m_con.execute(QStringLiteral("update _ElemDictionar set Nume = 'Beta 2' where IdElemDic = 902"));
        bo->RefreshData(); // the same filtered rows, read again
        QCOMPARE(bo->Master.RecordCount(), 1);
        QCOMPARE(bo->Master.FieldByName(QStringLiteral("Nume"))->AsString(), QStringLiteral("Beta 2"));
        bo->FilterData(); // the filter was switched off by the reread: no dialog
        QCOMPARE(dialogs, 1);
        TFilterClientDataset::SetDialogHandler(old);
        bo->Master.Edit();
        QVERIFY_THROWS_EXCEPTION(EQirException, bo->FilterData()); // an open edit is a change
    }

    // A Suma column with no format, or with the standard one of two or four decimals, takes the
    // number asked for; a format of another shape is kept. Two names are exceptions: CantDoc is
    // left alone and Curs gets four decimals even when two are asked.
    void numberFormats_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("after");
        QTest::newRow("own format kept") << "Suma" << "#,##0.000" << 2 << "#,##0.000";
        QTest::newRow("four to two") << "Suma" << "###,###,###,##0.0000" << 2 << "###,###,###,##0.00";
        QTest::newRow("two to four") << "Suma" << "###,###,###,##0.00" << 4 << "###,###,###,##0.0000";
        QTest::newRow("no format") << "Suma" << "" << 2 << "###,###,###,##0.00";
        QTest::newRow("quantity untouched") << "CantDoc" << "" << 4 << "";
        QTest::newRow("rate always four") << "Curs" << "###,###,###,##0.00" << 2 << "###,###,###,##0.0000";
    }

    void numberFormats()
    {
        QFETCH(QString, field);
        QFETCH(QString, before);
        QFETCH(int, decimals);
        QFETCH(QString, after);
        auto bo = TFBO::Create<TFBODocTest>(&m_con);
        // The dataset receives the object as its owner, the one link through which
        // SetNumberFormats, which is given only a number, can reach it.
        TClientDataSet ds(bo.get());
        ds.AddField(field, FieldType::Decimal)->SetDisplayFormat(before);
        ds.CreateDataSet();
        bo->SetNumberFormats(decimals);
        QCOMPARE(ds.FieldByName(field)->DisplayFormat(), after);
    }

    void classesAreFoundByName()
    {
        // Static, so the class stays registered after this function returns.
        static TBORegistration<TFBODocTest> registration(QStringLiteral("TFBODocTest"));
        auto bo = CreateBO(QStringLiteral("TFBODocTest"), &m_con);
        QVERIFY(bo->Opt.Active());   // created and initialised
        QCOMPARE(bo->ClassName(), QStringLiteral("TFBODocTest"));
        try {
            // An unknown name raises an error that contains the name; the caller does not get a
            // null pointer to check.
            CreateBO(QStringLiteral("TFBONimic"), &m_con);
            QFAIL("an unknown class was created");
        } catch (const EQirException &e) {
            QCOMPARE(e.message(), QStringLiteral("Nu exista Business Objectul TFBONimic!"));
        }
    }
};

// No window is needed, as the questions are answered by ScriptedMessages. The .moc include that
// follows is required because classes with Q_OBJECT are defined in a .cpp.
QTEST_GUILESS_MAIN(tst_BO)
#include "tst_BO.moc"
