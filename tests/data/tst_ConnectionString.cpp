/*
 * Checks how ConnectionString::parse() splits ADO-style text into host, port, database, user and
 * password, whether the text is given directly or read from a data-link file named by FILE NAME.
 * The table rows of keys_data() hold a text and its expected parts, and keys() also writes the
 * result out and parses it again. The file tests work in a temporary directory passed as the
 * second argument, from which the relative file name is resolved. A file that can't be used must
 * raise EQirException with the file name in its message.
 */
#include "ConnectionString.h"
#include "QirException.h"

#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

class tst_ConnectionString : public QObject
{
    Q_OBJECT

    static void write(const QString &path, const QByteArray &bytes)
    {
        // The file is closed when f goes out of scope, so the bytes are written before the caller
        // parses them.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static QByteArray utf16(const QString &text)
    {
        QStringEncoder enc(QStringEncoder::Utf16LE);
        // The encoder adds no byte order mark unless asked, so FF FE is put in front by hand.
        return QByteArray("\xFF\xFE", 2) + QByteArray(enc(text));
    }

private slots:
    void keys_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        // With no port in the data source, 5432 is expected. Keys that have no part of their own,
        // such as Provider, are accepted.
        QTest::newRow("ado") << "Provider=SQLOLEDB.1;Password=s3;Persist Security Info=True;User ID=sa;"
                                "Initial Catalog=Firma;Data Source=SRV1"
                             << "SRV1" << 5432 << "Firma" << "sa" << "s3";
        // Keys match in any case, and blanks around keys and values are dropped. A password that
        // is not given reads as empty.
        QTest::newRow("port colon, spaces, case") << " data source = db.local:6543 ; initial catalog=X;user id=u"
                                                  << "db.local" << 6543 << "X" << "u" << "";
        QTest::newRow("sql server comma port") << "Data Source=10.0.0.5,1433;Initial Catalog=Y"
                                               << "10.0.0.5" << 1433 << "Y" << "" << "";
        // Quotes keep ; and = inside the value, so this does not split into a second key b.
        QTest::newRow("quoted password with ;") << "Data Source=h;Password='a;b=c';Initial Catalog=Z"
                                                << "h" << 5432 << "Z" << "" << "a;b=c";
        QTest::newRow("local dot") << "Data Source=.;Initial Catalog=Z" << "localhost" << 5432 << "Z" << "" << "";
        // A quote that is not the first character of a value is an ordinary character. If it
        // opened a quoted part, the User ID that follows would be swallowed.
        QTest::newRow("quote inside a value") << "Data Source=h;Password=it's;User ID=u;Initial Catalog=Z"
                                              << "h" << 5432 << "Z" << "u" << "it's";
        // Within double quotes, a doubled one stands for a single one and an apostrophe is plain
        // text.
        QTest::newRow("doubled quotes, both kinds") << "Password=\"a\"\"b;c'd\";Data Source=h:1;Initial Catalog=Z"
                                                    << "h" << 1 << "Z" << "" << "a\"b;c'd";
    }
    void keys()
    {
        QFETCH(QString, text);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, database);
        QFETCH(QString, user);
        QFETCH(QString, password);
        const ConnectionString cs = ConnectionString::parse(text);
        QCOMPARE(cs.host(), host);
        QCOMPARE(cs.port(), port);
        QCOMPARE(cs.database(), database);
        QCOMPARE(cs.user(), user);
        QCOMPARE(cs.password(), password);
        // Written back, it reads the same.
        const ConnectionString again = ConnectionString::parse(cs.toString());
        // A password such as a;b=c survives the round trip only if toString() quotes it again.
        QCOMPARE(again.password(), password);
        QCOMPARE(again.serverLabel(), cs.serverLabel());
    }

    void dataLinkFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("database"); // empty: the file must be refused
        // The ă shows a wrong decoding at once, because the database name is compared. The line
        // starting with ; must be skipped and not read as a key.
        const QString body = QStringLiteral("[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n"
                                            "Provider=SQLOLEDB.1;Password=p;User ID=u;Initial Catalog=Firmă;Data Source=S\r\n");
        QTest::newRow("utf16 with bom") << utf16(body) << QStringLiteral("Firmă");
        QTest::newRow("utf8") << body.toUtf8() << QStringLiteral("Firmă");
        QTest::newRow("no oledb section") << QByteArray("[other]\r\nData Source=S\r\n") << QString();
        QTest::newRow("section but no init string") << utf16(QStringLiteral("[oledb]\r\n; comment only\r\n")) << QString();
        // The length is given because the data starts with a zero byte; without it the array would
        // end there and repeat the empty case.
        QTest::newRow("binary garbage") << QByteArray("\x00\x01\xff\xfe\x80\x81", 6) << QString();
        QTest::newRow("empty") << QByteArray() << QString();
    }
    void dataLinkFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, database);
        QTemporaryDir dir;
        write(dir.filePath(QStringLiteral("firma.udl")), content);
        if (database.isEmpty()) {
            try {
                ConnectionString::parse(QStringLiteral("FILE NAME=.\\firma.udl"), dir.path());
                QFAIL("a malformed data-link file was accepted");
            } catch (const EQirException &e) {
                // Any other exception type is not caught here and fails the test.
                QVERIFY2(e.message().contains(QStringLiteral("firma.udl")), qPrintable(e.message()));
            }
            return;
        }
        const ConnectionString cs = ConnectionString::parse(QStringLiteral("FILE NAME=.\\firma.udl"), dir.path());
        QCOMPARE(cs.database(), database);
        QCOMPARE(cs.user(), QStringLiteral("u"));
        // Looking up a value by key ignores case too: the file has Data Source.
        QCOMPARE(cs.value(QStringLiteral("data source")), QStringLiteral("S"));
    }

    void missingDataLinkFileNamesTheFile()
    {
        QTemporaryDir dir;
        try {
            ConnectionString::parse(QStringLiteral("FILE NAME=.\\lipsa.udl"), dir.path());
            QFAIL("a missing file was accepted");
        } catch (const EQirException &e) {
            QVERIFY(e.message().contains(QStringLiteral("lipsa.udl")));
        }
    }
};

QTEST_GUILESS_MAIN(tst_ConnectionString)
#include "tst_ConnectionString.moc"
