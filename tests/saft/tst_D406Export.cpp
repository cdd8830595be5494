/*
 * Runs the d406export program as a separate process against temporary databases and judges it as a
 * script would: by exit code, by the text on its two output streams and by the files it leaves.
 * Only the command-line parser is called directly, through D406Export::Parse(). The other slots
 * build their own databases or point at a server that cannot be reached, then go through
 * runExport(). Exit code 0 means the export succeeded; 1 is expected when a declaration, a company
 * or the connection fails.
 */
#include "Connection.h"
#include "D406Export.h"
#include "Query.h"
#include "SaftFixtures.h"
#include "TestDatabase.h"

#include <QDir>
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
        // Returns the program's exit code, or -1 when it does not start or is still running after
        // five minutes; in that case out and err keep what they held before.
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // An empty connection adds no variable; the run over a list of companies uses this, since
        // each company there has its own connection file.
        if (!connection.isEmpty())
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
        // Month 13 has the right shape but is no date, so the parser must check the value and not
        // just the pattern.
        QTest::newRow("bad period") << QStringList{"--conexiune", c, "--perioada", "2024-13-01", "--fisier", "a.xml"} << "aaaa-ll-zz";
        QTest::newRow("no output") << QStringList{"--conexiune", c, "--id406", "7"} << "--fisier";
        QTest::newRow("unknown") << QStringList{"--conexiune", c, "--id406", "7", "--zip", "1"} << "necunoscut";
        QTest::newRow("value missing") << QStringList{"--conexiune"} << "Lipseste valoarea";
        QTest::newRow("every company") << QStringList{"--toate", "--perioada", "2024-01-01", "--dosar", "d"} << "";
        QTest::newRow("every company, no period") << QStringList{"--toate", "--dosar", "d"} << "--perioada";
        QTest::newRow("every company, no folder") << QStringList{"--toate", "--perioada", "2024-01-01"} << "--dosar";
        QTest::newRow("every company, one file") << QStringList{"--toate", "--perioada", "2024-01-01", "--dosar", "d",
                                                                "--fisier", "a.xml"} << "fiecare firma";
        // 0 lies just below the accepted range of 1 to 32.
        QTest::newRow("bad parallel") << QStringList{"--toate", "--perioada", "2024-01-01", "--dosar", "d",
                                                     "--paralel", "0"} << "intre 1 si 32";
    }
    void arguments()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, problem);
        // A connection may also come from this variable; if it were set on the machine, the "no
        // connection" row would be accepted.
        qunsetenv("DECLARATII_CONEXIUNE");
        D406Export::Options o;
        // Parse() expects the program name first, as in argv, and returns an empty string on
        // success or else the message for the user. Each row gives only a fragment of that
        // message.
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
        // The validator's result lies beside the export, under the same name with .err.txt added,
        // and starts with "ok" when the file passed.
        QVERIFY(SaftFixtures::readFile(file + QStringLiteral(".err.txt")).startsWith("ok"));

        // Read on the test's own connection, so the new State is seen only if the other process
        // committed it.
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
        // Without its d406GL row the declaration still exists but counts as one whose data was
        // never brought.
        con.execute(QStringLiteral("delete from saft.d406GL"));
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("D406.xml"));
        {
            // The inner block closes the file, so its content is on disk before the program
            // starts.
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("<last good export/>");
        }
        QString out, err;
        QCOMPARE(runExport(db.connectionString(), {"--id406", QString::number(id406), "--fisier", file}, out, err), 1);
        QVERIFY2(err.contains(QStringLiteral("Erori de validare: Datele declaratiei nu au fost aduse")), qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("a ramas neschimbat")), qPrintable(err));
        QCOMPARE(SaftFixtures::readFile(file), QByteArray("<last good export/>"));
        // No result file either: the run stopped before anything was validated.
        QVERIFY(!QFile::exists(file + QStringLiteral(".err.txt")));
    }

    void everyCompanyOfTheListInOneRun()
    {
        // Two companies with January's declaration, one without it, one whose connection file
        // is missing: the two are exported and validated, the others reported, nothing stops.
        TestDatabase alfa, beta, gamma;
        // beta gets no declaration, so its database opens but has nothing to export for January.
        for (TestDatabase *db : {&alfa, &gamma}) {
            Connection c;
            c.open(db->connectionString());
            SaftFixtures::buildDemoDeclaration(c, 200);
        }
        QTemporaryDir dir;
        // Writes a connection file in the form the program reads: the connection string in Base64,
        // with each "=" of the padding replaced by "*".
        const auto conFile = [&](const QString &name, const QString &connection) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(connection.toUtf8().toBase64().replace('=', '*'));
            return;
        };
        conFile(QStringLiteral("alfa.con"), alfa.connectionString());
        conFile(QStringLiteral("beta.con"), beta.connectionString());
        conFile(QStringLiteral("gamma.con"), gamma.connectionString());
        QFile list(dir.filePath(QStringLiteral("Databases.xml")));
        QVERIFY(list.open(QIODevice::WriteOnly));
        // lipsa.con is never written, which makes Delta the company that fails before any database
        // is opened. The "&" of the last name is escaped here and must come back as a plain "&" in
        // the output.
        list.write(QStringLiteral("<databases><c name=\"Gamma\" con=\"%1\"/><c name=\"Beta\" con=\"%2\"/>"
                                  "<c name=\"Delta\" con=\"%3\"/><c name=\"Ștefănescu &amp; Fiii\" con=\"%4\"/></databases>")
                       .arg(dir.filePath("gamma.con"), dir.filePath("beta.con"), dir.filePath("lipsa.con"),
                            dir.filePath("alfa.con"))
                       .toUtf8());
        list.close();

        QString out, err;
        // The folder does not exist yet; the program has to create it, and its name contains a
        // space.
        const QString folder = dir.filePath(QStringLiteral("D406 ianuarie"));
        // Two companies that fail are enough for exit code 1, even though the other two are
        // exported.
        QCOMPARE(runExport(QString(), {"--toate", "--perioada", "2024-01-01", "--dosar", folder, "--firme",
                                       list.fileName()}, out, err), 1);
        const QStringList lines = out.trimmed().split(u'\n');
        // One line for each of the four companies and one for the total.
        QCOMPARE(lines.size(), 5);
        // Finds a company's line by its name, so the order in which companies finish does not
        // matter. Without a match it returns an empty string, which fails the checks below.
        const auto line = [&](const QString &company) {
            for (const QString &l : lines)
                if (l.startsWith(company + QStringLiteral(": ")))
                    return l;
            return QString();
        };
        for (const QString &ok : {QStringLiteral("Gamma"), QStringLiteral("Ștefănescu & Fiii")})
            QVERIFY2(line(ok).contains(QStringLiteral("2024-01-01..2024-01-31")) && line(ok).endsWith(QStringLiteral("valid")),
                     qPrintable(out + err));
        QVERIFY2(line(QStringLiteral("Beta")).contains(QStringLiteral("Nu exista o declaratie care incepe la 2024-01-01")),
                 qPrintable(out));
        QVERIFY2(line(QStringLiteral("Delta")).contains(QStringLiteral("lipsa.con")), qPrintable(out));
        // The three results add up to the number of companies: 2 + 0 + 2 = 4.
        QCOMPARE(lines.last(), QStringLiteral("Total: 4 firme, 2 valide, 0 respinse de validator, 2 esuate"));
        // File names are made from the company name and the month: "Ștefănescu & Fiii" loses its
        // diacritics, " & " shrinks to one underscore, and 2024-01-01 becomes 2024-01.
        for (const QString &name : {QStringLiteral("Gamma_D406_2024-01.xml"), QStringLiteral("Stefanescu_Fiii_D406_2024-01.xml")})
            QVERIFY2(SaftFixtures::readFile(QDir(folder).filePath(name) + QStringLiteral(".err.txt")).startsWith("ok"),
                     qPrintable(name));
        QVERIFY(!QFile::exists(QDir(folder).filePath(QStringLiteral("Beta_D406_2024-01.xml"))));
    }

    void unknownDeclarationFailsWithAMessage()
    {
        TestDatabase db;
        QTemporaryDir dir;
        QString out, err;
        QCOMPARE(runExport(db.connectionString(), {"--id406", "999999", "--fisier", dir.filePath("x.xml")}, out, err), 1);
        QVERIFY2(err.contains(QStringLiteral("Declaratia 999999 nu exista")), qPrintable(err));
        // Failures go to the error stream only, so a script reading the standard output finds
        // nothing there.
        QVERIFY(out.isEmpty());
    }

    void unreachableServerFailsWithAMessage()
    {
        QTemporaryDir dir;
        QString out, err;
        // Port 1 on the local machine normally has no listener, so the connection is refused at
        // once. The message must name the host and port that were tried.
        QCOMPARE(runExport(QStringLiteral("Data Source=127.0.0.1:1;Initial Catalog=x;User ID=u"),
                           {"--id406", "1", "--fisier", dir.filePath("x.xml")}, out, err), 1);
        QVERIFY2(err.contains(QStringLiteral("127.0.0.1:1")), qPrintable(err));
    }
};

// Starts a QCoreApplication without a GUI, so the tests also run on a machine with no display.
QTEST_GUILESS_MAIN(tst_D406Export)
#include "tst_D406Export.moc"
