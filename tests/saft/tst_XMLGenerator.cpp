#include "Connection.h"
#include "D406SaftSource.h"
#include "Query.h"
#include "SaftFixtures.h"
#include "ScriptedMessages.h"
#include "Session.h"
#include "TestDatabase.h"
#include "XMLGenerator.h"
#include "XmlLineWriter.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace SaftFixtures;

namespace {

// The declaration as stored, without the server's validation run.
class UncheckedSource : public D406SaftSource
{
public:
    using D406SaftSource::D406SaftSource;
    void validateData() override {}
};

} // namespace

class tst_XMLGenerator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void primitives_data();
    void primitives();
    void demoDeclarationPassesTheValidator();

private:
    QTemporaryDir m_dir;
};

void tst_XMLGenerator::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("DECLARATII_SAFT_SCHEMAS", schemaDir().toLocal8Bit());
    Session::instance().exeDir = programDir();
}

void tst_XMLGenerator::primitives_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<int>("level");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("expected");
    enum { Open, Close, Element };
    QTest::newRow("open tag") << int(Open) << 2 << QByteArray("<Header>") << QString() << QByteArray("\t\t<Header>\r\n");
    QTest::newRow("close tag") << int(Close) << 1 << QByteArray("<Header>") << QString() << QByteArray("\t</Header>\r\n");
    QTest::newRow("root level") << int(Close) << 0 << QByteArray("<AuditFile>") << QString() << QByteArray("</AuditFile>\r\n");
    QTest::newRow("escaped") << int(Element) << 3 << QByteArray("Name") << QStringLiteral("A & B <C> \"D\" 'E'")
                             << QByteArray("\t\t\t<Name>A &amp; B &lt;C&gt; &quot;D&quot; 'E'</Name>\r\n");
    QTest::newRow("romanian comma and cedilla") << int(Element) << 1 << QByteArray("City")
                                                << QStringLiteral("ăâîșțş ţ ĂÂÎȘȚŞŢ")
                                                << QByteArray("\t<City>aaists t AAISTST</City>\r\n");
    QTest::newRow("euro sign") << int(Element) << 0 << QByteArray("D") << QStringLiteral("10 €")
                               << QByteArray("<D>10 ?</D>\r\n");
    QTest::newRow("empty value") << int(Element) << 1 << QByteArray("E") << QString() << QByteArray("\t<E></E>\r\n");
}

void tst_XMLGenerator::primitives()
{
    QFETCH(int, op);
    QFETCH(int, level);
    QFETCH(QByteArray, name);
    QFETCH(QString, value);
    QFETCH(QByteArray, expected);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    {
        TXmlLineWriter w(buffer);
        if (op == 0)
            w.OpenTag(level, name);
        else if (op == 1)
            w.CloseTag(level, name);
        else
            w.WriteElement(level, name, value);
    }
    QCOMPARE(bytes, expected);
}

void tst_XMLGenerator::demoDeclarationPassesTheValidator()
{
    TestDatabase db;
    Connection con;
    con.open(db.connectionString());
    const int id = buildDemoDeclaration(con);

    D406SaftSource source(con, id);
    RecordingProgress progress;
    ScriptedMessages messages({MrResult::OK});
    TXMLGenerator gen(source, progress);
    const QString file = m_dir.filePath(QStringLiteral("D406 demo.xml"));
    bool valid = false;
    QVERIFY(gen.GenerateFile(file, valid));
    if (!valid)
        qWarning().noquote() << readFile(file + QStringLiteral(".err.txt")).left(4000);
    QVERIFY(valid);
    QCOMPARE(messages.messages(), QStringList{QStringLiteral("Fisierul a fost validat si nu contine erori.")});
    QCOMPARE(progress.closed, 1);
    const QStringList texts = progress.texts();
    QCOMPARE(texts.mid(0, 4), (QStringList{QStringLiteral("Validating data....."), QStringLiteral("Start export XML"),
                                           QStringLiteral("Write General Accounts"), QStringLiteral("Write <Customers>")}));
    QVERIFY(texts.contains(QStringLiteral("Chunk 1/1")));
    QCOMPARE(texts.mid(texts.size() - 2), (QStringList{QStringLiteral("Finished export XML"), QStringLiteral("Validate DUK")}));

    // Only 7-bit characters, lines ending in CR LF.
    const QByteArray text = readFile(file);
    for (char c : text)
        QVERIFY2(uchar(c) < 0x80, "a character outside ASCII");
    QCOMPARE(text.count("\r\n"), text.count('\n'));
}

QTEST_GUILESS_MAIN(tst_XMLGenerator)
#include "tst_XMLGenerator.moc"
