/*
 * Checks how the program picks its database at start: a connection file from the command line,
 * else the company list beside the executable, else a default file. The tests write small files
 * into a temporary program folder, build a TFBCommon on it with a scripted chooser, and compare
 * the connection string or the open result. One test drives the real chooser window; others check
 * the star-filled base64 of encoded connection files, the branding in Config.xml and the cutting
 * of one value out of a connection string. The tests share both folders, so the two files in the
 * program folder are removed after each run.
 */
#include "BCommon.h"
#include "Base64Star.h"
#include "Branding.h"
#include "CompanyList.h"
#include "FAlegereSocietate.h"
#include "QirException.h"
#include "Query.h"
#include "TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>
#include <QtTest>

// A data column's value inside an expression.
#define FETCH(Type, name) [&] { QFETCH(Type, name); return name; }()

namespace {

// QVERIFY leaves the function it stands in with a plain return, so a helper that uses it has to
// return void. An existing file is emptied by the open, so a second call replaces the content.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// Produces the form DecodeBase64Star reads: ordinary base64 whose fill is written as '*'. For
// example "ab" encodes to "YWI=" and comes out as "YWI*".
QByteArray starBase64(const QByteArray &text) { return text.toBase64().replace('=', '*'); }

// Records what the chooser was shown and answers with a fixed choice.
struct Chooser
{
    bool accept = true;
    int choice = 0;
    int shown = 0;
    QStringList names;
    // The returned function holds a pointer to this object, so the Chooser has to outlive the
    // TFBCommon calls that use it. In the tests it is declared before the TFBCommon.
    TFBCommon::CompanyChooser fn()
    {
        return [this](const QList<TCompanyList::Entry> &companies, int &chosen) {
            ++shown;
            // Emptied first, so names describes the last showing alone, while shown counts them
            // all.
            names.clear();
            for (const auto &c : companies)
                names << c.name;
            // The position is set even when accept is false, so a cancelled choice has to be
            // recognised from the return value.
            chosen = choice;
            return accept;
        };
    }
};

} // namespace

class tst_CompanyChoice : public QObject
{
    Q_OBJECT
    QTemporaryDir m_exeDir;     // beside the executable: Databases.xml, Config.xml
    QTemporaryDir m_workDir;    // the current folder: where relative con paths resolve
    QString m_oldCurrent;

    void writeList(const QByteArray &xml) { writeFile(QDir(m_exeDir.path()).filePath(QStringLiteral("Databases.xml")), xml); }

private slots:
    void initTestCase()
    {
        // Relative paths in the list are looked up from the current folder, so the tests move into
        // an empty one. The old folder is restored at the end, before the temporary one is
        // deleted.
        m_oldCurrent = QDir::currentPath();
        QDir::setCurrent(m_workDir.path());
    }
    void cleanupTestCase() { QDir::setCurrent(m_oldCurrent); }
    // Runs after each test and each data row. Without it a Databases.xml from one row would still
    // be there for a row that expects no list. Removing a file that does not exist does no harm
    // here, as the result is ignored.
    void cleanup()
    {
        QFile::remove(QDir(m_exeDir.path()).filePath(QStringLiteral("Databases.xml")));
        QFile::remove(QDir(m_exeDir.path()).filePath(QStringLiteral("Config.xml")));
    }

    void starFillDecodes_data()
    {
        QTest::addColumn<QByteArray>("encoded");
        QTest::addColumn<QByteArray>("decoded");
        // Base64 turns three bytes into four characters, so "abc" needs no fill, "ab" needs one
        // sign and "a" needs two.
        QTest::newRow("no fill") << QByteArray("YWJj") << QByteArray("abc");
        QTest::newRow("one star") << QByteArray("YWI*") << QByteArray("ab");
        QTest::newRow("two stars") << QByteArray("YQ**") << QByteArray("a");
        QTest::newRow("line break after") << QByteArray("YWI*\r\n") << QByteArray("ab");
    }
    void starFillDecodes()
    {
        QFETCH(QByteArray, encoded);
        QCOMPARE(DecodeBase64Star(encoded), FETCH(QByteArray, decoded));
    }

    // The fill may stand only at the end and at most twice, and the characters must come in whole
    // groups of four. "YWJ" is the group of "abc" with its last character gone.
    void malformedEncodedTextIsRefused_data()
    {
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("star inside") << QByteArray("Y*Jj");
        QTest::newRow("three stars") << QByteArray("Y***");
        QTest::newRow("not base64") << QByteArray("%%%%");
        QTest::newRow("short group") << QByteArray("YWJ");
    }
    void malformedEncodedTextIsRefused()
    {
        QVERIFY_THROWS_EXCEPTION(EQirException, DecodeBase64Star(FETCH(QByteArray, encoded)));
    }

    void connectionStringComesFrom_data()
    {
        // The .udl files named in these rows do not exist. The rows still succeed because such a
        // file is only put into a "FILE NAME=" string here and is not opened.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("list");       // empty: no Databases.xml
        QTest::addColumn<int>("choice");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("chooserShown");
        // Zeta stands first in the file but Alfa sorts before it, so position 0 means Alfa and
        // position 1 means Zeta. The elements have different tag names, which shows that the tag
        // does not matter.
        const QByteArray two = "<databases><firma name=\"Zeta\" con=\"zeta.udl\"/><x name=\"Alfa\" con=\"alfa.udl\"/></databases>";
        QTest::newRow("command line wins") << QStringList{QStringLiteral("cmd.udl")} << two << 0
                                           << QStringLiteral("FILE NAME=.\\cmd.udl") << 0;
        QTest::newRow("no list") << QStringList{} << QByteArray() << 0 << QStringLiteral("FILE NAME=.\\Conn.udl") << 0;
        QTest::newRow("one company, no chooser")
            << QStringList{} << QByteArray("<databases><f name=\"Unica\" con=\"unica.udl\"/></databases>") << 0
            << QStringLiteral("FILE NAME=.\\unica.udl") << 0;
        QTest::newRow("first sorted is the default") << QStringList{} << two << 0 << QStringLiteral("FILE NAME=.\\alfa.udl") << 1;
        QTest::newRow("Zeta takes the first entry") << QStringList{} << two << 1 << QStringLiteral("FILE NAME=.\\zeta.udl") << 1;
    }
    void connectionStringComesFrom()
    {
        QFETCH(QByteArray, list);
        // An empty column means that no file is written at all, which is a different case from a
        // list without companies.
        if (!list.isEmpty())
            writeList(list);
        Chooser chooser;
        chooser.choice = FETCH(int, choice);
        TFBCommon common(m_exeDir.path(), FETCH(QStringList, arguments), chooser.fn());
        QString cs;
        QCOMPARE(common.ChooseConnectionString(cs), TFBCommon::OpenResult::Opened);
        QCOMPARE(cs, FETCH(QString, expected));
        QCOMPARE(chooser.shown, FETCH(int, chooserShown));
        // The names are compared only when the chooser was called, since the rows with a chooser
        // all use the two-company list. They arrive sorted, not in file order.
        if (chooser.shown)
            QCOMPARE(chooser.names, (QStringList{QStringLiteral("Alfa"), QStringLiteral("Zeta")}));
    }

    void chooserWindowAnswersTheChosenPosition()
    {
        TFFAlegereSocietate chooser;
        // The last number of each entry is the reverse of its row. Alfa in row 0 carries 1 and
        // Zeta in row 1 carries 0, so the checks on chosen() would fail if it gave that number
        // instead of the row.
        chooser.setCompanies({{QStringLiteral("Alfa"), QStringLiteral("a.udl"), 1}, {QStringLiteral("Zeta"), QStringLiteral("z.udl"), 0}});
        QCOMPARE(chooser.chosen(), 0);   // the first one is selected
        chooser.show();
        QListWidget *list = chooser.ListBox1;
        list->setCurrentRow(1);
        QTest::keyClick(list, Qt::Key_Return);   // Enter has the effect of OK
        QCOMPARE(chooser.result(), int(QDialog::Accepted));
        QCOMPARE(chooser.chosen(), 1);
    }

    void cancellingTheChooserOpensNothing()
    {
        // Two companies are needed, because a list with a single one is taken without asking.
        writeList("<databases><a name=\"A\" con=\"a.udl\"/><b name=\"B\" con=\"b.udl\"/></databases>");
        Chooser chooser;
        chooser.accept = false;
        TFBCommon common(m_exeDir.path(), {}, chooser.fn());
        QCOMPARE(common.OpenDatabase(), TFBCommon::OpenResult::Cancelled);
        QVERIFY(!common.con().isOpen());
    }

    void badListsGiveRomanianMessages_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QString>("fragment");
        QTest::newRow("not xml") << QByteArray("<databases><firma") << QStringLiteral("nu este un XML valid");
        QTest::newRow("wrong root") << QByteArray("<companies/>") << QStringLiteral("<databases>");
        QTest::newRow("no company") << QByteArray("<databases>text only</databases>") << QStringLiteral("nicio societate");
        // Unlike a .udl, a .con file has to be read to get its text, so a missing one is an error
        // already while the string is being chosen.
        QTest::newRow("missing encoded file") << QByteArray("<databases><f name=\"X\" con=\"lipsa.con\"/></databases>")
                                              << QStringLiteral("lipsa.con nu poate fi citit");
    }
    void badListsGiveRomanianMessages()
    {
        writeList(FETCH(QByteArray, list));
        Chooser chooser;
        TFBCommon common(m_exeDir.path(), {}, chooser.fn());
        QString cs;
        try {
            // QFAIL returns from the test, so it is reached only when no exception came. Only a
            // fragment is compared, which leaves the rest of the message free to change.
            common.ChooseConnectionString(cs);
            QFAIL("no error");
        } catch (const EQirException &e) {
            QVERIFY2(e.message().contains(FETCH(QString, fragment)), qPrintable(e.message()));
        }
    }

    void encodedFileOpensTheDatabaseAndReadsKeys()
    {
        TestDatabase db;
        // The row is removed before the shortcuts are loaded, so that the check below sees what a
        // missing row gives: key 0.
        TestDatabase::adminExecute(db.name(), QStringLiteral("delete from ShortCut where ShortCutName = 'VK_btnSalveaza'"));
        // The list names the file without a folder, so it has to lie in the current folder. The
        // line end after the encoded text must be tolerated by the decoder.
        writeFile(QDir(m_workDir.path()).filePath(QStringLiteral("firma.con")), starBase64(db.connectionString().toUtf8()) + "\n");
        writeList("<databases><f name=\"Firma\" con=\"firma.con\"/></databases>");
        Chooser chooser;
        TFBCommon common(m_exeDir.path(), {}, chooser.fn());
        QCOMPARE(common.OpenDatabase(), TFBCommon::OpenResult::Opened);
        QVERIFY(common.con().isOpen());
        QCOMPARE(chooser.shown, 0);
        QCOMPARE(common.connectionCaption(),
                 QStringLiteral("%1:%2(%3)").arg(TestDatabase::host()).arg(TestDatabase::port()).arg(db.name()));
        QCOMPARE(common.GetLoginUser(), TestDatabase::user());
        common.LoadShortCuts();
        QCOMPARE(common.shortCuts().VK_btnSalveaza, 0);   // no row: saving has no key
        QCOMPARE(common.shortCuts().VK_btnInchide, 27);
        QCOMPARE(common.shortCuts().VK_btnFiltreaza, 116);
        // Without Config.xml the product's own name brands the program.
        QVERIFY(common.branding().hasTitle);
        // The name is put in front of the caption with one space between, and the caption itself
        // stays whole.
        QCOMPARE(common.branding().applyToCaption(QStringLiteral("Declaratii  -  1.0.0 build 7")),
                 QStringLiteral("Pravex Zovadizevo Dizev Declaratii  -  1.0.0 build 7"));

        // A broken Config.xml is reported after the connection opened.
        writeFile(QDir(m_exeDir.path()).filePath(QStringLiteral("Config.xml")), "<config><title");
        QVERIFY_THROWS_EXCEPTION(EQirException, common.OpenDatabase());
        QVERIFY(common.con().isOpen());
    }

    void configBrandsTitleAndCaption_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<bool>("hasTitle");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("caption");
        QTest::newRow("both") << QByteArray("<config><title name=\"Firma X\"/><caption name=\"[X]\"/></config>") << true
                              << QStringLiteral("Firma X") << QStringLiteral("[X] Declaratii");
        QTest::newRow("title only") << QByteArray("<config><title name=\"Firma X\"/></config>") << true
                                    << QStringLiteral("Firma X") << QStringLiteral("Declaratii");
        // Without a title element hasTitle is false and the title is empty, and without a caption
        // element the window caption is returned unchanged.
        QTest::newRow("empty") << QByteArray("<config/>") << false << QString() << QStringLiteral("Declaratii");
    }
    void configBrandsTitleAndCaption()
    {
        const QString path = QDir(m_exeDir.path()).filePath(QStringLiteral("Config.xml"));
        writeFile(path, FETCH(QByteArray, config));
        const TBranding b = TBranding::read(path);
        QCOMPARE(b.hasTitle, FETCH(bool, hasTitle));
        QCOMPARE(b.title, FETCH(QString, title));
        QCOMPARE(b.applyToCaption(QStringLiteral("Declaratii")), FETCH(QString, caption));
    }

    void connectionStringPieces_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // The key is passed with its '=' sign. The value runs up to the next ';' or to the end of
        // the text, so "Initial Catalog=" gives "Firma" in the second row, and a key that is
        // absent gives an empty string.
        QTest::newRow("last key") << QStringLiteral("User ID=sa;Data Source=SRV1") << QStringLiteral("Data Source=") << QStringLiteral("SRV1");
        QTest::newRow("middle key") << QStringLiteral("Data Source=SRV1;Initial Catalog=Firma;User ID=sa")
                                    << QStringLiteral("Initial Catalog=") << QStringLiteral("Firma");
        QTest::newRow("missing") << QStringLiteral("Data Source=SRV1") << QStringLiteral("Password=") << QString();
    }
    void connectionStringPieces()
    {
        QCOMPARE(TFBCommon::ConnectionStringPiece(FETCH(QString, text), FETCH(QString, key)), FETCH(QString, value));
    }
};

QTEST_MAIN(tst_CompanyChoice)
#include "tst_CompanyChoice.moc"
