// The e-invoice business object against the demo data and the simulator: line computation,
// read-only sent invoices, send and status through the exchange program, a batch with an
// invoice the validator refuses, the received list, downloads and PDFs, file names.
#include "Abort.h"
#include "BOeInvoice.h"
#include "BatchProgress.h"
#include "Connection.h"
#include "EFactAuthorization.h"
#include "EFactFiles.h"
#include "EFactFixture.h"
#include "Query.h"
#include "QirException.h"
#include "ScriptedMessages.h"
#include "Session.h"

#include <QDir>
#include <algorithm>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Pads n with zeros to twelve decimal digits: demoId(7) gives
// {EF000001-0000-4000-8000-000000000007}. The braces are part of the stored key, so the result
// fits both a quoted SQL literal and Locate().
QString demoId(int n) { return QStringLiteral("{EF000001-0000-4000-8000-%1}").arg(n, 12, 10, QChar(u'0')); }
constexpr int Yes = MrResult::Yes;
constexpr int No = MrResult::No;
constexpr int OK = MrResult::OK;
} // namespace

// Qt Test runs the slots in the order they are declared, and they share one database, simulator
// and connection, so what one slot saves the next one meets. questionsFollowTheState() needs
// invoice 2 still at "-1", while sendAndStatusThroughEachState() leaves it at "ok"; keep that
// order, or restore the rows a new test changes.
class TestEInvoiceBO : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<Simulator> m_sim;
    // Declared after the database and the simulator, so it is destroyed before both of them.
    Connection m_con;
    QTemporaryDir m_programDir;
    // Paths handed to OpenWithDesktop, in call order. It is shared by the slots, so a test clears
    // it before the action it wants to observe.
    QStringList m_opened;

    // Each test works on a fresh object, so edits left pending in one never reach another. The
    // connection is shared and must already have been opened by initTestCase().
    std::unique_ptr<TFBOeInvoice> newObject()
    {
        auto bo = TFBO::Create<TFBOeInvoice>(&m_con);
        bo->ProgramDir = m_programDir.path();
        bo->EFacturaExe = QStringLiteral(EFACTURA_PROGRAM);
        // recalcLine() and newInvoiceAndLineDefaults() call CancelUpdates() with no scripted
        // answers in place, so no question may come up there.
        bo->FNoCancelConfirm = true;
        return bo;
    }
    // Returns the first column of the first row. No row and an SQL null both make isNull() true,
    // so a null check alone does not prove that the row exists.
    QVariant scalar(const QString &sql, const QString &id = {})
    {
        Query q(m_con, sql);
        // An id is bound only where the SQL names :Id, so the same helper serves plain counts as
        // well.
        if (q.hasParam(QStringLiteral("Id")))
            q.setParamValue(QStringLiteral("Id"), id);
        q.open();
        return q.eof() ? QVariant() : q.value(0);
    }
    // Moves Master to the demo invoice and then brings Detail in line with it, which has to happen
    // before lines are read or appended. A failed QVERIFY here is recorded but returns only from
    // this helper, and the calling test runs on.
    static void go(TFBOeInvoice &bo, int n)
    {
        QVERIFY(bo.Master.Locate(QStringLiteral("IdDocument"), {demoId(n)}));
        bo.SyncMasterDetail();
    }
    // A checker that refuses the files naming the given invoice and passes the others; each run
    // adds a line to efactcheck.runs.
    void installChecker(const QString &refused)
    {
        const QString path = m_programDir.filePath(QStringLiteral("efactcheck"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\necho run >> \"$0.runs\"\nwhile [ $# -ge 3 ]; do\n"
                               "if grep -q '%1' \"$3\"; then printf 'BR-RO-001 eroare\\n' > \"$3.err.txt\"; "
                               "else printf 'ok\\n' > \"$3.err.txt\"; fi\nshift 3\ndone\n").arg(refused).toUtf8());
        f.close();
        // Without the execute bit the script could not be started as a program.
        f.setPermissions(f.permissions() | QFile::ExeOwner);
    }

private slots:
    // The order counts: the demo data is loaded before the simulator is configured on that
    // database, and the connection is open before the session receives it.
    void initTestCase()
    {
        m_db = std::make_unique<TestDatabase>();
        loadEFactDemo(*m_db);
        m_sim = std::make_unique<Simulator>();
        m_sim->configure(*m_db);
        m_con.open(m_db->connectionString());
        Session::instance().setConnection(&m_con);
        Session::instance().idPersoana = 1;
        // The hook is static, so this one assignment serves every object made later. It records
        // the path instead of starting a viewer.
        TFBOeInvoice::OpenWithDesktop = [this](const QString &path) { m_opened << path; };
    }

    // An empty category or quantity means that field is not entered at all. Expected amounts are
    // written with four decimals, and an empty price stands for a null field.
    void recalcLine_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<int>("rate");
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<QString>("field");      // the field entered last
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("net");
        QTest::addColumn<QString>("gross");
        // With no category entered, the rate decides: 0 gives Z, while 10 or 19 gives S. A
        // category that was entered stays as it is.
        QTest::addColumn<QString>("expectedCategory");
        // 10.004 is rounded to 10.00 before it is multiplied: 3 x 10.00 = 30.00, plus 5.70 VAT
        // makes 35.70. Multiplying first would give 30.012, so 30.01. The price field itself keeps
        // 10.0040.
        QTest::newRow("price rounded first") << "" << 19 << "3" << "PretNet" << "10.004" << "10.0040" << "30.0000" << "35.7000" << "S";
        QTest::newRow("zero rate") << "" << 0 << "3" << "PretNet" << "10.004" << "10.0040" << "30.0000" << "30.0000" << "Z";
        // Halves away from zero, as the server's round(): 10.005 gives 10.01, 0.385 gives 0.39.
        QTest::newRow("price half up from even") << "" << 0 << "1" << "PretNet" << "10.005" << "10.0050" << "10.0100" << "10.0100" << "Z";
        QTest::newRow("price half up from odd") << "" << 0 << "1" << "PretNet" << "10.015" << "10.0150" << "10.0200" << "10.0200" << "Z";
        // 0.25 x 1.10 = 0.275, a half that goes up to 0.28.
        QTest::newRow("gross half up") << "" << 10 << "1" << "ValoareNeta" << "0.25" << "0.2500" << "0.2500" << "0.2800" << "S";
        QTest::newRow("gross half up from even") << "" << 10 << "1" << "ValoareNeta" << "0.35" << "0.3500" << "0.3500" << "0.3900" << "S";
        // Worked backwards from the gross: 119 / 1.19 = 100 net, and 100 / 2 = 50 for the price.
        QTest::newRow("net from gross") << "" << 19 << "2" << "ValoareBruta" << "119" << "50.0000" << "100.0000" << "119.0000" << "S";
        QTest::newRow("AE kept") << "AE" << 0 << "2" << "PretNet" << "5" << "5.0000" << "10.0000" << "10.0000" << "AE";
        // No price is ever entered: it stays null, yet net and gross become zero rather than null.
        QTest::newRow("E kept at 19") << "E" << 19 << "1" << "Cantitate" << "1" << "" << "0.0000" << "0.0000" << "E";
        // The rate stays 19 on the line but adds nothing for category E: 2 x 50 = 100 for both net
        // and gross, not 119.
        QTest::newRow("E at 19 carries no VAT") << "E" << 19 << "2" << "PretNet" << "50" << "50.0000" << "100.0000" << "100.0000" << "E";
        // The same rule backwards: for K the net equals the gross, so 100 is not divided by 1.19.
        QTest::newRow("K gross without VAT") << "K" << 19 << "1" << "ValoareBruta" << "100" << "100.0000" << "100.0000" << "100.0000" << "K";
        QTest::newRow("K kept") << "K" << 0 << "1" << "PretNet" << "7" << "7.0000" << "7.0000" << "7.0000" << "K";
        QTest::newRow("O kept") << "O" << 0 << "1" << "PretNet" << "7" << "7.0000" << "7.0000" << "7.0000" << "O";
        // With no quantity entered, the price comes out equal to the net, as it would for a
        // quantity of one.
        QTest::newRow("net without quantity") << "" << 0 << "" << "ValoareNeta" << "40" << "40.0000" << "40.0000" << "40.0000" << "Z";
    }
    void recalcLine()
    {
        QFETCH(QString, category);
        QFETCH(int, rate);
        QFETCH(QString, quantity);
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, price);
        QFETCH(QString, net);
        QFETCH(QString, gross);
        QFETCH(QString, expectedCategory);
        auto bo = newObject();
        go(*bo, 1);
        bo->Detail.Append();
        // The category goes in before the rate, so the row also shows that setting the rate does
        // not replace it.
        if (!category.isEmpty())
            bo->Detail.FieldByName("CatTVA")->SetValue(category);
        bo->Detail.FieldByName("CotaTVA")->SetValue(rate);
        if (!quantity.isEmpty())
            bo->Detail.FieldByName("Cantitate")->SetText(quantity);
        // Entered last on purpose: the field typed last decides which of price, net and gross are
        // computed from it.
        bo->Detail.FieldByName(field)->SetText(value);
        // Brings amounts to four decimals so they compare as text, and keeps null (an empty
        // string) apart from zero ("0.0000").
        auto text = [&](const char *f) {
            const TField *x = bo->Detail.FieldByName(QLatin1String(f));
            return x->IsNull() ? QString() : x->AsDecimal().withScale(4).toString();
        };
        QCOMPARE(text("PretNet"), price);
        QCOMPARE(text("ValoareNeta"), net);
        QCOMPARE(text("ValoareBruta"), gross);
        QCOMPARE(bo->Detail.FieldByName("CatTVA")->AsString(), expectedCategory);
        // The appended line is dropped unsaved, so the next data row finds invoice 1 unchanged.
        bo->CancelUpdates();
    }

    // The total follows the lines; a saved change drops the stored XML; a sent invoice is closed.
    void totalsStaleXmlAndSentReadOnly()
    {
        // Generates the XML first; otherwise the null check on Invoice after ApplyUpdates() would
        // show nothing.
        m_con.execute(QStringLiteral("select xml from _eFact_GenereazaXML('%1')").arg(demoId(1)));
        auto bo = newObject();
        go(*bo, 1);
        // The demo total is read rather than written into the test; only the rise matters, and the
        // new line adds 2 x 50 x 1.19 = 119.
        const Decimal before = bo->Master.FieldByName("Valoare")->AsDecimal();
        bo->Detail.Append();
        // Diacritics, markup characters, quotes and an emoji that takes two UTF-16 units all have
        // to survive the save.
        bo->Detail.FieldByName("Produs")->SetValue(QStringLiteral("Șurub & piuliță <M8> \"zinc\" 🔩"));
        bo->Detail.FieldByName("CotaTVA")->SetValue(19);
        bo->Detail.FieldByName("Cantitate")->SetText("2");
        bo->Detail.FieldByName("PretNet")->SetText("50");
        bo->Detail.Post();
        // The total already follows at Detail.Post(), before anything is saved; the query after
        // ApplyUpdates() checks that the server holds the same amount.
        QCOMPARE(bo->Master.FieldByName("Valoare")->AsDecimal(), before + Decimal(119));
        bo->ApplyUpdates();
        QVERIFY(scalar("select Invoice from _eFact_Invoice where IdDocument = :Id", demoId(1)).isNull());
        QCOMPARE(scalar("select Valoare from _eFact_Invoice where IdDocument = :Id", demoId(1)).value<Decimal>(), before + Decimal(119));
        QVERIFY(scalar("select ExecutionStatus from _eFact_Invoice where IdDocument = :Id", demoId(1)).isNull());

        go(*bo, 4);   // "ok"
        QVERIFY_THROWS_EXCEPTION(EQirException, bo->Master.Edit());
        QVERIFY_THROWS_EXCEPTION(EQirException, bo->Detail.Append());
        // The two refused edits must leave nothing pending on the object.
        QVERIFY(!bo->HasChanges());
    }

    void checkInvoiceDataListsMissingFields()
    {
        m_con.execute(QStringLiteral("update _eFact_Invoice set AdresaCumparator = null where IdDocument = '%1'").arg(demoId(8)));
        auto bo = newObject();
        QStringList lines;
        QMap<QString, bool> marks;
        bo->OnMessage = [&](const QString &l) { lines << l; };
        bo->OnMarkField = [&](const QString &f, bool ok) { marks[f] = ok; };
        go(*bo, 8);
        QVERIFY(!bo->CheckInvoiceData());
        QVERIFY(lines.contains(QStringLiteral(" - AdresaCumparator necompletat!")));
        // Each default is the opposite of the expected value, so a field that was never marked
        // fails the check instead of passing by chance.
        QCOMPARE(marks.value("AdresaCumparator", true), false);
        QCOMPARE(marks.value("NumeCumparator", false), true);
        // OnMarkField is called for each required field, filled or not, so a caller can clear old
        // marks as well as set new ones.
        QCOMPARE(marks.size(), TFBOeInvoice::RequiredFields.size());
        ScriptedMessages none;
        // The same gap ends GenerateInvoiceXML() in an EAbort; no answers are scripted for it.
        QVERIFY_THROWS_EXCEPTION(EAbort, bo->GenerateInvoiceXML(true));
        m_con.execute(QStringLiteral("update _eFact_Invoice set AdresaCumparator = 'Str. Mare 3' where IdDocument = '%1'").arg(demoId(8)));

        // The lines' rules: an intra-community supply names its delivery date; a name longer
        // than the service takes is named before any XML is made.
        m_con.execute(QStringLiteral("update _eFact_Invoice set DataLivrare = null where IdDocument = '%1'; "
                                     "update _eFact_InvoiceDetail set CatTVA = 'K', CotaTVA = 0, Produs = repeat('Ș', 201) "
                                     "where IdDocument = '%1'").arg(demoId(8)));
        // The callbacks of both objects write into the same two containers, so what the first
        // check left has to go.
        lines.clear();
        marks.clear();
        // A new object, so that the check works on the rows as just changed on the server.
        auto again = newObject();
        again->OnMessage = [&](const QString &l) { lines << l; };
        again->OnMarkField = [&](const QString &f, bool ok) { marks[f] = ok; };
        go(*again, 8);
        QVERIFY(!again->CheckInvoiceData());
        QVERIFY2(lines.contains(QStringLiteral(" - DataLivrare necompletat (livrare intracomunitara)!")), qPrintable(lines.join('|')));
        // The limit counts characters, not bytes: the name is 201 times Ș, which takes two bytes
        // each in UTF-8, and the message says 201.
        QVERIFY(lines.contains(QStringLiteral(" - Produs pe linia 1 are 201 caractere; ANAF primeste cel mult 200!")));
        QCOMPARE(marks.value("DataLivrare", true), false);
        // Gives invoice 8 a delivery date and an ordinary line at 19 % again, since the database
        // outlives this test.
        m_con.execute(QStringLiteral("update _eFact_Invoice set DataLivrare = DataFactura where IdDocument = '%1'; "
                                     "update _eFact_InvoiceDetail set CatTVA = 'S', CotaTVA = 19, Produs = 'Servicii contabilitate' "
                                     "where IdDocument = '%1'").arg(demoId(8)));
    }

    // A Romanian county is kept as the county list's code, the one the e-invoice carries: rows
    // written with short codes ("CJ", "B") and codes typed so are found by the drop-down.
    void countyCodes_data()
    {
        // "typed" goes in as text, "stored" is the code expected in the field and on the server,
        // and "shown" is the county name looked up from it.
        QTest::addColumn<QString>("country");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("short code") << "RO" << "CJ" << "RO-CJ" << "Cluj";
        // Blanks around the code and its letter case do not matter: " b " becomes RO-B.
        QTest::newRow("capital, lower case") << "RO" << " b " << "RO-B" << "București";
        // An empty country is treated as Romania, so the prefix is still added.
        QTest::newRow("no country") << "" << "is" << "RO-IS" << "Iași";
        QTest::newRow("already coded") << "RO" << "RO-TM" << "RO-TM" << "Timiș";
        // "B" is a valid short code at home, but under DE it must stay untouched and find no
        // Romanian name.
        QTest::newRow("foreign subdivision") << "DE" << "B" << "B" << "";
        // A code that is not in the list is kept as typed, not cleared or prefixed, and its name
        // stays empty.
        QTest::newRow("no county") << "RO" << "XX" << "XX" << "";
    }
    void countyCodes()
    {
        QFETCH(QString, country);
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        auto bo = newObject();
        go(*bo, 1);
        // These three checks rely on the end of the test, which puts the buyer's county of invoice
        // 1 back to Cluj after each data row.
        QCOMPARE(bo->Master.FieldByName("CodJudetCumparator")->AsString(), QStringLiteral("RO-CJ"));
        QCOMPARE(bo->Master.FieldByName("JudetCumparator")->AsString(), QStringLiteral("Cluj"));
        QCOMPARE(bo->Master.FieldByName("JudetVanzator")->AsString(), QStringLiteral("București"));
        bo->Master.Edit();
        // The country is set before the county because it decides whether the typed code is
        // converted.
        bo->Master.FieldByName("CodTaraCumparator")->SetText(country);
        bo->Master.FieldByName("CodJudetCumparator")->SetText(typed);
        // The conversion shows in the field at once, before saving; the query after ApplyUpdates()
        // then checks the stored value.
        QCOMPARE(bo->Master.FieldByName("CodJudetCumparator")->AsString(), stored);
        QCOMPARE(bo->Master.FieldByName("JudetCumparator")->AsString(), shown);
        bo->ApplyUpdates();
        QCOMPARE(scalar("select CodJudetCumparator from _eFact_Invoice where IdDocument = :Id", demoId(1)).toString(), stored);
        // Written by another program in the short form, kept coded all the same.
        m_con.execute(QStringLiteral("update _eFact_Invoice set CodTaraCumparator = 'RO', CodJudetCumparator = 'cj' "
                                     "where IdDocument = '%1'").arg(demoId(1)));
        // The row was written by plain SQL, past the business object, so the database itself turns
        // 'cj' into RO-CJ. This also restores the state the next data row starts from.
        QCOMPARE(scalar("select CodJudetCumparator from _eFact_Invoice where IdDocument = :Id", demoId(1)).toString(),
                 QStringLiteral("RO-CJ"));
    }

    void questionsFollowTheState()
    {
        auto bo = newObject();
        // Answers are used up in the order the messages come. The No declines the sending of
        // invoice 5, so nothing leaves; the two OKs close plain notices.
        ScriptedMessages answers({No, OK, OK});
        go(*bo, 5);   // "nok": a new sending
        bo->SendInvoice(true);
        go(*bo, 3);   // "0": taken by the service, never sent twice
        bo->SendInvoice(true);
        go(*bo, 2);   // "-1"
        bo->GetInvoiceStatus(true);
        // The whole list is compared, so an extra question fails the test as much as a missing
        // one.
        QCOMPARE(answers.messages(), (QStringList{QStringLiteral("Doriti sa trimiteti factura pe ANAF?"),
                                                  QStringLiteral("Factura a fost primita de ANAF (stare 0) si nu se trimite a doua oara. "
                                                                 "Pentru corecturi creati o factura similara."),
                                                  QStringLiteral("Factura nu a fost trimisa pe ANAF.")}));
    }

    void sendAndStatusThroughEachState()
    {
        // Without a stored XML, SendInvoice() has to ask whether to generate it, which is what the
        // second Yes answers.
        m_con.execute(QStringLiteral("update _eFact_Invoice set Invoice = null where IdDocument = '%1'").arg(demoId(2)));
        auto bo = newObject();
        go(*bo, 2);
        // Send; generate the missing XML; no validator here: told so.
        ScriptedMessages answers({Yes, Yes, OK, Yes, Yes});
        bo->SendInvoice(true);
        // Sending must leave Master on the same invoice, since the status calls below work on the
        // current row.
        QCOMPARE(bo->Master.FieldByName("IdDocument")->AsString(), demoId(2));
        QCOMPARE(bo->Master.FieldByName("ExecutionStatus")->AsString(), QStringLiteral("0"));
        QVERIFY(EFactFiles::IsDigitsId(bo->Master.FieldByName("IndexIncarcare")->AsString()));
        // The third message is the notice about the missing validator. value(2) gives an empty
        // string if fewer came, so the check fails with the list printed instead of stopping on a
        // bad index.
        QVERIFY2(answers.messages().value(2).contains(QStringLiteral("nu a fost validat")), qPrintable(answers.messages().join('|')));
        // The simulator moves on with each inquiry: the first finds the invoice in process, the
        // second finds it accepted. Each call uses up one of the two remaining Yes answers.
        bo->GetInvoiceStatus(true);
        QCOMPARE(bo->Master.FieldByName("ExecutionStatus")->AsString(), QStringLiteral("in prelucrare"));
        bo->GetInvoiceStatus(true);
        QCOMPARE(bo->Master.FieldByName("ExecutionStatus")->AsString(), QStringLiteral("ok"));
        QCOMPARE(answers.unanswered(), 0);
        QVERIFY(!bo->qRequestHistory.IsEmpty());
        // The answer archive opens from the archive folder.
        m_opened.clear();
        bo->OpenResponseFiles();
        QCOMPARE(m_opened.size(), 1);
        QFile zip(m_opened.first());
        QVERIFY(zip.open(QIODevice::ReadOnly));
        // A ZIP archive starts with the bytes "PK", so this shows real content and not just a file
        // name.
        QVERIFY(zip.read(2) == "PK");
        QVERIFY(m_opened.first().startsWith(m_programDir.path() + QStringLiteral("/eFactura/Arhiva/")));
    }

    void runThatRecordsNothingFails()
    {
        auto bo = newObject();
        go(*bo, 6);
        // /bin/true exits with 0 and does nothing. A good exit code is therefore not enough: the
        // object must also find an outcome recorded, or raise the error.
        bo->EFacturaExe = QStringLiteral("/bin/true");
        ScriptedMessages answers({Yes});
        try {
            bo->GetInvoiceStatus(true);
            QFAIL("a run without outcome passed");
        } catch (const EQirException &e) {
            QVERIFY2(e.message().contains(QStringLiteral("nu a inregistrat")), qPrintable(e.message()));
        }
    }

    void batchStopsTheInvoiceTheValidatorRefuses()
    {
        installChecker(QStringLiteral("VTR-1001"));
        // Clears state and XML so that invoices 1 and 7 can be sent and need a new XML. Invoice 4
        // is left at "ok" and is there to be skipped.
        m_con.execute(QStringLiteral("update _eFact_Invoice set ExecutionStatus = null, Invoice = null where IdDocument in ('%1', '%2')")
                          .arg(demoId(1), demoId(7)));
        auto bo = newObject();
        QList<int> progress;
        QStringList secondClick;
        // The callback runs inside RunBatch(), so a nested call from here meets a batch that is
        // still going on.
        const auto summary = bo->RunBatch(TFBOeInvoice::BatchKind::Send, {demoId(1), demoId(7), demoId(4)}, [&](int p) {
            progress << p;
            // A second click while the batch runs starts nothing.
            try {
                bo->RunBatch(TFBOeInvoice::BatchKind::Send, {demoId(7)}, {});
            } catch (const EQirException &e) {
                secondClick << e.message();
            }
        });
        // One refusal for each progress call: the guard holds at every step of the batch, not only
        // at the first.
        QCOMPARE(secondClick.size(), progress.size());
        QVERIFY(secondClick.value(0).contains(QStringLiteral("deja in curs")));
        // Invoice 7 is sent, invoice 1 fails at the checker and invoice 4 is skipped.
        QCOMPARE(summary.sent, 1);
        QCOMPARE(summary.failed, 1);
        QCOMPARE(summary.skipped, 1);
        QCOMPARE(summary.refused + summary.unknown, 0);
        QVERIFY2(summary.failures.value(0).startsWith(QStringLiteral("VTR-1001: ")), qPrintable(summary.text()));
        // The refusal comes before the exchange: invoice 1 gets no upload request and its state
        // stays null, so it can be corrected and sent later.
        QCOMPARE(scalar("select count(*) from _eFact_Request where IdDocument = :Id and TipRequest = 'upload'", demoId(1)).toInt(), 0);
        QVERIFY(scalar("select ExecutionStatus from _eFact_Invoice where IdDocument = :Id", demoId(1)).isNull());
        QCOMPARE(scalar("select ExecutionStatus from _eFact_Invoice where IdDocument = :Id", demoId(7)).toString(), QStringLiteral("0"));
        // One step an invoice (S = 33, D = 1), as each is done; the invoices made ready were checked in one run, then sent.
        QCOMPARE(progress, (QList<int>{0, 33, 66}));
        QFile runs(m_programDir.filePath(QStringLiteral("efactcheck.runs")));
        QVERIFY(runs.open(QIODevice::ReadOnly));
        // One line means that the files of both prepared invoices went to the checker in a single
        // start.
        QCOMPARE(runs.readAll().count('\n'), 1);
        QFile::remove(runs.fileName());
        // The program folder is shared by the slots, so the checker must not stay behind for later
        // ones.
        QFile::remove(m_programDir.filePath(QStringLiteral("efactcheck")));
    }

    void receivedListDownloadAndPdf()
    {
        auto bo = newObject();
        // From 59 days ago to today, both ends counted, is 60 days.
        bo->FilterReceived(QDate::currentDate().addDays(-59), QDate::currentDate());
        {
            ScriptedMessages none;
            // 0 and 61 lie just outside the accepted number of days; both are refused by an
            // exception, with no message shown.
            QVERIFY_THROWS_EXCEPTION(EQirException, bo->DownloadMessageList(0));
            QVERIFY_THROWS_EXCEPTION(EQirException, bo->DownloadMessageList(61));
            QCOMPARE(none.shown().size(), 0);
        }
        const int notDownloaded = scalar("select count(*) from _eFact_In_Invoice where coalesce(Partener, '') = ''").toInt();
        // With nothing left to download, the checks below would pass without testing anything.
        QVERIFY(notDownloaded > 0);
        QList<int> progress;
        {
            ScriptedMessages answers({Yes});
            bo->DownloadAllReceived([&](int p) { progress << p; });
        }
        // One call for each invoice and a closing one: the bar reaches 100 on the last invoice and
        // then goes back to 0.
        QCOMPARE(progress.size(), notDownloaded + 1);
        QCOMPARE(progress.value(progress.size() - 2), 100);
        QCOMPARE(progress.last(), 0);
        QCOMPARE(scalar("select count(*) from _eFact_In_Invoice i join _eFact_In_List l on l.Id = i.Id "
                        "where l.tip = 'FACTURA PRIMITA' and coalesce(Partener, '') = ''").toInt(), 0);

        // The PDF of the current row, and the selection's PDFs in a folder of their own.
        const QString archive = bo->ArchiveFolder();
        // A file in the archive that the program did not make. It and the single PDF must still be
        // there after SaveReceivedPDFs() has filled its own folder.
        EFactFiles::WriteFile(archive + QStringLiteral("/keep.txt"), "mine");
        // ShowReceivedPDF() works on the current row, so the row has to be found first.
        QVERIFY(bo->qFacturiPrimite.Locate(QStringLiteral("Id"), {QStringLiteral("4100000000")}));
        m_opened.clear();
        bo->ShowReceivedPDF(true);
        QCOMPARE(m_opened, QStringList{archive + QStringLiteral("/4100000000.pdf")});
        QFile pdf(m_opened.first());
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        QVERIFY(pdf.read(4) == "%PDF");
        // The progress callback may be empty. The two PDFs go into a new subfolder whose name
        // starts with PDF-, and that folder holds nothing else.
        const QString folder = bo->SaveReceivedPDFs({QStringLiteral("4100000001"), QStringLiteral("4100000002")}, {});
        QVERIFY(folder.startsWith(archive + QStringLiteral("/PDF-")));
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 2);
        QVERIFY(QFile::exists(archive + QStringLiteral("/keep.txt")));
        QVERIFY(QFile::exists(archive + QStringLiteral("/4100000000.pdf")));
    }

    // The VAT of a category is computed once on its summed base: three lines of 1.01 at 19 % make
    // 3.03 + 0.58 = 3.61 (not 3 x 1.20 = 3.60); the stored total is the document's payable amount.
    void totalIsTheDocumentsPayable()
    {
        auto bo = newObject();
        bo->Master.Append();   // the seller copied from the latest invoice
        // The key is filled in by Append() already, so it can be read before Post() and used for
        // the queries after saving.
        const QString id = bo->Master.FieldByName("IdDocument")->AsString();
        bo->Master.FieldByName("NumarFactura")->SetValue(QStringLiteral("VTR-TOTAL"));
        // With an invalid QTime, QDateTime takes midnight of the given day.
        bo->Master.FieldByName("DataFactura")->SetValue(QDateTime(QDate(2024, 12, 2), QTime()));
        bo->Master.FieldByName("NumeCumparator")->SetValue(QStringLiteral("ALFA COM SRL"));
        bo->Master.FieldByName("CodFiscalCumparator")->SetValue(QStringLiteral("RO14399840"));
        bo->Master.Post();
        for (int k = 0; k < 3; ++k) {
            bo->Detail.Append();
            bo->Detail.FieldByName("Produs")->SetValue(QStringLiteral("Șnur ţesut %1").arg(k));
            bo->Detail.FieldByName("CotaTVA")->SetValue(19);
            bo->Detail.FieldByName("Cantitate")->SetText("1");
            bo->Detail.FieldByName("PretNet")->SetText("1.01");
            bo->Detail.Post();
        }
        // The object's total, the PayableAmount in the generated XML and the stored Valoare are
        // compared with the same 3.61; change the rounding in one place and the others must
        // follow.
        QCOMPARE(bo->Master.FieldByName("Valoare")->AsDecimal().withScale(2).toString(), QStringLiteral("3.61"));
        bo->ApplyUpdates();
        const QString xml = scalar("select xml from _eFact_GenereazaXML(:Id)", id).toString();
        const QRegularExpression payable(QStringLiteral("<cbc:PayableAmount currencyID=\"RON\">([0-9.]+)<"));
        QCOMPARE(payable.match(xml).captured(1), QStringLiteral("3.61"));
        QCOMPARE(scalar("select Valoare from _eFact_Invoice where IdDocument = :Id", id).value<Decimal>().withScale(2).toString(),
                 QStringLiteral("3.61"));
    }

    // The batch bar: with 300 invoices it moves one step every three (S = 1, D = 3).
    void batchProgress_data()
    {
        // k is the zero-based index of the invoice just done. The expected values follow k x S /
        // D, rounded to the nearest whole number and held at 99.
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("k");
        QTest::addColumn<int>("bar");
        QTest::newRow("300, first") << 300 << 0 << 0;
        QTest::newRow("300, second") << 300 << 1 << 0;
        // 2 x 1 / 3 = 0.67 rounds to 1, so the bar first moves at the third invoice.
        QTest::newRow("300, third") << 300 << 2 << 1;
        QTest::newRow("300, fourth") << 300 << 3 << 1;
        QTest::newRow("300, sixth") << 300 << 5 << 2;
        // 299 / 3 = 99.67 would round to 100; the bar stops at 99 while the batch is running.
        QTest::newRow("300, last") << 300 << 299 << 99;
        // Few invoices make large steps: S = 33 and D = 1, so 2 x 33 = 66.
        QTest::newRow("3") << 3 << 2 << 66;
        QTest::newRow("150, never full") << 150 << 149 << 99;
        QTest::newRow("one") << 1 << 0 << 0;
    }
    void batchProgress()
    {
        QFETCH(int, rows);
        QFETCH(int, k);
        QFETCH(int, bar);
        QCOMPARE(BatchProgress(rows).after(k), bar);
        // Step and divisor are checked only for 300 rows, the case worked out above.
        if (rows == 300)
            QCOMPARE((QList<int>{BatchProgress(rows).step(), BatchProgress(rows).divisor()}), (QList<int>{1, 3}));
    }

    // A batch of 300 selected invoices reports the bar after each: one step every three invoices.
    void batchOf300MovesTheBarEveryThirdInvoice()
    {
        // Adds {P1} to {P300} with no execution state, so a status batch has nothing to ask about
        // and skips them all, yet still reports each one.
        m_con.execute(QStringLiteral(
            "insert into _eFact_Invoice (IdDocument, NumarFactura, DataFactura, NumeCumparator) "
            "select '{P' || g || '}', 'P-' || g, date '2024-12-01', 'Client ' || g from generate_series(1, 300) g"));
        QStringList ids;
        for (int g = 1; g <= 300; ++g)
            ids << QStringLiteral("{P%1}").arg(g);
        auto bo = newObject();
        QList<int> progress;
        const auto summary = bo->RunBatch(TFBOeInvoice::BatchKind::Status, ids, [&](int p) { progress << p; });
        QCOMPARE(summary.skipped, 300);
        QCOMPARE(progress.size(), 300);
        QCOMPARE(progress.mid(0, 7), (QList<int>{0, 0, 1, 1, 1, 2, 2}));
        QCOMPARE(progress.last(), 99);
        QVERIFY(std::is_sorted(progress.cbegin(), progress.cend()));
        // Sorted, from 0 to 99 and with 100 different values: the bar visits each percent and
        // never jumps.
        QCOMPARE(QSet<int>(progress.cbegin(), progress.cend()).size(), 100);
        // The demo keys start with {EF, so the prefix {P removes only the rows added here.
        m_con.execute(QStringLiteral("delete from _eFact_Invoice where IdDocument like '{P%'"));
    }

    void fileNamesAndIds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");
        QTest::newRow("slashes") << "FV/2024/0007" << "FV_2024_0007";
        // Slashes become underscores and so does a leading dot; dots further in stay.
        QTest::newRow("parent") << "../../etc/passwd" << "_._.._etc_passwd";
        QTest::newRow("backslash and colon") << "C:\\x" << "C__x";
        // Replacement goes by UTF-16 unit: the space gives one underscore and the emoji two, hence
        // three at the end.
        QTest::newRow("diacritics and emoji") << "ȘȚ-1 🔥" << "__-1___";
        // An empty number still needs a usable file name, so a fixed word takes its place.
        QTest::newRow("empty") << "" << "factura";
        QTest::newRow("control") << QString("a\nb\tc") << "a_b_c";
    }
    void fileNamesAndIds()
    {
        QFETCH(QString, text);
        QFETCH(QString, name);
        QCOMPARE(EFactFiles::CleanFileName(text), name);
        QVERIFY(EFactFiles::IsDigitsId(QStringLiteral("4100000000")));
        // None of the sample texts consists of digits alone, and the empty one must be refused
        // too.
        QVERIFY(!EFactFiles::IsDigitsId(text));
    }

    // A new invoice takes the seller, type and currency of the latest invoice, not of the one
    // selected; a new line its keys and the unit "H87".
    void newInvoiceAndLineDefaults()
    {
        // Dated 2031 so that it is the latest invoice, with type, currency and seller values that
        // can be told apart from those of the selected one.
        TestDatabase::adminExecute(m_db->name(), QStringLiteral(
            "insert into _eFact_Invoice (IdDocument, NumarFactura, DataFactura, CodFactura, Valuta, NumeVanzator, "
            "CodFiscalVanzator, AdresaVanzator, LocalitateVanzator, CodJudetVanzator, CodTaraVanzator, EmailVanzator) "
            "values ('{EF0000FF-0000-4000-8000-000000000001}', 'ULT-1', '2031-01-15', '381', 'EUR', "
            "'Ultima & <Ș> \"Ț\" SRL', 'RO123', 'Str. Nouă 1', 'Brașov', 'BV', 'RO', 'a@b.ro')"));
        auto bo = newObject();
        go(*bo, 1);   // selected: an older invoice of another seller
        bo->Master.Append();
        const auto value = [&](const char *f) { return bo->Master.FieldByName(QLatin1String(f))->AsString(); };
        QCOMPARE(value("NumeVanzator"), QStringLiteral("Ultima & <Ș> \"Ț\" SRL"));
        QCOMPARE(value("CodFactura"), QStringLiteral("381"));
        QCOMPARE(value("Valuta"), QStringLiteral("EUR"));
        QCOMPARE(value("LocalitateVanzator"), QStringLiteral("Brașov"));
        QCOMPARE(value("EmailVanzator"), QStringLiteral("a@b.ro"));
        QVERIFY(value("NumeCumparator").isEmpty());   // the buyer is not copied
        QVERIFY(value("NumarFactura").isEmpty());
        const QString id = value("IdDocument");
        // The seller is copied but the key is not: the new invoice must have one of its own.
        QVERIFY(!id.isEmpty() && id != QStringLiteral("{EF0000FF-0000-4000-8000-000000000001}"));
        bo->CancelUpdates();

        // Append() had moved Master to the new invoice, so invoice 1 has to be selected again
        // before a line is added to it.
        go(*bo, 1);
        bo->Detail.Append();
        QCOMPARE(bo->Detail.FieldByName("IdDocument")->AsString(), demoId(1));
        QCOMPARE(bo->Detail.FieldByName("CodUM")->AsString(), QStringLiteral("H87"));
        QVERIFY(!bo->Detail.FieldByName("IdDetail")->AsString().isEmpty());
        bo->CancelUpdates();
        // If it stayed, it would remain the latest invoice, and later new invoices would take
        // their seller from it.
        TestDatabase::adminExecute(m_db->name(), QStringLiteral(
            "delete from _eFact_Invoice where IdDocument = '{EF0000FF-0000-4000-8000-000000000001}'"));
    }

    void similarInvoiceKeepsTheLinesButNotTheState()
    {
        auto bo = newObject();
        go(*bo, 1);   // its fourth line is exempt, with its reason
        // Counted before the copy, because CreateSimilarInvoice() moves Master, and its lines, to
        // the new invoice.
        const int lines = bo->Detail.RecordCount();
        ScriptedMessages answers({Yes});
        bo->CreateSimilarInvoice();
        const QString id = bo->Master.FieldByName("IdDocument")->AsString();
        QVERIFY(id != demoId(1));
        QVERIFY(scalar("select NumarFactura from _eFact_Invoice where IdDocument = :Id", id).isNull());
        QVERIFY(scalar("select DataFactura from _eFact_Invoice where IdDocument = :Id", id).isNull());
        QVERIFY(scalar("select ExecutionStatus from _eFact_Invoice where IdDocument = :Id", id).isNull());
        // The three null checks above would also pass if no row had been stored; this count shows
        // that the copy is in the database with its lines.
        QCOMPARE(scalar("select count(*) from _eFact_InvoiceDetail where IdDocument = :Id", id).toInt(), lines);
        // None of the copied lines may reuse a line key of another invoice.
        QCOMPARE(scalar("select count(*) from _eFact_InvoiceDetail d where IdDocument = :Id and IdDetail in "
                        "(select IdDetail from _eFact_InvoiceDetail where IdDocument <> :Id)", id).toInt(), 0);
        // string_agg() leaves out nulls, so the bare text with no '|' means that exactly one line
        // carries a reason.
        QCOMPARE(scalar("select string_agg(MotivScutire, '|') from _eFact_InvoiceDetail where IdDocument = :Id", id).toString(),
                 QStringLiteral("Scutit conform art. 292 alin. (2) lit. a) pct. 4 din Codul fiscal"));
        QCOMPARE(scalar("select count(*) from _eFact_Payment where IdDocument = :Id", id).toInt(), 1);
        TestDatabase::adminExecute(m_db->name(), QStringLiteral("delete from _eFact_Invoice where IdDocument = '%1'").arg(id));
    }

    // "Obtine token" against the simulator: the page opened by a program that follows its
    // redirect, the code back on the loopback listener, the tokens stored on the server; a
    // refused exchange and a page that never comes back are told, and change nothing.
    void obtainTokenThroughTheAuthorisationPage_data()
    {
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("clientId");
        QTest::addColumn<QString>("error");
        QTest::newRow("obtained") << "demo-secret" << "demo-client" << "";
        QTest::newRow("secret refused") << "wrong" << "demo-client" << "tokenul nu a putut fi obtinut: Client necunoscut";
        QTest::newRow("page refuses the client") << "demo-secret" << "other" << "Nu s-a primit raspunsul paginii de autorizare ANAF";
    }
    void obtainTokenThroughTheAuthorisationPage()
    {
        QFETCH(QString, secret);
        QFETCH(QString, clientId);
        QFETCH(QString, error);
        // A database and simulator of its own for each data row, so that a replaced token or a
        // wrong secret does not reach the other tests.
        TestDatabase db;
        loadEFactDemo(db);
        Simulator sim;
        sim.configure(db);
        // Written after the demo data and the simulator's settings, so these are the client values
        // the run finds.
        db.ownerExecute(QStringLiteral("select _eFact_SetConf('ClientId', '%1'), _eFact_SetConf('ClientSecret', '%2')")
                            .arg(clientId, secret));
        Connection c;
        c.open(db.connectionString());
        // curl takes the place of the browser: -L follows the redirect back to the local listener,
        // and the page itself is thrown away.
        qputenv("DECLARATII_BROWSER", "curl -s -L -o /dev/null");
        QString raised;
        try {
            EFactAuthorization(c).run(5);
        } catch (const std::exception &e) {   // the program's own refusal, or the server's
            raised = QString::fromUtf8(e.what());
        }
        // The variable belongs to the whole process, so it is removed before any check can leave
        // the test early.
        qunsetenv("DECLARATII_BROWSER");
        const QString token = TestDatabase::adminValue(db.name(), "select ConfValue from _eFact_Conf where Conf = 'Token'").toString();
        if (error.isEmpty()) {
            QVERIFY2(raised.isEmpty(), qPrintable(raised));
            QVERIFY2(token.startsWith("sim-"), qPrintable(token));
            QVERIFY(TestDatabase::adminValue(db.name(), "select ConfValue from _eFact_Conf where Conf = 'RefreshToken'")
                        .toString().startsWith("sim-refresh-"));
            // The new token works.
            Query q(c, QStringLiteral("select Request from _eFact_getInvoiceRequest('{EF000001-0000-4000-8000-000000000002}')"));
            q.open();
            // The token is tried in earnest: the exchange program runs a request for invoice 2 and
            // must exit with 0.
            QCOMPARE(runEFactura(db, q.value(0).toString()).exitCode, 0);
            // No message tells a token.
            QCOMPARE(TestDatabase::adminValue(db.name(), "select count(*) from _eFact_Messages where TheMessage like '%sim-%'").toInt(), 0);
        } else {
            QVERIFY2(raised.contains(error), qPrintable(raised));
            // After a refusal the demo token is still the stored one, so a failed attempt does not
            // cost the user a working token.
            QCOMPARE(token, QStringLiteral("demo-token-0001"));
        }
    }
};

// The moc include below is needed because the Q_OBJECT class is defined in this .cpp and not in a
// header.
QTEST_MAIN(TestEInvoiceBO)
#include "tst_EInvoiceBO.moc"
