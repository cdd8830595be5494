// efactcheck on published samples, on files made invalid on purpose, without Java, and on the
// server's generated demo invoices: the verdict file, its first line and the exit status.
#include "Connection.h"
#include "EFactFixture.h"
#include "Query.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString demoId(int n) { return QStringLiteral("{EF000001-0000-4000-8000-%1}").arg(n, 12, 10, QChar(u'0')); }

QByteArray sample(const QString &name)
{
    QFile f(QStringLiteral(DECLARATII_EFACT_SAMPLES "/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Verdict { int exitCode = -1; QStringList lines; };

} // namespace

class TestEFactCheck : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    TestDatabase m_db;

    // One cache for the whole run, so the rules are compiled once.
    Verdict check(const QByteArray &xml, const QString &type, const QString &fileName = QStringLiteral("factura.xml"),
                  const QString &java = {})
    {
        const QString file = m_dir.filePath(fileName);
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(xml) != xml.size())
            qFatal("cannot write the invoice");
        f.close();
        QFile::remove(file + ".err.txt");
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CACHE_HOME", m_dir.filePath("cache"));
        env.insert("DECLARATII_UBL_SCHEMAS", DECLARATII_UBL_DIR);
        if (!java.isEmpty())
            env.insert("DECLARATII_JAVA", java);
        p.setProcessEnvironment(env);
        p.start(EFACTCHECK_PROGRAM, {"-v", type, file});
        Verdict v;
        if (!p.waitForFinished(300000))
            return v;
        v.exitCode = p.exitCode();
        QFile r(file + ".err.txt");
        if (r.open(QIODevice::ReadOnly))
            v.lines = QString::fromUtf8(r.readAll()).split("\r\n", Qt::SkipEmptyParts);
        return v;
    }

private slots:
    void verdicts_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("java");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("first");      // the first line, or the start of it
        QTest::addColumn<QString>("contains");   // a later line holds it

        const QByteArray good = sample("ubl_b2g_example10.xml");
        QTest::newRow("valid sample 1") << sample("ubl_b2g_example1.xml") << "FACT1" << "" << 0 << "ok" << "";
        QTest::newRow("valid sample 10") << good << "FACT1" << "" << 0 << "ok" << "";
        QTest::newRow("CIUS-RO 1.0.0 invoice") << sample("eInvoice_ex.xml") << "FACT1" << "" << 1
                                               << "Linia 14: /Invoice: [BR-RO-001]" << "";
        QTest::newRow("CIUS-RO 1.0.0 credit note") << sample("creditNote_ex.xml") << "fcn" << "" << 1
                                                   << "Linia 17: /CreditNote: [BR-RO-001]" << "";
        QTest::newRow("warning only passes")
            << QByteArray(good).replace("<cbc:CustomizationID>", "<cbc:UBLVersionID>2.0</cbc:UBLVersionID><cbc:CustomizationID>")
            << "FACT1" << "" << 0 << "ok" << "Avertisment: Linia 15: /Invoice: [UBL-CR-002]";
        QTest::newRow("schema invalid") << QByteArray(good).replace("cbc:IssueDate", "cbc:IssueDat") << "FACT1" << "" << 1
                                        << "Linia 18: /Invoice/IssueDat: Element" << "[BR-03]";
        QTest::newRow("no Java: schema only") << good << "FACT1" << "/nonexistent/java" << 0 << "ok"
                                              << "Regulile CIUS-RO nu au fost verificate";
        QTest::newRow("no Java: schema still fails") << QByteArray(good).replace("cbc:IssueDate", "cbc:IssueDat") << "FACT1"
                                                     << "/nonexistent/java" << 1 << "Linia 18: /Invoice/IssueDat" << "nu au fost verificate";
        QTest::newRow("invoice checked as credit note") << good << "FCN" << "" << 1 << "Linia 15: /Invoice: documentul nu este o nota" << "";
        QTest::newRow("unknown type") << good << "D406" << "" << 1 << "Tipul de document D406 nu este cunoscut" << "";
        QTest::newRow("not well formed") << good.left(900) << "FACT1" << "" << 1 << "Linia " << "";
        QTest::newRow("entity from outside refused")
            << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE Invoice [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n")
                   + good.mid(good.indexOf("<Invoice")).replace("TOSL108", "&x;")
            << "FACT1" << "" << 1 << "Linia 1: /: documentul contine o declaratie DOCTYPE" << "";
    }
    void verdicts()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, type);
        QFETCH(QString, java);
        QFETCH(int, exitCode);
        QFETCH(QString, first);
        QFETCH(QString, contains);
        const Verdict v = check(xml, type, QStringLiteral("FV 2024 & ș #1.xml"), java);
        QVERIFY2(!v.lines.isEmpty(), "no verdict written");
        QVERIFY2(v.lines.first().startsWith(first), qPrintable(v.lines.join('\n')));
        if (first == u"ok")
            QCOMPARE(v.lines.first(), QStringLiteral("ok"));
        if (!contains.isEmpty())
            QVERIFY2(v.lines.mid(1).join('\n').contains(contains), qPrintable(v.lines.join('\n')));
        if (exitCode == 0 && java.isEmpty())
            QVERIFY2(!v.lines.join('\n').contains("nu au fost verificate"), qPrintable(v.lines.join('\n')));
        QCOMPARE(v.exitCode, exitCode);
    }

    // Several files in one run, each with its own verdict: a pass, two refusals, an unknown type.
    void severalFilesInOneRun()
    {
        const QList<std::pair<QString, QByteArray>> files{
            {QStringLiteral("FV 1 & ș.xml"), sample("ubl_b2g_example1.xml")},
            {QStringLiteral("FV#2.xml"), sample("eInvoice_ex.xml")},
            {QStringLiteral("NC 3.xml"), sample("creditNote_ex.xml")},
            {QStringLiteral("D 4.xml"), sample("ubl_b2g_example10.xml")}};
        const QStringList types{"FACT1", "FACT1", "FCN", "D406"};
        QStringList args;
        for (qsizetype i = 0; i < files.size(); ++i) {
            QFile f(m_dir.filePath(files[i].first));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(files[i].second);
            f.close();
            QFile::remove(f.fileName() + ".err.txt");
            args << "-v" << types[i] << f.fileName();
        }
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CACHE_HOME", m_dir.filePath("cache"));
        env.insert("DECLARATII_UBL_SCHEMAS", DECLARATII_UBL_DIR);
        p.setProcessEnvironment(env);
        p.start(EFACTCHECK_PROGRAM, args);
        QVERIFY(p.waitForFinished(300000));
        QCOMPARE(p.exitCode(), 1);
        const QStringList first{"ok", "Linia 14: /Invoice: [BR-RO-001]", "Linia 17: /CreditNote: [BR-RO-001]",
                                "Tipul de document D406 nu este cunoscut"};
        for (qsizetype i = 0; i < files.size(); ++i) {
            QFile r(m_dir.filePath(files[i].first + ".err.txt"));
            QVERIFY2(r.open(QIODevice::ReadOnly), qPrintable(files[i].first));
            const QStringList lines = QString::fromUtf8(r.readAll()).split("\r\n", Qt::SkipEmptyParts);
            QVERIFY2(!lines.isEmpty() && lines.first().startsWith(first[i]), qPrintable(lines.join('\n')));
        }
    }

    void rulesCompiledOnce()
    {
        const QDir cache(m_dir.filePath("cache/declaratii/efactcheck"));
        const QStringList cached = cache.entryList({"ciusro-*.xsl"});
        QCOMPARE(cached.size(), 1);
        const QDateTime compiledAt = QFileInfo(cache.filePath(cached.first())).lastModified();
        QCOMPARE(check(sample("ubl_b2g_example1.xml"), "FACT1").exitCode, 0);
        QCOMPARE(QFileInfo(cache.filePath(cached.first())).lastModified(), compiledAt);
        QCOMPARE(cache.entryList(QDir::Files).size(), 1);   // no compiler left behind
    }

    void demoInvoicesPassTheRules_data()
    {
        QTest::addColumn<int>("n");
        for (int n = 1; n <= 8; ++n)
            QTest::newRow(qPrintable(demoId(n))) << n;
    }
    void demoInvoicesPassTheRules()
    {
        QFETCH(int, n);
        if (n == 1)
            loadEFactDemo(m_db);
        Connection conn;
        conn.open(m_db.connectionString());
        Query q(conn, QStringLiteral("select xml from _eFact_GenereazaXML(:IdDocument)"));
        q.setParamValue(QStringLiteral("IdDocument"), demoId(n));
        q.open();
        const QByteArray xml = q.value(0).toString().toUtf8();
        const Verdict v = check(xml, xml.contains("<CreditNote") ? "FCN" : "FACT1");
        QVERIFY2(v.exitCode == 0 && v.lines.value(0) == u"ok", qPrintable(v.lines.join('\n')));
    }
};

QTEST_GUILESS_MAIN(TestEFactCheck)
#include "tst_EFactCheck.moc"
