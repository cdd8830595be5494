/*
 * Calls RaportCli::Run in process against a test database and checks the exit code, the two text
 * streams and the file left on disk. initTestCase adds a routine and two catalogue entries to the
 * demo reports; each row of runs_data then pairs a set of options with the code and text expected,
 * and runs() builds the options, makes the call and branches on success or failure. The last test
 * starts the built program itself, to read its help and its refusal of a password from a real
 * process.
 */
#include "DbfWriter.h"
#include "RaportCli.h"
#include "ReportFixtures.h"
#include "TestDatabase.h"

#include <QProcess>
#include <QtTest>

// The report command line: a catalogue report by name, its parameters, the file and the exit status.
class tst_RaportCli : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_db = std::make_unique<TestDatabase>();
        ReportFixtures::loadDemoReports(*m_db);
        // Both catalogue entries name the same routine and differ in IsActiv, so the inactive case
        // cannot fail for want of a routine. Row i carries i * 10.25, and Randuri sets the number
        // of rows: generate_series(1, null) yields none, whatever the declared default of 3 says.
        m_db->ownerExecute(QStringLiteral(
            "create function _rpt__TestCli(Prefix varchar default 'R', Ziua date default null, Randuri integer default 3) "
            "returns table (\"Nr\" integer, \"Text\" varchar, \"Ziua\" date, \"Suma\" numeric) language sql stable as $$ "
            "select i, Prefix || ' ' || i, Ziua, i * 10.25 from generate_series(1, Randuri) i $$;"
            "insert into QIR_REP_REPORT (REPORTID, REPORTCATEGORYID, NAME, PROCEDURENAME, ISCRYSTAL, IsActiv) values "
            "(60, 3, 'Raport linie de comanda', '_rpt__TestCli', 0, 1), (61, 3, 'Raport inactiv', '_rpt__TestCli', 0, 0);"));
    }
    void cleanupTestCase() { m_db.reset(); }

    void runs_data()
    {
        QTest::addColumn<QString>("report");
        QTest::addColumn<QStringList>("params");
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");   // start of the summary, or part of the error
        // The three parameters also vary in spelling: a bare name, one with a leading @, and one
        // in lower case. The prefix holds an apostrophe, an ampersand, a letter outside ASCII and
        // double quotes, which runs() looks for again in the CSV.
        QTest::newRow("csv with parameters") << "Raport linie de comanda"
                                             << QStringList{"Prefix=O'Neil & ș \"x\"", "@Ziua=2024-03-05", "randuri=2"} << "csv"
                                             << int(RaportCli::Success) << "Raport \"Raport linie de comanda\": 2 randuri, csv -> ";
        // a parameter left out goes to the routine as null, as from the window: no rows here
        QTest::newRow("xlsx, 0 rows") << "Raport linie de comanda" << QStringList{} << "xlsx" << int(RaportCli::Success)
                                      << "Raport \"Raport linie de comanda\": 0 randuri, xlsx -> ";
        // This report comes from the demo fixtures. Its row count is high enough to show that the
        // first DBF part can take 65,000 rows.
        QTest::newRow("dbf, 65,000 rows in one part") << "Test 65000 randuri" << QStringList{} << "dbf" << int(RaportCli::Success)
                                                      << "Raport \"Test 65000 randuri\": 65000 randuri, dbf -> ";
        QTest::newRow("unknown report") << "Nu exista" << QStringList{} << "csv" << int(RaportCli::ReportNotFound)
                                        << "nu exista in catalog";
        QTest::newRow("inactive report") << "Raport inactiv" << QStringList{} << "csv" << int(RaportCli::ReportNotFound)
                                         << "nu este activ";
        QTest::newRow("unknown parameter") << "Raport linie de comanda" << QStringList{"Luna=3"} << "csv"
                                           << int(RaportCli::BadArguments) << "Parametrii lui: prefix, ziua, randuri";
        // 31 February has the right shape but is no calendar day, so the value has to be checked
        // as a date and not just by its pattern.
        QTest::newRow("bad date") << "Raport linie de comanda" << QStringList{"Ziua=31/02/2024"} << "csv"
                                  << int(RaportCli::BadArguments) << "nu este valida";
        QTest::newRow("bad number") << "Raport linie de comanda" << QStringList{"Randuri=trei"} << "csv"
                                    << int(RaportCli::BadArguments) << "trei";
    }
    void runs()
    {
        QFETCH(QString, report);
        QFETCH(QStringList, params);
        QFETCH(QString, format);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        // Each data row gets its own directory, so the check for leftover files below sees this
        // run alone.
        QTemporaryDir dir;
        RaportCli::Options o;
        o.connection = m_db->connectionString();
        o.report = report;
        // The split is at the first equals sign: the name is what comes before it and the value is
        // all the rest, so a value may itself hold "=".
        for (const QString &p : params)
            o.params.append({p.section(u'=', 0, 0), p.section(u'=', 1)});
        o.format = format;
        o.output = dir.filePath(QStringLiteral("iesire.") + format);
        // Results and errors go to separate strings, so a message sent to the wrong stream is
        // noticed.
        QString outText, errText;
        QTextStream out(&outText), err(&errText);
        QCOMPARE(RaportCli::Run(o, out, err), exitCode);
        if (exitCode != RaportCli::Success) {
            QVERIFY2(errText.contains(said), qPrintable(errText));
            QVERIFY(outText.isEmpty());
            // A failed run must leave nothing behind. Hidden files are listed too, so a temporary
            // file with a leading dot would also fail the test.
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
            return;
        }
        QVERIFY2(outText.startsWith(said), qPrintable(outText + errText));
        QCOMPARE(outText.count(u'\n'), 1);   // one line
        // DBF output is written in numbered parts, so the file to look for is part 1 and not the
        // path given in the options. The summary has to name that real file.
        const QString file = format == QLatin1String("dbf") ? TDbfWriter::PartPath(o.output, 1) : o.output;
        QVERIFY(outText.contains(QDir::toNativeSeparators(file)));
        QVERIFY(QFileInfo(file).size() > 0);
        if (format == QLatin1String("csv")) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            // The first three bytes, the UTF-8 byte order mark, are skipped before decoding. Lines
            // end in CR LF.
            const QStringList lines = QString::fromUtf8(f.readAll().mid(3)).split(QStringLiteral("\r\n"));
            QCOMPARE(lines[0], QStringLiteral("\tNr\tText\tZiua\tSuma"));
            // Every line starts with a tab, so the first column is empty. The text is quoted and
            // its inner quotes are doubled: "x" becomes ""x"". The date given as 2024-03-05 comes
            // out as 05/03/2024, and row 1 has 1 * 10.25 = 10.25.
            QCOMPARE(lines[1], QStringLiteral("\t1\t\"O'Neil & ș \"\"x\"\" 1\"\t05/03/2024\t10.25"));
        }
    }

    void helpListsTheExitStatuses()
    {
        QProcess p;
        p.start(QStringLiteral(RAPORT_PROGRAM), {QStringLiteral("--help")});
        // False means a timeout or a program that did not start, so the exit code is read only
        // after this check.
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitCode(), 0);
        const QString help = QString::fromUtf8(p.readAllStandardOutput());
        QVERIFY(help.startsWith(QStringLiteral("Utilizare: raport")));
        QVERIFY(help.contains(QStringLiteral("Stari de iesire:")));
        // The spaces around each digit keep the search from matching a digit elsewhere in the
        // help.
        for (const char *status : {"  0  ", "  1  ", "  2  ", "  3  "})
            QVERIFY2(help.contains(QLatin1String(status)), status);
        // a password is refused on the command line, and no arguments is a usage error
        p.start(QStringLiteral(RAPORT_PROGRAM), {QStringLiteral("--conexiune"), QStringLiteral("Data Source=x;Password=secret"),
                                                  QStringLiteral("--raport"), QStringLiteral("R"), QStringLiteral("--format"),
                                                  QStringLiteral("csv"), QStringLiteral("--out"), QStringLiteral("x.csv")});
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitCode(), int(RaportCli::BadArguments));
        // The refusal must open the error output, so nothing may be printed there before it.
        QVERIFY(QString::fromUtf8(p.readAllStandardError()).startsWith(QStringLiteral("Parola nu se da in linia de comanda")));
    }

private:
    std::unique_ptr<TestDatabase> m_db;
};

// Expands to main(). The moc output is included below because the Q_OBJECT class is defined in
// this source file and not in a header.
QTEST_MAIN(tst_RaportCli)
#include "tst_RaportCli.moc"
