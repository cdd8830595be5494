// The exchange program and the server procedures against the simulator: upload and status,
// rejections with their errors, faults of the service, requests performed once, refused
// indexes, daily limits told in the service's words, lists, downloads, PDF, token renewal.
#include "Connection.h"
#include "EFactFixture.h"
#include "Query.h"

#include <QTest>

namespace {
QString demoId(int n) { return QStringLiteral("{EF000001-0000-4000-8000-%1}").arg(n, 12, 10, QChar(u'0')); }
}

class TestEFactExchange : public QObject
{
    Q_OBJECT

    static QVariant value(Connection &c, const QString &sql, const QString &id = {})
    {
        Query q(c, sql);
        if (q.hasParam(QStringLiteral("Id")))
            q.setParamValue(QStringLiteral("Id"), id);
        q.open();
        return q.eof() ? QVariant() : q.value(0);
    }
    static QString request(Connection &c, const QString &function, const QString &id)
    {
        return value(c, QStringLiteral("select Request from %1(:Id)").arg(function), id).toString();
    }
    static QString errorOf(Connection &c, const QString &sql, const QString &id = {})
    {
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
        ExchangeRun r = runEFactura(db, request(c, "_eFact_getInvoiceRequest", id));
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));
        QCOMPARE(value(c, "select ExecutionStatus from _eFact_Invoice where IdDocument = :Id", id).toString(), QStringLiteral("0"));
        const QString index = value(c, "select IndexIncarcare from _eFact_Invoice where IdDocument = :Id", id).toString();
        QVERIFY(QRegularExpression("^[0-9]+$").match(index).hasMatch());
        r = runEFactura(db, request(c, "_eFact_getStatusRequest", id));
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(value(c, "select ExecutionStatus from _eFact_Invoice where IdDocument = :Id", id).toString(),
                 QStringLiteral("in prelucrare"));
        r = runEFactura(db, request(c, "_eFact_getStatusRequest", id));
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));
        QCOMPARE(value(c, "select ExecutionStatus from _eFact_Invoice where IdDocument = :Id", id).toString(), QStringLiteral("ok"));
        QVERIFY(!value(c, "select IndexDescarcare from _eFact_Invoice where IdDocument = :Id", id).toString().isEmpty());
        QVERIFY(value(c, "select DataResponse from _eFact_Invoice where IdDocument = :Id", id).isValid());
        QVERIFY(value(c, "select Response from _eFact_Invoice where IdDocument = :Id", id).toByteArray().startsWith("PK"));
        // Every request of the invoice left its messages; the last one fetched the answer.
        QCOMPARE(value(c, "select count(distinct m.Request) from _eFact_DocumentXRequest x join _eFact_Messages m "
                          "on m.Request = x.Request where x.IdDocument = :Id and x.Request not like '{EF%'", id).toInt(), 3);
        QCOMPARE(value(c, "select count(*) from _eFact_DocumentXRequest x join _eFact_Messages m on m.Request = x.Request "
                          "where x.IdDocument = :Id and m.MessageType = 'descarcare'", id).toInt(), 1);
        // The server procedure fetches an answer that is missing (the window's way).
        db.ownerExecute(QStringLiteral("update _eFact_Invoice set Response = null where IdDocument = '%1'").arg(id));
        value(c, "call _eFact_getResponseDescarcare(:Id)", id);
        QVERIFY(value(c, "select Response from _eFact_Invoice where IdDocument = :Id", id).toByteArray().startsWith("PK"));
        // A performed request is not performed again.
        const QString last = value(c, "select Request from _eFact_Request where IdDocument = :Id and TipRequest = 'upload' "
                                      "and Stare = 'finalizat' order by Creat desc limit 1", id).toString();
        r = runEFactura(db, last);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.output.contains("deja preluata"), qPrintable(r.output));
    }

    void rejectionErrorsAreStoredWithTheInvoice()
    {
        TestDatabase db;
        loadEFactDemo(db);
        Simulator sim;
        sim.configure(db);
        Connection c;
        c.open(db.connectionString());
        const QString id = demoId(6);
        db.ownerExecute(QStringLiteral("update _eFact_Invoice set NumarFactura = 'VTR-NOK-6', ExecutionStatus = null, "
                                       "IndexIncarcare = null where IdDocument = '%1'; select _eFact_GenereazaXML('%1')").arg(id));
        QCOMPARE(runEFactura(db, request(c, "_eFact_getInvoiceRequest", id)).exitCode, 0);
        QCOMPARE(runEFactura(db, request(c, "_eFact_getStatusRequest", id)).exitCode, 0);
        QCOMPARE(runEFactura(db, request(c, "_eFact_getStatusRequest", id)).exitCode, 0);
        QCOMPARE(value(c, "select ExecutionStatus from _eFact_Invoice where IdDocument = :Id", id).toString(), QStringLiteral("nok"));
        QVERIFY(value(c, "select LastMessage from _eFact_Invoice where IdDocument = :Id", id).toString().contains("BR-RO-100"));
        QCOMPARE(value(c, "select count(*) from _eFact_DocumentXRequest x join _eFact_Messages m on m.Request = x.Request "
                          "where x.IdDocument = :Id and m.MessageType = 'eroare ANAF'", id).toInt(), 2);

        // A document the schema refuses is answered at once, with the service's text.
        db.ownerExecute(QStringLiteral("update _eFact_Invoice set Invoice = '<Invoice xmlns=\"urn:oasis:names:specification:ubl:"
                                       "schema:xsd:Invoice-2\"><Foo/></Invoice>' where IdDocument = '%1'").arg(id));
        QCOMPARE(runEFactura(db, request(c, "_eFact_getInvoiceRequest", id)).exitCode, 0);
        QCOMPARE(value(c, "select ExecutionStatus from _eFact_Invoice where IdDocument = :Id", id).toString(), QStringLiteral("1"));
        QVERIFY(value(c, "select LastMessage from _eFact_Invoice where IdDocument = :Id", id).toString()
                    .contains("Fisierul transmis nu este valid."));
    }

    void faultsLeaveTheInvoiceRetryable_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("500") << "500" << "Eroare: A aparut o eroare tehnica. Cod: 500";
        QTest::newRow("garbage") << "garbage" << "Eroare: raspuns neasteptat de la serviciul e-Factura (HTTP 200)";
        QTest::newRow("hang") << "hang" << "Eroare: serviciul e-Factura nu a raspuns in 2 secunde";
        QTest::newRow("down") << "down" << "Eroare: serviciul e-Factura nu poate fi contactat";
        QTest::newRow("wrong token") << "token" << "Eroare: Token invalid sau expirat";
        QTest::newRow("expired token") << "expired" << "Eroare: Token invalid sau expirat";
    }
    void faultsLeaveTheInvoiceRetryable()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        TestDatabase db;
        loadEFactDemo(db);
        Simulator sim;
        sim.configure(db, 2);
        Connection c;
        c.open(db.connectionString());
        const QString id = demoId(2);
        if (fault == "down")
            db.ownerExecute("select _eFact_SetConf('ApiUrl', 'http://127.0.0.1:1/prod/FCTEL/rest/')");
        else if (fault == "token")
            db.ownerExecute("select _eFact_SetConf('Token', 'not-the-token')");
        else if (fault == "expired")
            sim.expireTokens();
        else
            sim.fault(fault, 1);
        const QString req = request(c, "_eFact_getInvoiceRequest", id);
        const ExchangeRun r = runEFactura(db, req);
        QCOMPARE(r.exitCode, 1);
        const QString last = value(c, "select LastMessage from _eFact_Invoice where IdDocument = :Id", id).toString();
        QVERIFY2(last.startsWith(message), qPrintable(last));
        QCOMPARE(value(c, "select ExecutionStatus from _eFact_Invoice where IdDocument = :Id", id).toString(), QStringLiteral("-1"));
        QCOMPARE(value(c, "select Stare from _eFact_Request where Request = :Id", req).toString(), QStringLiteral("eroare"));
        QCOMPARE(value(c, "select TheMessage from _eFact_Messages where Request = :Id", req).toString(), last);
        // Once the service is back, a new request sends the invoice.
        if (fault != "expired")
            sim.configure(db, 2);
        else
            return;   // the simulator keeps its tokens expired
        const ExchangeRun again = runEFactura(db, request(c, "_eFact_getInvoiceRequest", id));
        QVERIFY2(again.exitCode == 0, qPrintable(again.output));
        QCOMPARE(value(c, "select ExecutionStatus from _eFact_Invoice where IdDocument = :Id", id).toString(), QStringLiteral("0"));
    }

    void twoProgramsPerformARequestOnce()
    {
        TestDatabase db;
        loadEFactDemo(db);
        Simulator sim;
        sim.configure(db);
        Connection c;
        c.open(db.connectionString());
        const QString req = request(c, "_eFact_getInvoiceRequest", demoId(2));
        const QList<ExchangeRun> runs = runEFacturaTogether(db, req, 2);
        QCOMPARE(runs.at(0).exitCode + runs.at(1).exitCode, 1);   // one 0, one 1
        QCOMPARE(value(c, "select count(*) from _eFact_Messages where Request = :Id and MessageType = 'upload'", req).toInt(), 1);
    }

    void anUploadWithoutARecordedAnswerBlocksASilentResend()
    {
        TestDatabase db;
        loadEFactDemo(db);
        Connection c;
        c.open(db.connectionString());
        const QString req = request(c, "_eFact_getInvoiceRequest", demoId(2));
        // The program died after the call went out.
        db.ownerExecute(QStringLiteral("update _eFact_Request set Stare = 'trimis' where Request = '%1'").arg(req));
        const QString error = errorOf(c, "select * from _eFact_getInvoiceRequest(:Id)", demoId(2));
        QVERIFY2(error.contains("nu are un raspuns inregistrat"), qPrintable(error));
        // Released after the user checked the service's list, the invoice can be sent again.
        QVERIFY(errorOf(c, "select _eFact_ReleaseRequest(:Id, '')", req).contains("spuneti de ce"));
        value(c, "select _eFact_ReleaseRequest(:Id, 'nu apare in lista de mesaje')", req);
        QCOMPARE(errorOf(c, "select * from _eFact_getInvoiceRequest(:Id)", demoId(2)), QString());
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
        db.ownerExecute(QStringLiteral("update _eFact_Invoice set IndexIncarcare = '12&x=1' where IdDocument = '%1'").arg(id));
        const ExchangeRun r = runEFactura(db, request(c, "_eFact_getStatusRequest", id));
        QCOMPARE(r.exitCode, 1);
        QVERIFY(value(c, "select LastMessage from _eFact_Invoice where IdDocument = :Id", id).toString().contains("nu este un numar"));
        QVERIFY(errorOf(c, "call _eFact_getInvoiceANAF('12 or 1=1')").contains("nu este un numar"));
        db.ownerExecute(QStringLiteral("update _eFact_Invoice set IndexDescarcare = '../1' where IdDocument = '%1'").arg(id));
        QVERIFY(errorOf(c, "call _eFact_getResponseDescarcare(:Id)", id).contains("nu este un numar"));
    }

    void dailyLimitsReachTheUserInTheServiceWords()
    {
        TestDatabase db;
        loadEFactDemo(db);
        Simulator sim({"--status-limit", "1", "--download-limit", "1"});
        sim.configure(db);
        Connection c;
        c.open(db.connectionString());
        const QString id = demoId(2);
        QCOMPARE(runEFactura(db, request(c, "_eFact_getInvoiceRequest", id)).exitCode, 0);
        QCOMPARE(runEFactura(db, request(c, "_eFact_getStatusRequest", id)).exitCode, 0);
        QCOMPARE(runEFactura(db, request(c, "_eFact_getStatusRequest", id)).exitCode, 1);
        QCOMPARE(value(c, "select LastMessage from _eFact_Invoice where IdDocument = :Id", id).toString(),
                 QStringLiteral("Eroare: S-au facut deja 1 descarcari de mesaj in cursul zilei"));
        c.open(db.connectionString());
        value(c, "call _eFact_getLastMessages_ANAF(60)");
        const QString first = value(c, "select min(Id) from _eFact_In_Invoice where Partener is null and Id like '41%'").toString();
        value(c, "call _eFact_getInvoiceANAF(:Id)", first);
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
        QVERIFY(errorOf(c, "call _eFact_getLastMessages_ANAF(61)").contains("intre 1 si 60"));
        db.ownerExecute("delete from _eFact_In_List");
        const int before = 0;
        value(c, "call _eFact_getLastMessages_ANAF(60)");
        QCOMPARE(value(c, "select count(*) from _eFact_In_Invoice").toInt(), before + 6);
        value(c, "call _eFact_getLastMessages_ANAF(60)");                    // the same list again adds nothing
        QCOMPARE(value(c, "select count(*) from _eFact_In_Invoice").toInt(), before + 6);
        const QString id = QStringLiteral("4100000000");
        QVERIFY(value(c, "select Partener from _eFact_In_Invoice where Id = :Id", id).isNull());
        value(c, "call _eFact_getInvoiceANAF(:Id)", id);
        QVERIFY(!value(c, "select Partener from _eFact_In_Invoice where Id = :Id", id).toString().isEmpty());
        QVERIFY(!value(c, "select NumarFactura from _eFact_In_Invoice where Id = :Id", id).toString().isEmpty());
        QVERIFY(value(c, "select Response from _eFact_In_Invoice where Id = :Id", id).toByteArray().startsWith("PK"));
        QVERIFY(value(c, "select XmlDescarcare from _eFact_In_Invoice where Id = :Id", id).toString()
                    .contains(QRegularExpression("<(\\w+:)?(Invoice|CreditNote) ")));
        value(c, "call _eFact_getPDFANAF(:Id)", id);
        QVERIFY(value(c, "select PDFFile from _eFact_In_Invoice where Id = :Id", id).toByteArray().startsWith("%PDF-"));
        // The PDF of an invoice only listed fetches the invoice first.
        value(c, "call _eFact_getPDFANAF('4100000001')");
        QVERIFY(value(c, "select PDFFile from _eFact_In_Invoice where Id = '4100000001'").toByteArray().startsWith("%PDF-"));
        QVERIFY(!value(c, "select Partener from _eFact_In_Invoice where Id = '4100000001'").toString().isEmpty());
        // Without messages in the period the service answers with an error that is no failure.
        Simulator empty({"--received", "0"});
        empty.configure(db);
        QCOMPARE(errorOf(c, "call _eFact_getLastMessages_ANAF(3)"), QString());
        QCOMPARE(value(c, "select TheMessage from _eFact_Messages where MessageType = 'lista' order by IdMessage desc limit 1").toString(),
                 QStringLiteral("Nu exista mesaje in ultimele 3 zile"));
        // The service's information request.
        const QString req = value(c, "select Request from _eFact_getGeneralRequest('getinfo')").toString();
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
        db.ownerExecute("select _eFact_SetConf('TokenExpira', '2020-01-01 00:00:00'), "
                        "_eFact_SetConf('RefreshToken', 'demo-refresh-0001'), _eFact_SetConf('ClientId', 'demo-client'), "
                        "_eFact_SetConf('ClientSecret', 'demo-secret')");
        Connection c;
        c.open(db.connectionString());
        value(c, "call _eFact_CheckRefreshToken()");
        const QString token = TestDatabase::adminValue(db.name(), "select ConfValue from _eFact_Conf where Conf = 'Token'").toString();
        QVERIFY2(token.startsWith("sim-"), qPrintable(token));
        QVERIFY(value(c, "select ConfValue from _eFact_ConfView where Conf = 'TokenExpira'").toString() > QStringLiteral("2026"));
        // The renewed token works.
        QCOMPARE(runEFactura(db, request(c, "_eFact_getInvoiceRequest", demoId(2))).exitCode, 0);
        // A service out of reach or a refused renewal leave a message, never an error.
        db.ownerExecute("select _eFact_SetConf('TokenExpira', ''), _eFact_SetConf('TokenUrl', 'http://127.0.0.1:1/token')");
        QCOMPARE(errorOf(c, "call _eFact_CheckRefreshToken()"), QString());
        db.ownerExecute(QStringLiteral("select _eFact_SetConf('TokenUrl', 'http://127.0.0.1:%1/anaf-oauth2/v1/token'), "
                                       "_eFact_SetConf('RefreshToken', 'revoked')").arg(sim.port()));
        QCOMPARE(errorOf(c, "call _eFact_CheckRefreshToken()"), QString());
        QCOMPARE(TestDatabase::adminValue(db.name(), "select ConfValue from _eFact_Conf where Conf = 'Token'").toString(), token);
        QVERIFY(value(c, "select TheMessage from _eFact_Messages where MessageType = 'token' order by IdMessage desc limit 1")
                    .toString().startsWith("Tokenul nu a putut fi reinnoit: Refresh token invalid"));
    }
};

QTEST_GUILESS_MAIN(TestEFactExchange)
#include "tst_EFactExchange.moc"
