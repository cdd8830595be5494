// The exchange program and the server procedures against the simulator: upload and status,
// rejections with their errors, faults of the service before and after it registered an upload,
// each invoice uploaded once, sent invoices read-only, requests performed once, refused indexes, daily limits told in the service's words, lists, downloads, PDF, token renewal.
#include "Connection.h"
#include "EFactFixture.h"
#include "Query.h"

#include <QTest>

namespace {
// The tests rely on the state of certain demo invoices: 2 is ready to send and has the number
// VTR-1002, 3 is already sent, 5 was refused and may be corrected, 7 has the number VTR/2024/1007.
QString demoId(int n) { return QStringLiteral("{EF000001-0000-4000-8000-%1}").arg(n, 12, 10, QChar(u'0')); }
// False for an empty string too, so a missing index fails the same check as a malformed one.
bool isDigits(const QString &v) { return QRegularExpression(QStringLiteral("^[0-9]+$")).match(v).hasMatch(); }
}

// Each test makes its own database, and its own simulator where it needs one, so no test sees
// another's invoices, faults or daily counts. The usual round is: a server function makes a
// request and returns its id, the exchange program performs it, and the outcome is read back from
// the tables.
class TestEFactExchange : public QObject
{
    Q_OBJECT

    static QVariant value(Connection &c, const QString &sql, const QString &id = {})
    {
        Query q(c, sql);
        // Binds the id only where the statement has :Id, so the same helper serves fixed
        // statements and procedure calls.
        if (q.hasParam(QStringLiteral("Id")))
            q.setParamValue(QStringLiteral("Id"), id);
        q.open();
        // Gives the first column of the first row, and an invalid QVariant when there is no row.
        // That reads as an empty string or 0, so a check for emptiness cannot tell a missing row
        // from an empty value.
        return q.eof() ? QVariant() : q.value(0);
    }
    static QString request(Connection &c, const QString &function, const QString &id)
    {
        // Only makes the request on the server; nothing is sent until its id is handed to
        // runEFactura(). When the server refuses, the exception ends the test, so expected
        // refusals go through errorOf().
        return value(c, QStringLiteral("select Request from %1(:Id)").arg(function), id).toString();
    }
    static QString errorOf(Connection &c, const QString &sql, const QString &id = {})
    {
        // An empty result means the statement succeeded, which is why callers compare with
        // QString() where no error is wanted.
        try {
            value(c, sql, id);
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }

private slots:
    void uploadThenStatusUntilOk()
    {
        TestDatabase db;
        loadEFactDemo(db);
        Simulator sim;
        sim.configure(db);
        Connection c;
        c.open(db.connectionString());
        const QString id = demoId(2);
        // Collects the ids of the three requests of this test, the upload and two status requests,
        // for the count of messages further down.
        QStringList made{request(c, "_eFact_getInvoiceRequest", id)};
        ExchangeRun r = runEFactura(db, made.last());
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));
        // "0" means the service has taken the upload but not judged it yet. The status then goes
        // to "in prelucrare" and, with the second status request, to "ok".
        QCOMPARE(value(c, "select ExecutionStatus from _eFact_Invoice where IdDocument = :Id", id).toString(), QStringLiteral("0"));
        const QString index = value(c, "select IndexIncarcare from _eFact_Invoice where IdDocument = :Id", id).toString();
        QVERIFY(QRegularExpression("^[0-9]+$").match(index).hasMatch());
        made << request(c, "_eFact_getStatusRequest", id);
        r = runEFactura(db, made.last());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(value(c, "select ExecutionStatus from _eFact_Invoice where IdDocument = :Id", id).toString(),
                 QStringLiteral("in prelucrare"));
        // A new request is made for each question: a request is performed once, so the first
        // status request cannot be used again.
        made << request(c, "_eFact_getStatusRequest", id);
        r = runEFactura(db, made.last());
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));
        QCOMPARE(value(c, "select ExecutionStatus from _eFact_Invoice where IdDocument = :Id", id).toString(), QStringLiteral("ok"));
        QVERIFY(!value(c, "select IndexDescarcare from _eFact_Invoice where IdDocument = :Id", id).toString().isEmpty());
        QVERIFY(value(c, "select DataResponse from _eFact_Invoice where IdDocument = :Id", id).isValid());
        // "PK" are the first bytes of a ZIP archive: the answer is stored as it was downloaded,
        // not unpacked.
        QVERIFY(value(c, "select Response from _eFact_Invoice where IdDocument = :Id", id).toByteArray().startsWith("PK"));
        // Every request made here left its messages (picked by their own ids); the last one fetched the answer.
        QCOMPARE(value(c, "select count(distinct m.Request) from _eFact_Messages m "
                          "where m.Request = any(string_to_array(:Id, ','))", made.join(u',')).toInt(), 3);
        // Goes from the invoice to its requests and on to their messages, and finds one download:
        // the status request that found the invoice still in process fetched nothing.
        QCOMPARE(value(c, "select count(*) from _eFact_DocumentXRequest x join _eFact_Messages m on m.Request = x.Request "
                          "where x.IdDocument = :Id and m.MessageType = 'descarcare'", id).toInt(), 1);
        // The server procedure fetches an answer that is missing (the window's way).
        db.ownerExecute(QStringLiteral("update _eFact_Invoice set Response = null where IdDocument = '%1'").arg(id));
        // Uses the index kept in the invoice's row, so clearing Response above loses nothing that
        // cannot be fetched again.
        value(c, "call _eFact_getResponseDescarcare(:Id)", id);
        QVERIFY(value(c, "select Response from _eFact_Invoice where IdDocument = :Id", id).toByteArray().startsWith("PK"));
        // A performed request is not performed again.
        const QString last = value(c, "select Request from _eFact_Request where IdDocument = :Id and TipRequest = 'upload' "
                                      "and Stare = 'finalizat' order by Creat desc limit 1", id).toString();
        // Performs the id of the finished upload again. The program must see that the request is
        // taken and stop with status 1 before it calls the service.
        r = runEFactura(db, last);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.output.contains("deja preluata"), qPrintable(r.output));
        // An accepted invoice is not uploaded a second time, whoever asks.
        QVERIFY(errorOf(c, "select * from _eFact_getInvoiceRequest(:Id)", id).contains("nu se trimite a doua oara"));
        // Counted by the simulator, by invoice number, so it shows what reached the service and
        // not what the database believes.
        QCOMPARE(sim.uploads("VTR-1002"), 1);
    }

    void rejectionErrorsAreStoredWithTheInvoice()
    {
        TestDatabase db;
        loadEFactDemo(db);
        Simulator sim;
        sim.configure(db);
        Connection c;
        c.open(db.connectionString());
        const QString id = demoId(2);
        // With the number changed, the document is generated again, because the upload sends the
        // stored text. The new number is all that differs from the invoice that ends "ok" in the
        // test above.
        db.ownerExecute(QStringLiteral("update _eFact_Invoice set NumarFactura = 'VTR-NOK-2' where IdDocument = '%1'; "
                                       "select _eFact_GenereazaXML('%1')").arg(id));
        QCOMPARE(runEFactura(db, request(c, "_eFact_getInvoiceRequest", id)).exitCode, 0);
        QCOMPARE(runEFactura(db, request(c, "_eFact_getStatusRequest", id)).exitCode, 0);
        // The second status request brings the refusal. The program still ends with 0: a refused
        // invoice is an exchange that worked, and the verdict is found in the invoice's row.
        QCOMPARE(runEFactura(db, request(c, "_eFact_getStatusRequest", id)).exitCode, 0);
        QCOMPARE(value(c, "select ExecutionStatus from _eFact_Invoice where IdDocument = :Id", id).toString(), QStringLiteral("nok"));
        QVERIFY(value(c, "select LastMessage from _eFact_Invoice where IdDocument = :Id", id).toString().contains("BR-RO-100"));
        // The refusal has two errors, and each is kept as its own message; LastMessage alone would
        // not show them both.
        QCOMPARE(value(c, "select count(*) from _eFact_DocumentXRequest x join _eFact_Messages m on m.Request = x.Request "
                          "where x.IdDocument = :Id and m.MessageType = 'eroare ANAF'", id).toInt(), 2);

        // A document the schema refuses is answered at once, with the service's text.
        db.ownerExecute(QStringLiteral("update _eFact_Invoice set Invoice = '<Invoice xmlns=\"urn:oasis:names:specification:ubl:"
                                       "schema:xsd:Invoice-2\"><Foo/></Invoice>' where IdDocument = '%1'").arg(id));
        // The invoice may be sent again because "nok" releases it. The document was put in place
        // by hand and must not be generated again before this, or the unknown element would be
        // gone.
        QCOMPARE(runEFactura(db, request(c, "_eFact_getInvoiceRequest", id)).exitCode, 0);
        // "1" marks a refusal at the upload itself, with no status request needed, while "nok"
        // marks one that came after processing.
        QCOMPARE(value(c, "select ExecutionStatus from _eFact_Invoice where IdDocument = :Id", id).toString(), QStringLiteral("1"));
        QVERIFY(value(c, "select LastMessage from _eFact_Invoice where IdDocument = :Id", id).toString()
                    .contains("Fisierul transmis nu este valid."));
    }

    // Each fault of the service, before or after it registered the upload: the invoice reaches
    // it once. An outcome that is not known is looked for in the service's message list; only an
    // upload proved absent (not listed a day later) is sent again.
    void eachInvoiceReachesTheServiceOnce_data()
    {
        // Passed to the simulator as the name of its fault, except for "down", "token" and
        // "expired", which the test brings about by other means.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("request");     // the upload's state after the run
        QTest::addColumn<QString>("message");     // the invoice's last message begins so
        QTest::addColumn<int>("registered");      // uploads the service took
        // Three outcomes are told apart. After an error 500, garbage or a hang nobody can tell
        // whether the upload was registered, so the request is "necunoscut" and the invoice stays
        // held.
        QTest::newRow("500 before registration") << "500" << "necunoscut" << "Rezultatul trimiterii facturii VTR-1002 nu se cunoaste inca" << 0;
        QTest::newRow("garbage") << "garbage" << "necunoscut" << "Rezultatul trimiterii facturii VTR-1002 nu se cunoaste inca" << 0;
        QTest::newRow("hang before registration") << "hang" << "necunoscut" << "Rezultatul trimiterii facturii VTR-1002 nu se cunoaste inca" << 0;
        // Here the service did register the upload, and only its answer was lost. The same run
        // finds the invoice in the message list and finishes the request, so the user never sees
        // it as unknown.
        QTest::newRow("answer lost after registration") << "lost" << "finalizat" << "Factura VTR-1002 a fost gasita in lista de mesaje ANAF" << 1;
        QTest::newRow("500 after registration") << "500-after" << "finalizat" << "Factura VTR-1002 a fost gasita in lista de mesaje ANAF" << 1;
        // In this row and the following ones it is certain that nothing was taken: the service
        // refused the call or could not be reached. The request ends as "eroare" and the invoice
        // may be sent again at once.
        QTest::newRow("limit of calls (HTTP 204)") << "limit" << "eroare" << "Eroare: S-a atins limita de apeluri catre serviciul e-Factura" << 0;
        QTest::newRow("down") << "down" << "eroare" << "Eroare: serviciul e-Factura nu poate fi contactat" << 0;
        QTest::newRow("wrong token") << "token" << "eroare" << "Eroare: Token invalid sau expirat" << 0;
        QTest::newRow("expired token") << "expired" << "eroare" << "Eroare: Token invalid sau expirat" << 0;
    }
    void eachInvoiceReachesTheServiceOnce()
    {
        QFETCH(QString, fault);
        // This variable hides the static function of the same name, so the function is called
        // below as TestEFactExchange::request.
        QFETCH(QString, request);
        QFETCH(QString, message);
        QFETCH(int, registered);
        TestDatabase db;
        loadEFactDemo(db);
        Simulator sim;
        sim.configure(db, 2);
        Connection c;
        c.open(db.connectionString());
        const QString id = demoId(2);
        // A refused token that cannot be renewed either (the renewal itself is tried elsewhere).
        if (fault == "token" || fault == "expired")
            db.ownerExecute("select _eFact_SetConf('RefreshToken', 'revoked')");
        if (fault == "down")
            db.ownerExecute("select _eFact_SetConf('ApiUrl', 'http://127.0.0.1:1/prod/FCTEL/rest/')");
        else if (fault == "token")
            db.ownerExecute("select _eFact_SetConf('Token', 'not-the-token')");
        else if (fault == "expired")
            sim.expireTokens();
        else
            sim.fault(fault, 1);
        const QString req = TestEFactExchange::request(c, "_eFact_getInvoiceRequest", id);
        const ExchangeRun r = runEFactura(db, req);
        // Status 0 only when the upload is known to be registered; an unknown outcome counts as a
        // failed run just as an error does.
        QVERIFY2(r.exitCode == (request == "finalizat" ? 0 : 1), qPrintable(r.output));
        QCOMPARE(value(c, "select Stare from _eFact_Request where Request = :Id", req).toString(), request);
        const QString last = value(c, "select LastMessage from _eFact_Invoice where IdDocument = :Id", id).toString();
        // Compares the beginning only, since details may follow in the message.
        QVERIFY2(last.startsWith(message), qPrintable(last));
        QCOMPARE(sim.uploads("VTR-1002"), registered);
        if (fault == "expired")
            return;   // the simulator keeps its tokens expired
        // Puts back the address and the token that "down" and "token" replaced, because the
        // exchanges from here on have to reach the service.
        sim.configure(db, 2);
        if (request == "finalizat") {
            // Found: recorded as accepted with the service's index; never sent again.
            QCOMPARE(value(c, "select ExecutionStatus from _eFact_Invoice where IdDocument = :Id", id).toString(), QStringLiteral("0"));
            QVERIFY(isDigits(value(c, "select IndexIncarcare from _eFact_Invoice where IdDocument = :Id", id).toString()));
            QVERIFY(errorOf(c, "select * from _eFact_getInvoiceRequest(:Id)", id).contains("nu se trimite a doua oara"));
            // The index found in the list is good for further work: a status request made with it
            // succeeds like one after an ordinary upload.
            QCOMPARE(runEFactura(db, TestEFactExchange::request(c, "_eFact_getStatusRequest", id)).exitCode, 0);
            QCOMPARE(sim.uploads("VTR-1002"), 1);
            return;
        }
        if (request == "necunoscut") {
            // Not sent again while unknown; a check right away cannot prove it absent yet.
            QVERIFY(errorOf(c, "select * from _eFact_getInvoiceRequest(:Id)", id).contains("nu are un rezultat cunoscut"));
            // The check itself succeeds, but not finding the upload so soon proves nothing, so the
            // request stays "necunoscut" and goes on holding the invoice.
            const ExchangeRun soon = runEFactura(db, TestEFactExchange::request(c, "_eFact_getCheckRequest", id));
            QVERIFY2(soon.exitCode == 0, qPrintable(soon.output));
            QCOMPARE(value(c, "select Stare from _eFact_Request where Request = :Id", req).toString(), QStringLiteral("necunoscut"));
            // A day later the list still does not show it: proved absent, with the evidence.
            db.ownerExecute(QStringLiteral("update _eFact_Request set Creat = Creat - interval '25 hours' where Request = '%1'").arg(req));
            // The statement above makes the upload 25 hours old, just past the day after which its
            // absence from the list counts as proof. Without that shift this check would end like
            // the previous one.
            const ExchangeRun later = runEFactura(db, TestEFactExchange::request(c, "_eFact_getCheckRequest", id));
            QVERIFY2(later.exitCode == 0, qPrintable(later.output));
            QCOMPARE(value(c, "select Stare from _eFact_Request where Request = :Id", req).toString(), QStringLiteral("eroare"));
            // The evidence is kept with the upload request and not with the check, so whoever
            // looks at the failed upload finds the reason there.
            QVERIFY(value(c, "select Rezultat from _eFact_Request where Request = :Id", req).toString()
                        .startsWith("Trimiterea nu a ajuns la ANAF: lista de mesaje ANAF din ultimele 3 zile"));
        }
        // Reached by the rows that ended in "eroare" at once and by the unknown ones now proved
        // absent. The service had counted no upload in either, so the single one below comes from
        // this run.
        const ExchangeRun again = runEFactura(db, TestEFactExchange::request(c, "_eFact_getInvoiceRequest", id));
        QVERIFY2(again.exitCode == 0, qPrintable(again.output));
        QCOMPARE(value(c, "select ExecutionStatus from _eFact_Invoice where IdDocument = :Id", id).toString(), QStringLiteral("0"));
        QCOMPARE(sim.uploads("VTR-1002"), 1);
    }

    // The program stopped: after its call went out (the service took the upload), or before it.
    void aStoppedProgramsUploadIsFoundNotRepeated()
    {
        TestDatabase db;
        loadEFactDemo(db);
        Simulator sim;
        sim.configure(db);
        Connection c;
        c.open(db.connectionString());
        const QString id = demoId(2);
        // The id of the upload is kept, because the check made later is a request of its own and
        // its result is recorded on this one.
        const QString req = request(c, "_eFact_getInvoiceRequest", id);
        QCOMPARE(runEFactura(db, req).exitCode, 0);
        // Stopped between the call and the record of its answer.
        db.ownerExecute(QStringLiteral("update _eFact_Request set Stare = 'trimis', Rezultat = null where Request = '%1'; "
                                       "update _eFact_Invoice set ExecutionStatus = '-1', IndexIncarcare = null where IdDocument = '%2'")
                            .arg(req, id));
        QVERIFY(errorOf(c, "select * from _eFact_getInvoiceRequest(:Id)", id).contains("nu are un rezultat cunoscut"));
        // The server refuses a new upload but still makes a check request, which is the way out
        // for an invoice that is held.
        const QString check = request(c, "_eFact_getCheckRequest", id);
        const ExchangeRun r = runEFactura(db, check);
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));
        // It is the old upload that becomes "finalizat", found in the message list although the
        // database had lost its index.
        QCOMPARE(value(c, "select Stare from _eFact_Request where Request = :Id", req).toString(), QStringLiteral("finalizat"));
        QVERIFY(isDigits(value(c, "select IndexIncarcare from _eFact_Invoice where IdDocument = :Id", id).toString()));
        // The explanation is filed under the upload request too, next to the messages of the call
        // it completes.
        QVERIFY(value(c, "select string_agg(TheMessage, '|') from _eFact_Messages where Request in (:Id)", req).toString()
                    .contains("a fost gasita in lista de mesaje ANAF"));
        QCOMPARE(sim.uploads("VTR-1002"), 1);

        // Stopped after taking the request, before its call: nothing went out, sent at once.
        const QString id3 = demoId(7);
        // Demo invoice 7 has a status already; clearing it and generating the document makes the
        // invoice ready to send.
        db.ownerExecute(QStringLiteral("update _eFact_Invoice set ExecutionStatus = null where IdDocument = '%1'; "
                                       "select _eFact_GenereazaXML('%1')").arg(id3));
        const QString taken = request(c, "_eFact_getInvoiceRequest", id3);
        // "preluat" is set before the call and "trimis" once it goes out, so a request still in
        // "preluat" cannot have reached the service.
        db.ownerExecute(QStringLiteral("update _eFact_Request set Stare = 'preluat' where Request = '%1'").arg(taken));
        // No day of waiting here: the state alone proves that nothing was sent, so the first check
        // ends the upload as "eroare" and the invoice is free.
        QCOMPARE(runEFactura(db, request(c, "_eFact_getCheckRequest", id3)).exitCode, 0);
        QCOMPARE(value(c, "select Stare from _eFact_Request where Request = :Id", taken).toString(), QStringLiteral("eroare"));
        QCOMPARE(runEFactura(db, request(c, "_eFact_getInvoiceRequest", id3)).exitCode, 0);
        QCOMPARE(sim.uploads("VTR/2024/1007"), 1);
    }

    // Two users, or two windows: one upload at a time holds the invoice, whatever path asks.
    void theServerRefusesASecondUpload()
    {
        TestDatabase db;
        loadEFactDemo(db);
        // Two connections to one database stand for two users; the exchange program and the
        // simulator are not needed, as the refusal comes from the server.
        Connection a, b;
        a.open(db.connectionString());
        b.open(db.connectionString());
        const QString id = demoId(2);
        // The request is made but never performed. Its existence is enough to hold the invoice,
        // before a program has even taken it.
        const QString first = request(a, "_eFact_getInvoiceRequest", id);
        QVERIFY(!first.isEmpty());
        QVERIFY(errorOf(b, "select * from _eFact_getInvoiceRequest(:Id)", id).contains("nu are un rezultat cunoscut"));
        // The constraint itself, below the function.
        QVERIFY(errorOf(b, "select _eFact_NewRequest('upload', :Id)", id).contains("ux_efact_request_upload"));
        // Refused uploads do not hold it: one refused at upload, then a new one.
        db.ownerExecute(QStringLiteral("update _eFact_Request set Stare = 'refuzat' where Request = '%1'").arg(first));
        // A refused upload leaves the unique index free, so the second user gets a new request. If
        // "refuzat" went on counting, a refused invoice could never be sent in corrected form.
        QCOMPARE(errorOf(b, "select * from _eFact_getInvoiceRequest(:Id)", id), QString());
    }

    // A sent invoice is read-only on the server for every path; the exchange still records.
    void aSentInvoiceIsReadOnly_data()
    {
        QTest::addColumn<QString>("sql");
        // Each statement must name its target by :Id, because it is run twice: on a sent invoice,
        // where it must fail, and on a refused one, where it must succeed.
        QTest::newRow("number") << "update _eFact_Invoice set NumarFactura = 'X' where IdDocument = :Id";
        QTest::newRow("total") << "update _eFact_Invoice set Valoare = Valoare + 1 where IdDocument = :Id";
        QTest::newRow("xml") << "update _eFact_Invoice set Invoice = null where IdDocument = :Id";
        QTest::newRow("delete") << "delete from _eFact_Invoice where IdDocument = :Id";
        QTest::newRow("line changed") << "update _eFact_InvoiceDetail set Cantitate = 2 where IdDocument = :Id";
        QTest::newRow("line added") << "insert into _eFact_InvoiceDetail (IdDocument, IdDetail, Produs) values (:Id, 'x-1', 'p')";
        QTest::newRow("line deleted") << "delete from _eFact_InvoiceDetail where IdDocument = :Id";
        // Moves the lines of another invoice into this one. A guard that looked only at the
        // invoice a line belonged to before the change would let it through.
        QTest::newRow("line moved in") << "update _eFact_InvoiceDetail set IdDocument = :Id where IdDocument = '{EF000001-0000-4000-8000-000000000001}'";
        QTest::newRow("payment") << "insert into _eFact_Payment (IdDocument, Cont, Banca) values (:Id, 'RO1', 'B')";
        QTest::newRow("payment changed") << "update _eFact_Payment set Banca = 'Alta' where IdDocument = :Id";
    }
    void aSentInvoiceIsReadOnly()
    {
        QFETCH(QString, sql);
        TestDatabase db;
        loadEFactDemo(db);
        Connection c;
        c.open(db.connectionString());
        const QString sent = demoId(3);   // accepted at upload ("0")
        // Runs over an ordinary connection with plain SQL, so the protection is shown to be in the
        // database and not in a window or a procedure.
        const QString error = errorOf(c, sql, sent);
        QVERIFY2(error.contains("a fost trimisa pe ANAF si nu mai poate fi modificata"), qPrintable(error));
        // These two columns stay writable because the exchange records its progress in them after
        // the upload; locking the whole row would stop the status from ever reaching "ok".
        QCOMPARE(errorOf(c, "update _eFact_Invoice set LastMessage = 'x', ExecutionStatus = 'ok' where IdDocument = :Id", sent), QString());
        // Made again, its document is the one it was sent with.
        const QString stored = value(c, "select Invoice from _eFact_Invoice where IdDocument = :Id", sent).toString();
        QCOMPARE(value(c, "select xml from _eFact_GenereazaXML(:Id)", sent).toString(), stored);
        // An invoice the service refused ("nok") may be corrected.
        QCOMPARE(errorOf(c, sql, demoId(5)), QString());
    }

    void twoProgramsPerformARequestOnce()
    {
        TestDatabase db;
        loadEFactDemo(db);
        Simulator sim;
        sim.configure(db);
        Connection c;
        c.open(db.connectionString());
        // Both programs get the same id. Two ids could not be had, as the server makes no second
        // upload request while this one is open.
        const QString req = request(c, "_eFact_getInvoiceRequest", demoId(2));
        const QList<ExchangeRun> runs = runEFacturaTogether(db, req, 2);
        QCOMPARE(runs.at(0).exitCode + runs.at(1).exitCode, 1);   // one 0, one 1
        // One upload message in the table shows that the loser stopped before its call and did not
        // merely report an error afterwards.
        QCOMPARE(value(c, "select count(*) from _eFact_Messages where Request = :Id and MessageType = 'upload'", req).toInt(), 1);
    }

    void indexesThatAreNotDigitsAreRefused()
    {
        TestDatabase db;
        loadEFactDemo(db);
        Simulator sim;
        sim.configure(db);
        Connection c;
        c.open(db.connectionString());
        const QString id = demoId(3);
        // Read as part of a web address, the ampersand would start another parameter, so the value
        // must be refused before a call is built from it.
        db.ownerExecute(QStringLiteral("update _eFact_Invoice set IndexIncarcare = '12&x=1' where IdDocument = '%1'").arg(id));
        // The server still makes the request; the exchange program refuses it, ends with 1 and
        // leaves the reason on the invoice.
        const ExchangeRun r = runEFactura(db, request(c, "_eFact_getStatusRequest", id));
        QCOMPARE(r.exitCode, 1);
        QVERIFY(value(c, "select LastMessage from _eFact_Invoice where IdDocument = :Id", id).toString().contains("nu este un numar"));
        // Here the value comes as an argument and not from a table, and the procedure applies the
        // same rule. The third form, '../1', is tried on the download index.
        QVERIFY(errorOf(c, "call _eFact_getInvoiceANAF('12 or 1=1')").contains("nu este un numar"));
        db.ownerExecute(QStringLiteral("update _eFact_Invoice set IndexDescarcare = '../1' where IdDocument = '%1'").arg(id));
        QVERIFY(errorOf(c, "call _eFact_getResponseDescarcare(:Id)", id).contains("nu este un numar"));
    }

    // Answers from outside that would exhaust memory or read local files are refused with the
    // reason, and nothing of them is stored: an archive that unpacks beyond the limit, a document
    // declaring an external entity, a PDF said to be something else.
    void hostileAnswersAreRefused_data()
    {
        QTest::addColumn<QString>("fault");
        // "pdf" is a third path: the server procedure that fetches the PDF of a received invoice.
        QTest::addColumn<QString>("path");     // received: the server procedure; sent: the exchange program
        QTest::addColumn<QString>("text");
        QTest::newRow("zip bomb, received invoice") << "bomb" << "received" << "depaseste 20 MB dezarhivat";
        QTest::newRow("external entity, received invoice") << "xxe" << "received" << "DOCTYPE";
        QTest::newRow("zip bomb, answer of a sent invoice") << "bomb" << "sent" << "depaseste 20 MB dezarhivat";
        QTest::newRow("external entity, answer of a sent invoice") << "xxe" << "sent" << "DOCTYPE";
        QTest::newRow("PDF said to be JSON") << "mislabelled" << "pdf" << "raspuns neasteptat de la serviciul e-Factura (HTTP 200)";
    }
    void hostileAnswersAreRefused()
    {
        QFETCH(QString, fault);
        QFETCH(QString, path);
        QFETCH(QString, text);
        TestDatabase db;
        loadEFactDemo(db);
        // Two received messages are enough: the test works on the first of them, 4100000000.
        Simulator sim({"--received", "2"});
        sim.configure(db);
        Connection c;
        c.open(db.connectionString());
        if (path == "sent") {
            const QString id = demoId(2);
            QCOMPARE(runEFactura(db, request(c, "_eFact_getInvoiceRequest", id)).exitCode, 0);
            QCOMPARE(runEFactura(db, request(c, "_eFact_getStatusRequest", id)).exitCode, 0);   // in prelucrare
            // Set only now, after the upload and the first status request, so that it meets the
            // run that also downloads the answer.
            sim.fault(fault, 1);
            // Status 0 and "ok" on the invoice: the service's verdict is kept even though the
            // archive with it was refused. Losing the verdict would leave an accepted invoice
            // looking unfinished.
            QCOMPARE(runEFactura(db, request(c, "_eFact_getStatusRequest", id)).exitCode, 0);
            QCOMPARE(value(c, "select ExecutionStatus from _eFact_Invoice where IdDocument = :Id", id).toString(), QStringLiteral("ok"));
            const QString last = value(c, "select LastMessage from _eFact_Invoice where IdDocument = :Id", id).toString();
            QVERIFY2(last.startsWith("Raspunsul nu a putut fi descarcat: ") && last.contains(text), qPrintable(last));
            // Nothing is stored of the refused archive, so the invoice still shows that its answer
            // is missing.
            QVERIFY(value(c, "select Response from _eFact_Invoice where IdDocument = :Id", id).isNull());
            return;
        }
        db.ownerExecute("delete from _eFact_In_List");
        value(c, "call _eFact_getLastMessages_ANAF(60)");
        const QString id = QStringLiteral("4100000000");
        // A PDF request fetches an invoice that is only listed first. Downloading it here, before
        // the fault is set, makes the fault meet the PDF call and not the invoice.
        if (path == "pdf")
            value(c, "call _eFact_getInvoiceANAF(:Id)", id);
        sim.fault(fault, 1);
        const QString error = errorOf(c, path == "pdf" ? "call _eFact_getPDFANAF(:Id)" : "call _eFact_getInvoiceANAF(:Id)", id);
        QVERIFY2(error.contains("Eroare: ") && error.contains(text), qPrintable(error));
        // "root:" would show the content of a local file pulled in through the external entity.
        // coalesce() is needed because joining a null to a text gives null in SQL, and the check
        // would then pass without looking at the other column.
        QVERIFY(value(c, "select coalesce(XmlDescarcare, '') || coalesce(encode(PDFFile, 'escape'), '') from _eFact_In_Invoice "
                         "where Id = :Id", id).toString().indexOf("root:") < 0);
        // Looks at a column filled only by success: PDFFile for the PDF, and Partener, which comes
        // from the document, for an invoice.
        QVERIFY(value(c, path == "pdf" ? "select PDFFile from _eFact_In_Invoice where Id = :Id"
                                       : "select Partener from _eFact_In_Invoice where Id = :Id", id).isNull());
    }

    // Where each invoice goes: a natural-person buyer to uploadb2c, a foreign buyer, self-billing
    // and enforcement with their flags; the service's refusal in its words.
    void eachInvoiceIsUploadedAsItIsFiled_data()
    {
        // An SQL assignment put into the update of the invoice; empty leaves the demo invoice as
        // it is.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("call");    // empty: refused at upload
        QTest::addColumn<QString>("message");
        // The call column is the simulator's own record of the upload: the name of the operation
        // and then the flags it was given, or nothing when it refused.
        QTest::newRow("company") << "" << "upload" << "";
        QTest::newRow("natural person") << "CodFiscalCumparator = '1850101123456'" << "uploadb2c" << "";
        QTest::newRow("natural person not named") << "CodFiscalCumparator = '0000000000000'" << "uploadb2c" << "";
        QTest::newRow("foreign buyer") << "CodTaraCumparator = 'DE', CodJudetCumparator = null, CodFiscalCumparator = 'DE811569869'"
                                       << "upload extern=DA" << "";
        QTest::newRow("self-billing") << "Autofactura = true" << "upload autofactura=DA" << "";
        QTest::newRow("enforcement, registered") << "Executare = true" << "upload executare=DA" << "";
        QTest::newRow("enforcement, not registered") << "Executare = true" << ""
            << "refuzata la incarcare: CIF introdus= 18547290 nu este inregistrat in Registrul RO e-Factura executari silite";
    }
    void eachInvoiceIsUploadedAsItIsFiled()
    {
        QFETCH(QString, change);
        QFETCH(QString, call);
        QFETCH(QString, message);
        TestDatabase db;
        loadEFactDemo(db);
        // Both enforcement rows make the same change to the invoice. What differs is whether the
        // simulator was started with the seller's code as registered, and that decides between
        // acceptance and refusal.
        Simulator sim(call.contains("executare") ? QStringList{"--executare-cif", "18547290"} : QStringList{});
        sim.configure(db);
        Connection c;
        c.open(db.connectionString());
        const QString id = demoId(2);
        // The document is generated again, so that what is sent agrees with the changed columns.
        if (!change.isEmpty())
            db.ownerExecute(QStringLiteral("update _eFact_Invoice set %1 where IdDocument = '%2'; select _eFact_GenereazaXML('%2')")
                                .arg(change, id));
        const ExchangeRun r = runEFactura(db, request(c, "_eFact_getInvoiceRequest", id));
        // Holds for the refused row as well: a refusal by the service is an answer, not a failure
        // of the program.
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));
        QCOMPARE(sim.lastCall("VTR-1002"), call);
        // An empty call means a refusal at upload, so the status is "1"; in the other rows it is
        // "0", taken but not yet judged.
        QCOMPARE(value(c, "select ExecutionStatus from _eFact_Invoice where IdDocument = :Id", id).toString(),
                 call.isEmpty() ? QStringLiteral("1") : QStringLiteral("0"));
        QVERIFY2(value(c, "select LastMessage from _eFact_Invoice where IdDocument = :Id", id).toString().contains(message),
                 qPrintable(value(c, "select LastMessage from _eFact_Invoice where IdDocument = :Id", id).toString()));
    }

    // More messages than one list answer holds: the paginated list, by the server procedure and
    // by the exchange program looking for an upload whose answer was lost.
    void longListsAreReadPageByPage()
    {
        TestDatabase db;
        loadEFactDemo(db);
        // Seven messages at one to a page make seven pages, so a reader that stops after the first
        // finds one message instead of seven.
        Simulator sim({"--received", "7", "--page-size", "1"});
        sim.configure(db, 2);
        Connection c;
        c.open(db.connectionString());
        // The demo data has received invoices of its own; they are removed so that the count below
        // is of the listed ones only.
        db.ownerExecute("delete from _eFact_In_List; delete from _eFact_In_Invoice");
        value(c, "call _eFact_getLastMessages_ANAF(60)");
        QCOMPARE(value(c, "select count(*) from _eFact_In_Invoice").toInt(), 7);
        const QString id = demoId(2);
        // Registers the upload but loses the answer, so the program has to look for it in a list
        // that is itself split into pages.
        sim.fault("lost", 1);
        const QString req = request(c, "_eFact_getInvoiceRequest", id);
        const ExchangeRun r = runEFactura(db, req);
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));
        // "finalizat" shows that the upload was found among the pages; had it been missed, the
        // state would be "necunoscut".
        QCOMPARE(value(c, "select Stare from _eFact_Request where Request = :Id", req).toString(), QStringLiteral("finalizat"));
        QCOMPARE(sim.uploads("VTR-1002"), 1);
    }

    // The service checks the business rules after the upload (the simulator with efactcheck's
    // rules): a document they refuse comes back "nok" with each rule's error for the user.
    void aDocumentTheRulesRefuseIsNokWithTheirErrors()
    {
        TestDatabase db;
        loadEFactDemo(db);
        // Starts the simulator with the rule files. The tests without this option get their
        // verdict from the simulator's simple behaviour.
        Simulator sim({"--rules", DECLARATII_UBL_RULES});
        sim.configure(db, 120);
        Connection c;
        c.open(db.connectionString());
        const QString id = demoId(2);
        // Changes the amount due in the stored document alone and keeps the opening tag through
        // \1, so the text reads 999999.99 with its currency intact. The document is not generated
        // again, as that would undo the change.
        db.ownerExecute(QStringLiteral("update _eFact_Invoice set Invoice = regexp_replace(Invoice, "
                                       "'(<cbc:PayableAmount[^>]*>)[^<]*', '\\1999999.99') where IdDocument = '%1'").arg(id));
        // The upload is accepted, since a wrong sum still fits the schema; only the rules, applied
        // afterwards, can find it.
        QCOMPARE(runEFactura(db, request(c, "_eFact_getInvoiceRequest", id)).exitCode, 0);
        QCOMPARE(runEFactura(db, request(c, "_eFact_getStatusRequest", id)).exitCode, 0);
        QCOMPARE(runEFactura(db, request(c, "_eFact_getStatusRequest", id)).exitCode, 0);
        QCOMPARE(value(c, "select ExecutionStatus from _eFact_Invoice where IdDocument = :Id", id).toString(), QStringLiteral("nok"));
        const QString errors = value(c, "select string_agg(m.TheMessage, '|') from _eFact_DocumentXRequest x "
                                        "join _eFact_Messages m on m.Request = x.Request "
                                        "where x.IdDocument = :Id and m.MessageType = 'eroare ANAF'", id).toString();
        // The rule's code must reach the messages. An amount of 999999.99 cannot agree with the
        // totals of the same document, which is what this rule compares.
        QVERIFY2(errors.contains("[BR-CO-16]"), qPrintable(errors));
        // The same document untouched is accepted.
        const QString good = demoId(7);
        // Invoice 7 is made ready to send by clearing its status. It shows that "nok" came from
        // the changed amount and not from rules that refuse everything.
        db.ownerExecute(QStringLiteral("update _eFact_Invoice set ExecutionStatus = null where IdDocument = '%1'; "
                                       "select _eFact_GenereazaXML('%1')").arg(good));
        QCOMPARE(runEFactura(db, request(c, "_eFact_getInvoiceRequest", good)).exitCode, 0);
        QCOMPARE(runEFactura(db, request(c, "_eFact_getStatusRequest", good)).exitCode, 0);
        QCOMPARE(runEFactura(db, request(c, "_eFact_getStatusRequest", good)).exitCode, 0);
        QCOMPARE(value(c, "select ExecutionStatus from _eFact_Invoice where IdDocument = :Id", good).toString(), QStringLiteral("ok"));
    }

    void dailyLimitsReachTheUserInTheServiceWords()
    {
        TestDatabase db;
        loadEFactDemo(db);
        // Limits of one a day let the second call of each kind run into them.
        Simulator sim({"--status-limit", "1", "--download-limit", "1"});
        sim.configure(db);
        Connection c;
        c.open(db.connectionString());
        const QString id = demoId(2);
        QCOMPARE(runEFactura(db, request(c, "_eFact_getInvoiceRequest", id)).exitCode, 0);
        QCOMPARE(runEFactura(db, request(c, "_eFact_getStatusRequest", id)).exitCode, 0);
        // The first status request used up the day's allowance. This one ends with 1, because the
        // question was not answered and the invoice's state is still unknown.
        QCOMPARE(runEFactura(db, request(c, "_eFact_getStatusRequest", id)).exitCode, 1);
        // Compared in full: the "1" in the sentence is the limit set above, passed on in the
        // service's own text.
        QCOMPARE(value(c, "select LastMessage from _eFact_Invoice where IdDocument = :Id", id).toString(),
                 QStringLiteral("Eroare: S-au facut deja 1 descarcari de mesaj in cursul zilei"));
        c.open(db.connectionString());
        value(c, "call _eFact_getLastMessages_ANAF(60)");
        // Takes a message that is listed but not yet downloaded (Partener is still null), so that
        // the next call is the first download of it. The ids of the simulator begin with 41, which
        // leaves out the demo rows.
        const QString first = value(c, "select min(Id) from _eFact_In_Invoice where Partener is null and Id like '41%'").toString();
        value(c, "call _eFact_getInvoiceANAF(:Id)", first);
        // The same message again: this limit counts downloads for each message, and the text names
        // its id.
        const QString error = errorOf(c, "call _eFact_getInvoiceANAF(:Id)", first);
        QVERIFY2(error.contains(QStringLiteral("Eroare: S-au facut deja 1 descarcari la mesajul cu id_descarcare=%1 in cursul zilei")
                                    .arg(first)), qPrintable(error));
    }

    void listDownloadAndPdf()
    {
        TestDatabase db;
        loadEFactDemo(db);
        Simulator sim({"--received", "6"});
        sim.configure(db);
        Connection c;
        c.open(db.connectionString());
        // 60 days is the longest period accepted, and 61 is refused before anything is asked of
        // the service.
        QVERIFY(errorOf(c, "call _eFact_getLastMessages_ANAF(61)").contains("intre 1 si 60"));
        db.ownerExecute("delete from _eFact_In_List");
        const int before = 0;
        // A listing creates one row for each message, with the document's columns still empty;
        // getInvoiceANAF fills them later.
        value(c, "call _eFact_getLastMessages_ANAF(60)");
        QCOMPARE(value(c, "select count(*) from _eFact_In_Invoice").toInt(), before + 6);
        value(c, "call _eFact_getLastMessages_ANAF(60)");                    // the same list again adds nothing
        QCOMPARE(value(c, "select count(*) from _eFact_In_Invoice").toInt(), before + 6);
        const QString id = QStringLiteral("4100000000");
        // Null here is what makes the check after the download mean something: the partner's name
        // is read from the document, not from the list.
        QVERIFY(value(c, "select Partener from _eFact_In_Invoice where Id = :Id", id).isNull());
        value(c, "call _eFact_getInvoiceANAF(:Id)", id);
        QVERIFY(!value(c, "select Partener from _eFact_In_Invoice where Id = :Id", id).toString().isEmpty());
        QVERIFY(!value(c, "select NumarFactura from _eFact_In_Invoice where Id = :Id", id).toString().isEmpty());
        QVERIFY(value(c, "select Response from _eFact_In_Invoice where Id = :Id", id).toByteArray().startsWith("PK"));
        // Accepts the root element with or without a namespace prefix, as issuers write both; the
        // blank after the name rules out longer element names.
        QVERIFY(value(c, "select XmlDescarcare from _eFact_In_Invoice where Id = :Id", id).toString()
                    .contains(QRegularExpression("<(\\w+:)?(Invoice|CreditNote) ")));
        value(c, "call _eFact_getPDFANAF(:Id)", id);
        // "%PDF-" is how a PDF file begins, so an error text stored in its place would be noticed.
        QVERIFY(value(c, "select PDFFile from _eFact_In_Invoice where Id = :Id", id).toByteArray().startsWith("%PDF-"));
        // The PDF of an invoice only listed fetches the invoice first.
        value(c, "call _eFact_getPDFANAF('4100000001')");
        QVERIFY(value(c, "select PDFFile from _eFact_In_Invoice where Id = '4100000001'").toByteArray().startsWith("%PDF-"));
        QVERIFY(!value(c, "select Partener from _eFact_In_Invoice where Id = '4100000001'").toString().isEmpty());
        // Without messages in the period the service answers with an error that is no failure.
        Simulator empty({"--received", "0"});
        // From here the database talks to a second simulator without messages; the first still
        // runs but is no longer asked.
        empty.configure(db);
        QCOMPARE(errorOf(c, "call _eFact_getLastMessages_ANAF(3)"), QString());
        QCOMPARE(value(c, "select TheMessage from _eFact_Messages where MessageType = 'lista' order by IdMessage desc limit 1").toString(),
                 QStringLiteral("Nu exista mesaje in ultimele 3 zile"));
        // The service's information request.
        const QString req = value(c, "select Request from _eFact_getGeneralRequest('getinfo')").toString();
        // A general request belongs to no invoice, so its result is read by the request's id and
        // not from an invoice row.
        const ExchangeRun r = runEFactura(db, req);
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));
        QVERIFY(value(c, "select TheMessage from _eFact_Messages where Request = :Id", req).toString().startsWith("Serviciul e-Factura raspunde"));
    }

    void tokenRenewalNeverFailsTheOpening()
    {
        TestDatabase db;
        loadEFactDemo(db);
        Simulator sim;
        sim.configure(db);
        // An expiry in the past makes the renewal due at once. The refresh token and the client's
        // name and secret are those the simulator accepts.
        db.ownerExecute("select _eFact_SetConf('TokenExpira', '2020-01-01 00:00:00'), "
                        "_eFact_SetConf('RefreshToken', 'demo-refresh-0001'), _eFact_SetConf('ClientId', 'demo-client'), "
                        "_eFact_SetConf('ClientSecret', 'demo-secret')");
        Connection c;
        c.open(db.connectionString());
        value(c, "call _eFact_CheckRefreshToken()");
        // The token is read with the administrator's rights, straight from the table; the user's
        // connection reads the configuration through _eFact_ConfView.
        const QString token = TestDatabase::adminValue(db.name(), "select ConfValue from _eFact_Conf where Conf = 'Token'").toString();
        // The prefix marks a token issued by the simulator, so the configured one has really been
        // replaced.
        QVERIFY2(token.startsWith("sim-"), qPrintable(token));
        // Compared as text, which works because the year comes first in the stored form.
        QVERIFY(value(c, "select ConfValue from _eFact_ConfView where Conf = 'TokenExpira'").toString() > QStringLiteral("2026"));
        // The renewed token works.
        QCOMPARE(runEFactura(db, request(c, "_eFact_getInvoiceRequest", demoId(2))).exitCode, 0);
        // A service out of reach or a refused renewal leave a message, never an error.
        db.ownerExecute("select _eFact_SetConf('TokenExpira', ''), _eFact_SetConf('TokenUrl', 'http://127.0.0.1:1/token')");
        // Nothing listens on port 1, so the renewal fails on the connection. An error here would
        // reach the user while the program opens, and keep out those who do not need the service.
        QCOMPARE(errorOf(c, "call _eFact_CheckRefreshToken()"), QString());
        // Back to the simulator's renewal address, now with a refresh token it refuses: the second
        // kind of failure, an answer instead of silence.
        db.ownerExecute(QStringLiteral("select _eFact_SetConf('TokenUrl', 'http://127.0.0.1:%1/anaf-oauth2/v1/token'), "
                                       "_eFact_SetConf('RefreshToken', 'revoked')").arg(sim.port()));
        QCOMPARE(errorOf(c, "call _eFact_CheckRefreshToken()"), QString());
        // A failed renewal must leave the old token in place; clearing it would take away a token
        // that may still work.
        QCOMPARE(TestDatabase::adminValue(db.name(), "select ConfValue from _eFact_Conf where Conf = 'Token'").toString(), token);
        QVERIFY(value(c, "select TheMessage from _eFact_Messages where MessageType = 'token' order by IdMessage desc limit 1")
                    .toString().startsWith("Tokenul nu a putut fi reinnoit: Refresh token invalid"));
    }

    // The service refuses the token (HTTP 401): the exchange has it renewed once and makes the
    // call again with the new one; when the renewal is refused too, nothing reached the service.
    void refusedTokenIsRenewedAndUsed()
    {
        TestDatabase db;
        loadEFactDemo(db);
        Simulator sim;
        sim.configure(db);
        // An expiry far ahead keeps the date from causing a renewal, so the one seen below can
        // come only from the service's refusal.
        db.ownerExecute("select _eFact_SetConf('TokenExpira', '2099-01-01 00:00:00'), _eFact_SetConf('RefreshToken', 'revoked'), "
                        "_eFact_SetConf('ClientId', 'demo-client'), _eFact_SetConf('ClientSecret', 'demo-secret')");
        Connection c;
        c.open(db.connectionString());
        const QString id = demoId(2);
        // The simulator stops accepting the tokens it knows, while the database still believes its
        // own to be valid.
        sim.expireTokens();
        ExchangeRun r = runEFactura(db, request(c, "_eFact_getInvoiceRequest", id));
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.output.contains("Tokenul nu a putut fi reinnoit: Refresh token invalid"), qPrintable(r.output));
        // The refused call was not registered, so the outcome is certain and the invoice is free
        // for the next request.
        QCOMPARE(sim.uploads("VTR-1002"), 0);
        // The program's output can end up in logs, so the access token must not appear in it, not
        // even when the token is what failed.
        QVERIFY(!r.output.contains("demo-token-0001"));

        // Only the refresh token changes. The access token is still refused, so the next run has
        // to renew it in the middle of its work.
        db.ownerExecute("select _eFact_SetConf('RefreshToken', 'demo-refresh-0001')");
        r = runEFactura(db, request(c, "_eFact_getInvoiceRequest", id));
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));
        // The call was made twice, first with the refused token and then with the new one, but
        // only the second was registered.
        QCOMPARE(sim.uploads("VTR-1002"), 1);
        // The new token is stored and not just used by that run, so later runs start with it.
        const QString token = TestDatabase::adminValue(db.name(), "select ConfValue from _eFact_Conf where Conf = 'Token'").toString();
        QVERIFY2(token.startsWith("sim-"), qPrintable(token));
        QVERIFY(!r.output.contains(token));
        // Matches the full text of a successful renewal, so the failed attempt above is not
        // counted.
        const QString renewed = "select count(*) from _eFact_Messages where MessageType = 'token' and TheMessage = 'Tokenul de acces a fost reinnoit'";
        QCOMPARE(value(c, renewed).toInt(), 1);
        // The next call goes out with the renewed token, without another renewal.
        r = runEFactura(db, request(c, "_eFact_getStatusRequest", id));
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));
        // Still one: had the new token not been saved, this run would have been refused and would
        // have renewed it again.
        QCOMPARE(value(c, renewed).toInt(), 1);
    }
};

QTEST_GUILESS_MAIN(TestEFactExchange)
#include "tst_EFactExchange.moc"
