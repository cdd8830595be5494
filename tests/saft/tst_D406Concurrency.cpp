#include "Connection.h"
#include "D406SaftSource.h"
#include "Query.h"
#include "QirException.h"
#include "SaftFixtures.h"
#include "TestDatabase.h"
#include "XMLGenerator.h"

#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <functional>

namespace {

// Runs `action` once, when the writer has started on the ledger's chunks.
class HookProgress : public D406Progress
{
public:
    std::function<void()> atFirstChunk;
    void ShowProgress(int, const QString &text, bool) override
    {
        if (atFirstChunk && text.startsWith(QLatin1String("Chunk 1/"))) {
            auto action = std::move(atFirstChunk);
            atFirstChunk = nullptr;
            action();
        }
    }
    void CloseProgress() override {}
};

qint64 scalar(Connection &con, const QString &sql, int id406)
{
    Query q(con, sql);
    q.setParamValue(QStringLiteral("Id406"), id406);
    q.open();
    return q.value(0).toLongLong();
}

QSet<QString> transactionIds(Connection &con, int id406)
{
    Query q(con, QStringLiteral("select TransactionID from saft.d406GL_JournalTransaction where Id406 = :Id406"));
    q.setParamValue(QStringLiteral("Id406"), id406);
    q.open();
    QSet<QString> ids;
    for (; !q.eof(); q.next())
        ids.insert(q.value(0).toString());
    return ids;
}

// The TransactionIDs of the file's ledger and its number of lines.
QPair<QSet<QString>, int> fileLedger(const QString &path)
{
    const QByteArray ledger = SaftFixtures::fragment(SaftFixtures::readFile(path), "\t<GeneralLedgerEntries>",
                                                     "\t</GeneralLedgerEntries>");
    QSet<QString> ids;
    static const QRegularExpression id(QStringLiteral("^\\t{4}<TransactionID>(.*)</TransactionID>"),
                                       QRegularExpression::MultilineOption);
    for (auto it = id.globalMatch(QString::fromUtf8(ledger)); it.hasNext();)
        ids.insert(it.next().captured(1));
    return {ids, int(ledger.count("<TransactionLine>"))};
}

void call(Connection &con, const QString &sql)
{
    Query q(con, sql);
    q.exec();
}

} // namespace

// Two users on one company database: each on a connection of their own.
class tst_D406Concurrency : public QObject
{
    Q_OBJECT

    TestDatabase *m_db = nullptr;
    Connection m_a, m_b;

private slots:
    // January and February of the generated company, 2,500 lines each: three chunks apiece.
    void initTestCase()
    {
        m_db = new TestDatabase;
        m_a.open(m_db->connectionString());
        m_b.open(m_db->connectionString());
        call(m_a, QStringLiteral("call erp.spGenerateCompany(7, date '2024-01-01', 2, 2500)"));
        for (int id : {1, 2}) {
            const QString start = id == 1 ? QStringLiteral("2024-01-01") : QStringLiteral("2024-02-01");
            const QString end = id == 1 ? QStringLiteral("2024-01-31") : QStringLiteral("2024-02-29");
            call(m_a, QStringLiteral("insert into saft.d406 (Id406, DataStart, DataEnd, State) values (%1, '%2', '%3', 0)")
                          .arg(id).arg(start, end));
            call(m_a, QStringLiteral("call saft.spD406_FillData_Header(%1)").arg(id));
            call(m_a, QStringLiteral("call saft.spD406_FillData(%1, '%2', '%3', 1, 'test')").arg(id).arg(start, end));
        }
    }

    void cleanupTestCase()
    {
        m_a.close();
        m_b.close();
        delete m_db;
    }

    void twoExportsAtOnceKeepTheirOwnLedger()
    {
        // Both ledgers changed since the fill: each export rebuilds its rows, the second one
        // while the first is reading its chunks.
        call(m_a, QStringLiteral("update saft.d406GL_JournalTransactionLine set Description = Description || ' &'"));
        QCOMPARE(scalar(m_a, QStringLiteral("select count(*) from saft.d406GL_XMLState where Id406 = :Id406"), 1), 0);

        QTemporaryDir dir;
        const QString fileA = dir.filePath(QStringLiteral("a.xml")), fileB = dir.filePath(QStringLiteral("b.xml"));
        HookProgress progressA, progressB;
        D406SaftSource sourceA(m_a, 1);
        TXMLGenerator generatorA(sourceA, progressA);
        progressA.atFirstChunk = [&] {
            D406SaftSource sourceB(m_b, 2);
            TXMLGenerator(sourceB, progressB).WriteFile(fileB);
        };
        generatorA.WriteFile(fileA);
        QVERIFY(!progressA.atFirstChunk);   // the second export did run in the middle

        for (const auto &[id, file] : {std::pair{1, fileA}, std::pair{2, fileB}}) {
            const auto [ids, lines] = fileLedger(file);
            QCOMPARE(lines, int(scalar(m_a, QStringLiteral("select count(*) from saft.d406GL_JournalTransactionLine"
                                                           " where Id406 = :Id406"), id)));
            QCOMPARE(ids, transactionIds(m_a, id));
        }
    }

    void sameDeclarationIsRefused()
    {
        const auto refused = [](const std::function<void()> &attempt) {
            try {
                attempt();
            } catch (const std::exception &e) {
                return QString::fromUtf8(e.what()).contains(QStringLiteral("este in lucru pe alta conexiune"));
            }
            return false;
        };
        {
            D406SaftSource exporting(m_a, 1);   // an export of January runs on the first connection
            QVERIFY(refused([&] { D406SaftSource second(m_b, 1); }));
            QVERIFY(refused([&] { call(m_b, QStringLiteral("call saft.spD406_FillData_Journal(1, '2024-01-01', '2024-01-31')")); }));
            QVERIFY(refused([&] { call(m_b, QStringLiteral("call saft.spD406_FillData_TaxTable(1)")); }));
            QVERIFY(refused([&] { call(m_b, QStringLiteral("call saft.spD406_FillData(1, '2024-01-01', '2024-01-31')")); }));
            D406SaftSource other(m_b, 2);       // February is free
            D406SaftSource again(m_a, 1);       // and the exporting connection may take its own again
        }
        D406SaftSource afterwards(m_b, 1);      // the end of the export frees January

        // A fill holds it in the same way for an export on another connection.
        call(m_a, QStringLiteral("select saft.fnD406_Lock(2)"));
        QVERIFY(refused([&] { D406SaftSource exporting(m_b, 2); }));
        call(m_a, QStringLiteral("select saft.fnD406_Unlock(2)"));
        D406SaftSource exporting(m_b, 2);
    }

    // An export that ends early does not wait for what the server still runs for it: here its
    // reader of the invoices waits for a lock another user holds. Were it waited for, the other
    // user's open transaction would be ended by the server's idle limit.
    void aFailedExportCancelsWhatTheServerRunsForIt()
    {
        const QString waiting = QStringLiteral("select count(*) from pg_locks where not granted"
                                               " and relation = 'saft.d406_saleinvoicedetail'::regclass and :Id406 > 0");
        call(m_b, QStringLiteral("set idle_in_transaction_session_timeout = '20s'"));
        m_b.beginTransaction();
        call(m_b, QStringLiteral("lock table saft.d406_SaleInvoiceDetail in access exclusive mode"));
        {
            D406SaftSource source(m_a, 1);
            source.prepareLedger();   // starts the readers
            for (int i = 0; i < 500 && scalar(m_b, waiting, 1) == 0; ++i)
                QThread::msleep(20);
            QCOMPARE(scalar(m_b, waiting, 1), 1);
        }   // the export is given up
        QCOMPARE(scalar(m_b, waiting, 1), 0);
        call(m_b, QStringLiteral("select 1"));   // still in its transaction: nobody waited for it
        m_b.rollbackTransaction();
        call(m_b, QStringLiteral("reset idle_in_transaction_session_timeout"));
        D406SaftSource(m_b, 1);   // and the declaration is free
    }

    void workRowsAreKeptUntilTheLedgerChanges()
    {
        const QString state = QStringLiteral("select count(*) from saft.d406GL_XMLState where Id406 = :Id406");
        call(m_a, QStringLiteral("call saft.spD406_FillData(2, '2024-02-01', '2024-02-29')"));
        QCOMPARE(scalar(m_a, state, 2), 1);   // the fill built them
        const qint64 lines = scalar(m_a, QStringLiteral("select count(*) from saft.d406GL_XML where Id406 = :Id406"), 2);
        QCOMPARE(lines, scalar(m_a, QStringLiteral("select count(*) from saft.d406GL_JournalTransactionLine where Id406 = :Id406"), 2));

        // The validation's marks and an export leave them as they are.
        call(m_a, QStringLiteral("call saft.spD406_Validation(2)"));
        call(m_a, QStringLiteral("update saft.d406GL_JournalTransactionLine set Error = 'x' where Id406 = 2"));
        QCOMPARE(D406SaftSource(m_a, 2).prepareLedger(), std::max<qint64>(lines / 1000, 1));
        QCOMPARE(scalar(m_a, state, 2), 1);

        // An edit of an amount, of an account or of a partner's name is seen by the next export.
        const QStringList edits{
            QStringLiteral("update saft.d406GL_JournalTransactionLine set Amount = 12345.67 where IdJournalTransactionLine ="
                           " (select min(IdJournalTransactionLine) from saft.d406GL_JournalTransactionLine where Id406 = 2)"),
            QStringLiteral("update saft.d406m_GeneralLedgerAccounts set AccountID = AccountID where Id406 = 2"),
            QStringLiteral("update saft.d406_Parteneri set Name = 'Ana & Fiii' where Id406 = 2 and isSelf = 0"),
            QStringLiteral("delete from saft.d406GL_JournalTransactionLineTaxInformation where IdJournalTransactionLine ="
                           " (select max(IdJournalTransactionLine) from saft.d406GL_JournalTransactionLine where Id406 = 2)"),
        };
        for (const QString &edit : edits) {
            call(m_a, edit);
            QVERIFY2(scalar(m_a, state, 2) == 0, qPrintable(edit));
            QCOMPARE(scalar(m_a, state, 1), 1);   // January's rows stay
            D406SaftSource(m_a, 2).prepareLedger();
            QCOMPARE(scalar(m_a, state, 2), 1);
        }
        QCOMPARE(scalar(m_a, QStringLiteral("select count(*) from saft.d406GL_XML where Id406 = :Id406 and Amount = 12345.67"), 2), 1);
        QVERIFY(scalar(m_a, QStringLiteral("select count(*) from saft.d406GL_XML where Id406 = :Id406 and Customer = 'Ana & Fiii'"), 2) > 0);
        QCOMPARE(scalar(m_a, QStringLiteral("select count(*) from saft.d406GL_XML where Id406 = :Id406"), 2), lines - 1);

        // A deleted declaration leaves no rows behind.
        call(m_a, QStringLiteral("delete from saft.d406 where Id406 = 2"));
        QCOMPARE(scalar(m_a, QStringLiteral("select count(*) from saft.d406GL_XML where Id406 = :Id406"), 2), 0);
    }
};

QTEST_GUILESS_MAIN(tst_D406Concurrency)
#include "tst_D406Concurrency.moc"
