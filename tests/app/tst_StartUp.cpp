/*
 * Runs the program's start-up in two stages against a real database and checks what the user would
 * see after each. The first stage, StartCommon, gets a folder prepared with a connection file and
 * perhaps a broken Config.xml; the second, StartSession, gets an open connection and a changed
 * _Initializari table. Data tables give the damage done beforehand and the result and message
 * expected. The Session, the error window, the current folder and the default locale belong to the
 * whole process, so the tests set the parts they depend on before the call.
 */
#include "BCommon.h"
#include "BODictionary.h"
#include "ErrorHandler.h"
#include "FSplash.h"
#include "MainForm.h"
#include "ScriptedMessages.h"
#include "Session.h"
#include "StartUp.h"
#include "TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

// A data column's value inside an expression.
#define FETCH(Type, name) [&] { QFETCH(Type, name); return name; }()

namespace {

// QVERIFY leaves by a bare return, so the helper has to stay void; a failure is recorded but the
// calling test goes on.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// Counts how often a window is shown.
struct ShowCounter : QObject
{
    int shown = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Show)
            ++shown;
        return false;
    }
};

} // namespace

class tst_StartUp : public QObject
{
    Q_OBJECT
    std::unique_ptr<TestDatabase> m_db;
    // The first test moves into a temporary folder that is deleted with the row, so the earlier
    // folder is kept for the end.
    QString m_oldCurrent;

private slots:
    void initTestCase()
    {
        m_db = std::make_unique<TestDatabase>();
        m_oldCurrent = QDir::currentPath();
    }
    void cleanupTestCase()
    {
        QDir::setCurrent(m_oldCurrent);
        m_db.reset();
    }

    // The common module's steps after the connection: a failure is shown, skips the rest and
    // lets the start-up go on to the login; only a missing connection stops it.
    void commonModuleGoesOnToTheLogin_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QString>("database");
        QTest::addColumn<bool>("breakShortCuts");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("message");   // a part of the one error shown ("*": any)
        QTest::addColumn<bool>("keysRead");
        QTest::addColumn<bool>("formatsSet");
        // Keys stay unread here, and in the next row the formats stay unset: the steps run as
        // configuration, keys, formats, and a failure skips those after it.
        QTest::newRow("bad Config.xml") << QByteArray("<config><title") << QString() << false << int(CommonStart::Ready)
                                        << QStringLiteral("Config.xml") << false << false;
        QTest::newRow("no key table") << QByteArray() << QString() << true << int(CommonStart::Ready)
                                      << QStringLiteral("shortcut") << false << false;
        QTest::newRow("no such database") << QByteArray() << QStringLiteral("declaratii_nu_exista") << false
                                          << int(CommonStart::NoConnection) << QStringLiteral("*") << false << false;
        QTest::newRow("all well") << QByteArray("<config><caption name=\"[Firma &amp; Co]\"/></config>") << QString() << false
                                  << int(CommonStart::Ready) << QString() << true << true;
    }
    void commonModuleGoesOnToTheLogin()
    {
        QTemporaryDir exeDir;
        // The lambda in FETCH keeps its own variable, so the column may bear the name of the one
        // being initialised. An empty column means the shared test database.
        const QString database = FETCH(QString, database).isEmpty() ? m_db->name() : FETCH(QString, database);
        writeFile(exeDir.filePath(QStringLiteral("Conn.udl")),
                  "[oledb]\n" + TestDatabase::connectionString(database).toUtf8() + "\n");
        if (!FETCH(QByteArray, config).isEmpty())
            writeFile(exeDir.filePath(QStringLiteral("Config.xml")), FETCH(QByteArray, config));
        QDir::setCurrent(exeDir.path());
        if (FETCH(bool, breakShortCuts))
            TestDatabase::adminExecute(m_db->name(), QStringLiteral("alter table ShortCut rename to ShortCut_"));
        // Both are set to what the steps must change: no keys, and a comma where the formats bring
        // a point. Otherwise an earlier row could make a skipped step look done.
        Session::instance().shortCuts = {};
        QLocale::setDefault(QLocale(QLocale::Romanian, QLocale::Romania));   // decimal comma

        ScriptedMessages msgs({MrResult::OK});
        TMainForm mainForm;
        QStringList shown;   // errors the program did not expect go to the error window
        ErrorHandler::instance().setErrorWindow([&shown](const QString &m) { shown << m; });
        const QString before = mainForm.windowTitle();
        int result = -1;
        {
            // The block ends common's life before the table is renamed back and the results are
            // compared.
            TFBCommon common(exeDir.path(), {}, nullptr);
            result = int(StartCommon(common, mainForm));
            if (result == int(CommonStart::Ready)) {
                QVERIFY(common.con().isOpen());
                QCOMPARE(mainForm.panelText(TMainForm::PanelConnection), common.connectionCaption());
            }
        }
        // Renamed back before the comparisons below, because a failing one returns at once and the
        // next rows share this database.
        if (FETCH(bool, breakShortCuts))
            TestDatabase::adminExecute(m_db->name(), QStringLiteral("alter table ShortCut_ rename to ShortCut"));

        QCOMPARE(result, FETCH(int, result));
        // An error may arrive as a scripted message or in the error window; joined, they must be
        // one in the failing rows and none in the good one.
        shown << msgs.messages();
        const QString message = FETCH(QString, message);
        if (message.isEmpty()) {
            QVERIFY2(shown.isEmpty(), qPrintable(shown.join(u'\n')));
            QCOMPARE(mainForm.windowTitle(), QStringLiteral("[Firma & Co] ") + before);
        } else {
            QCOMPARE(shown.size(), 1);
            QVERIFY2(message == QLatin1String("*") || shown.first().contains(message, Qt::CaseInsensitive),
                     qPrintable(shown.first()));
        }
        QCOMPARE(Session::instance().shortCuts.VK_btnInchide != 0, FETCH(bool, keysRead));
        QCOMPARE(QLocale().decimalPoint() == QLatin1String("."), FETCH(bool, formatsSet));
    }

    // After the login: the splash comes back while the menus are made and the database is
    // checked; a failure is shown and skips the rest, the lock ends the program.
    void sessionSetUpShowsErrorsAndStopsOnTheLock_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("message");
        QTest::newRow("all well") << QString() << int(SessionStart::Ready) << QString();
        QTest::newRow("locked") << QStringLiteral("update _Initializari set Valoare = '1' where Nume = 'DatabaseLock'")
                                << int(SessionStart::Locked)
                                << QStringLiteral("Baza de date accesata este blocata. Programul se va inchide.");
        QTest::newRow("no lock row") << QStringLiteral("delete from _Initializari where Nume = 'DatabaseLock'")
                                     << int(SessionStart::Incomplete)
                                     << QStringLiteral("Nu s-a putut lua valoarea pentru DatabaseLock !");
        QTest::newRow("no version row") << QStringLiteral("delete from _Initializari where Nume = 'DatabaseVersion'")
                                        << int(SessionStart::Incomplete)
                                        << QStringLiteral("Nu s-a putut lua valoarea pentru DatabaseVersion !");
    }
    void sessionSetUpShowsErrorsAndStopsOnTheLock()
    {
        // A database of its own, since rows change or delete settings that the others need.
        TestDatabase db;
        if (!FETCH(QString, change).isEmpty())
            TestDatabase::adminExecute(db.name(), FETCH(QString, change));
        Session &s = Session::instance();
        s.idPersoana = 2;
        // With both modes off the mnSQLRun entry has to end up hidden, which is checked below as a
        // sign of the menu step.
        s.debugMode = s.superMode = false;
        QTemporaryDir exeDir;
        TFBCommon common(exeDir.path(), {}, nullptr);
        common.con().open(db.connectionString());
        TFBODictionary dictionary(common);
        TMainForm mainForm;
        // QFAIL returns from the lambda only: it records the failure and StartSession runs on.
        ErrorHandler::instance().setErrorWindow([](const QString &m) { QFAIL(qPrintable(m)); });
        TFFSplash splash;
        ShowCounter counter;
        splash.installEventFilter(&counter);

        ScriptedMessages msgs({MrResult::OK});
        QCOMPARE(int(StartSession(dictionary, mainForm, splash)), FETCH(int, result));
        // Once in all rows: the splash returns and goes also when the lock or a missing row ends
        // the set-up early.
        QCOMPARE(counter.shown, 1);
        QVERIFY(!splash.isVisible());
        QVERIFY(!mainForm.menuEntry(QStringLiteral("mnSQLRun"))->isVisible());   // the menus were set up
        const QString message = FETCH(QString, message);
        QCOMPARE(msgs.messages(), message.isEmpty() ? QStringList() : QStringList{message});
        s.idPersoana = 0;
    }
};

QTEST_MAIN(tst_StartUp)
#include "tst_StartUp.moc"
