#include "Connection.h"
#include "D406Export.h"
#include "Query.h"
#include "SaftFixtures.h"
#include "TestDatabase.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class tst_D406Export : public QObject
{
    Q_OBJECT

    // The real program, as an accountant's script runs it; the password travels in the
    // environment, never on the command line.
    static int runExport(const QString &connection, const QStringList &args, QString &out, QString &err)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DECLARATII_CONEXIUNE"), connection);
        p.setProcessEnvironment(env);
        p.start(SaftFixtures::programDir() + QStringLiteral("/d406export"), args);
        if (!p.waitForFinished(300000))
            return -1;
        out = QString::fromUtf8(p.readAllStandardOutput());
        err = QString::fromUtf8(p.readAllStandardError());
        return p.exitCode();
    }

private slots:
    void arguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("problem"); // empty: accepted
        const QString c = QStringLiteral("Data Source=h;Initial Catalog=d");
        QTest::newRow("complete by id") << QStringList{"--conexiune", c, "--id406", "7", "--fisier", "a.xml"} << "";
        QTest::newRow("complete by period") << QStringList{"--conexiune", c, "--perioada", "2024-01-01", "--fisier", "a.xml"} << "";
        QTest::newRow("no connection") << QStringList{"--id406", "7", "--fisier", "a.xml"} << "conexiunea";
        QTest::newRow("no declaration") << QStringList{"--conexiune", c, "--fisier", "a.xml"} << "--id406";
        QTest::newRow("bad id") << QStringList{"--conexiune", c, "--id406", "x", "--fisier", "a.xml"} << "numar pozitiv";
        QTest::newRow("bad period") << QStringList{"--conexiune", c, "--perioada", "2024-13-01", "--fisier", "a.xml"} << "aaaa-ll-zz";
        QTest::newRow("no output") << QStringList{"--conexiune", c, "--id406", "7"} << "--fisier";
        QTest::newRow("unknown") << QStringList{"--conexiune", c, "--id406", "7", "--zip", "1"} << "necunoscut";
        QTest::newRow("value missing") << QStringList{"--conexiune"} << "Lipseste valoarea";
    }
    void arguments()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, problem);
        qunsetenv("DECLARATII_CONEXIUNE");
        D406Export::Options o;
        const QString got = D406Export::Parse(QStringList{"d406export"} + args, o);
        if (problem.isEmpty())
            QVERIFY2(got.isEmpty(), qPrintable(got));
        else
            QVERIFY2(got.contains(problem), qPrintable(got));
    }

    void exportsValidatesAndMarksTheDeclaration()
    {
        TestDatabase db;
        Connection con;
        con.open(db.connectionString());
        const int id406 = SaftFixtures::buildDemoDeclaration(con, 200);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("D406 ianuarie.xml"));

        QString out, err;
        QCOMPARE(runExport(db.connectionString(),
                           {"--id406", QString::number(id406), "--fisier", file}, out, err), 0);
        QVERIFY2(out.contains(QStringLiteral("D406 %1 2024-01-01..2024-01-31").arg(id406)), qPrintable(out + err));
        QVERIFY2(out.trimmed().endsWith(QStringLiteral("valid")), qPrintable(out));
        QVERIFY(QFileInfo(file).size() > 1000);
        QVERIFY(SaftFixtures::readFile(file + QStringLiteral(".err.txt")).startsWith("ok"));

        Query state(con, QStringLiteral("select State from saft.d406 where Id406 = :Id"));
        state.setParamValue(QStringLiteral("Id"), id406);
        state.open();
        QCOMPARE(state.value(0).toInt(), 1);

        // The same declaration chosen by its period.
        QCOMPARE(runExport(db.connectionString(), {"--perioada", "2024-01-01", "--fisier", file}, out, err), 0);
    }

    // A declaration whose data was never brought is not exported: the reason is printed and the
    // last good file stays.
    void unfilledDeclarationKeepsTheLastFile()
    {
        TestDatabase db;
        Connection con;
        con.open(db.connectionString());
        const int id406 = SaftFixtures::buildTinyDeclaration(con);
        con.execute(QStringLiteral("delete from saft.d406GL"));
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("D406.xml"));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("<last good export/>");
        }
        QString out, err;
        QCOMPARE(runExport(db.connectionString(), {"--id406", QString::number(id406), "--fisier", file}, out, err), 1);
        QVERIFY2(err.contains(QStringLiteral("Erori de validare: Datele declaratiei nu au fost aduse")), qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("a ramas neschimbat")), qPrintable(err));
        QCOMPARE(SaftFixtures::readFile(file), QByteArray("<last good export/>"));
        QVERIFY(!QFile::exists(file + QStringLiteral(".err.txt")));
    }

    void unknownDeclarationFailsWithAMessage()
    {
        TestDatabase db;
        QTemporaryDir dir;
        QString out, err;
        QCOMPARE(runExport(db.connectionString(), {"--id406", "999999", "--fisier", dir.filePath("x.xml")}, out, err), 1);
        QVERIFY2(err.contains(QStringLiteral("Declaratia 999999 nu exista")), qPrintable(err));
        QVERIFY(out.isEmpty());
    }

    void unreachableServerFailsWithAMessage()
    {
        QTemporaryDir dir;
        QString out, err;
        QCOMPARE(runExport(QStringLiteral("Data Source=127.0.0.1:1;Initial Catalog=x;User ID=u"),
                           {"--id406", "1", "--fisier", dir.filePath("x.xml")}, out, err), 1);
        QVERIFY2(err.contains(QStringLiteral("127.0.0.1:1")), qPrintable(err));
    }
};

QTEST_GUILESS_MAIN(tst_D406Export)
#include "tst_D406Export.moc"
