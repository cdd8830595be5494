#include "BCommon.h"
#include "LatestMenus.h"
#include "MainForm.h"
#include "MainMenu.h"
#include "QirException.h"
#include "Query.h"
#include "ScriptedMessages.h"
#include "Session.h"
#include "TestDatabase.h"
#include "WindowRegistry.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest>
#include <memory>

// A data column's value inside an expression.
#define FETCH(Type, name) [&] { QFETCH(Type, name); return name; }()

namespace {

QStringList visibleEntries(const QList<TMenuDef> &menu)
{
    QStringList l;
    for (const TMenuDef &m : menu) {
        if (!m.visible || m.isSeparator())
            continue;
        l << m.name;
        l << visibleEntries(m.children);
    }
    return l;
}

} // namespace

class tst_MainForm : public QObject
{
    Q_OBJECT
    std::unique_ptr<TestDatabase> m_db;
    QTemporaryDir m_exeDir;
    std::unique_ptr<TFBCommon> m_common;

    QStringList latestItems(TMainForm &w)
    {
        QStringList l;
        for (QAction *a : w.fileMenu()->actions())
            if (a->objectName().startsWith(QLatin1String("v_")))
                l << a->objectName() + u'=' + a->text();
        return l;
    }
    QVariant scalar(const QString &sql)
    {
        Query q(m_common->con(), sql);
        q.open();
        return q.eof() ? QVariant() : q.value(0);
    }

private slots:
    void initTestCase()
    {
        m_db = std::make_unique<TestDatabase>();
        m_common = std::make_unique<TFBCommon>(m_exeDir.path(), QStringList{}, nullptr);
        // ion's own session: the server writes his latest menus only for him.
        m_common->con().open(TestDatabase::personConnectionString(m_db->name(), QStringLiteral("ion"), QStringLiteral("ion123")));
        Session::instance().idPersoana = 2;
    }
    void cleanupTestCase()
    {
        m_common.reset();
        m_db.reset();
    }

    void menusArePrunedForTheUser_data()
    {
        QTest::addColumn<int>("person");
        QTest::addColumn<int>("rank");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("hidden");
        QTest::newRow("administrator")
            << 1 << 2 << QStringList{QStringLiteral("mnSQLMonitor"), QStringLiteral("mnSQLRun"), QStringLiteral("mnSecuritate")}
            << QStringList{QStringLiteral("mnActiuniHelp")};
        QTest::newRow("other user")
            << 2 << 2 << QStringList{QStringLiteral("mnSecuritate"), QStringLiteral("mnD406"), QStringLiteral("mnRapoarte")}
            << QStringList{QStringLiteral("mnSQLMonitor"), QStringLiteral("mnSQLRun")};
        // Only separators left: the submenu goes; Dictionare keeps its entry without a right key.
        QTest::newRow("no rights") << 2 << 3
            << QStringList{QStringLiteral("mnDictionare"), QStringLiteral("mnFirmeRaportoare"), QStringLiteral("mnRaportare"),
                           QStringLiteral("mnInitializari"), QStringLiteral("mnVizualizariLogari")}
            << QStringList{QStringLiteral("mnSecuritate"), QStringLiteral("mnUtilizatori"), QStringLiteral("mnParametrii")};
    }
    void menusArePrunedForTheUser()
    {
        QFETCH(int, rank);
        TMainMenu menu;
        menu.SetupMenusForUser(FETCH(int, person), [rank](int) { return rank; });
        const QStringList visible = visibleEntries(menu.menu);
        for (const QString &name : FETCH(QStringList, shown))
            QVERIFY2(visible.contains(name), qPrintable(name));
        for (const QString &name : FETCH(QStringList, hidden))
            QVERIFY2(!visible.contains(name), qPrintable(name));
        QCOMPARE(menu.developerToolBarVisible, FETCH(int, person) == 1);
    }

    void submenuWithAllEntriesHiddenIsHidden()
    {
        TMainMenu menu;
        menu.SetupMenusForUser(2, [](int tag) { return tag == -9850 ? 3 : 2; });
        QVERIFY(menu.entry(QStringLiteral("mnConfigurari"))->visible);   // other entries remain
        TMainMenu none;
        none.menu = {TMenuDef{QStringLiteral("top"), QStringLiteral("Top"), {}, {}, true,
                              {TMenuDef{QStringLiteral("s"), QStringLiteral("-"), {}, {}, true, {}},
                               TMenuDef{QStringLiteral("a"), {}, QStringLiteral("acParametrii"), {}, true, {}}}}};
        none.SetupMenusForUser(2, [](int) { return 3; });
        QVERIFY(!none.menu.first().visible);
    }

    void windowShowsWhatTheUserMaySee()
    {
        for (int person : {1, 2}) {
            Session::instance().idPersoana = person;
            TMainForm w;
            w.SetupMenusForUser();
            QCOMPARE(w.menuEntry(QStringLiteral("mnSQLRun"))->isVisible(), person == 1);
            QCOMPARE(w.menuEntry(QStringLiteral("mnSQLMonitor"))->isVisible(), person == 1);
            QCOMPARE(w.developerToolBar()->isVisibleTo(&w), person == 1);
            QVERIFY(w.menuEntry(QStringLiteral("mnRaportare"))->isVisible());
        }
        Session::instance().idPersoana = 2;
    }

    void latestMenusShowTheTenMostRecent()
    {
        // Rows of several persons: written by the server's administrator, as no person may.
        TestDatabase::adminExecute(m_db->name(), QStringLiteral(
            "delete from _LatestMenus; "
            "insert into _LatestMenus (IdPersoana, Meniu, Data, Caption) "
            "select 2, 'ac' || i, timestamp '2024-01-01' + i * interval '1 day', 'C' || i from generate_series(1, 9) i; "
            "insert into _LatestMenus values (2, 'acD406', '2024-02-01', 'D406'), (2, 'aeFactura', '2024-02-02', 'e-Factura'), "
            "(3, 'acUtilizator', '2024-03-01', 'Utilizatori')"));
        TMainForm w;
        w.LoadLatestMenus();
        QStringList expected;
        for (int i = 2; i <= 9; ++i)
            expected << QStringLiteral("v_ac%1=").arg(i);   // no such action: an empty entry
        expected << QStringLiteral("v_acD406=D406 (Saft-T)") << QStringLiteral("v_aeFactura=e-Factura");
        QCOMPARE(latestItems(w), expected);
        w.LoadLatestMenus();   // again: the old entries go first
        QCOMPARE(latestItems(w).size(), 10);
    }

    void childWindowsOpenOncePerClassAndUsesAreRecorded()
    {
        TestDatabase::adminExecute(m_db->name(), QStringLiteral("delete from _LatestMenus"));
        TMainForm w;
        QAction *eFactura = w.action(QStringLiteral("aeFactura"));
        QVERIFY(!eFactura->isEnabled());   // its window is not registered yet
        int created = 0;
        TWindowRegistry::instance().Register(QStringLiteral("TFFeInvoice"), [&created](QObject *owner, QWidget *) {
            ++created;
            auto *win = new QWidget;
            win->setObjectName(owner->objectName());
            return win;
        });
        QVERIFY(eFactura->isEnabled());
        w.LoadLatestMenus();
        w.InstallActionHook();

        eFactura->trigger();
        QCOMPARE(created, 1);
        QCOMPARE(w.mdiArea()->subWindowList().size(), 1);
        QCOMPARE(w.mdiArea()->subWindowList().first()->widget()->objectName(), QStringLiteral("aeFactura"));   // owned by its action
        QCOMPARE(latestItems(w), QStringList{QStringLiteral("v_aeFactura=e-Factura")});
        const QDateTime first = scalar(QStringLiteral("select Data from _LatestMenus where IdPersoana = 2 and Meniu = 'aeFactura'")).toDateTime();
        QVERIFY(first.isValid());

        eFactura->trigger();
        QCOMPARE(created, 1);   // brought to the front, not opened again
        QCOMPARE(w.mdiArea()->subWindowList().size(), 1);
        QCOMPARE(latestItems(w).size(), 1);
        QVERIFY(scalar(QStringLiteral("select Data from _LatestMenus where Meniu = 'aeFactura'")).toDateTime() > first);

        // Never recorded: window arrangement and exit.
        w.action(QStringLiteral("WindowCascade1"))->trigger();
        w.action(QStringLiteral("FileExit1"))->trigger();
        QCOMPARE(scalar(QStringLiteral("select count(*) from _LatestMenus")).toInt(), 1);
    }

    void actionFailuresReachTheErrorHandler()
    {
        TWindowRegistry::instance().Register(QStringLiteral("TFFRaportD406"), [](QObject *, QWidget *) -> QWidget * {
            RaiseError(QStringLiteral("Declaratia nu poate fi deschisa."));
        });
        TMainForm w;
        ScriptedMessages msgs({MrResult::OK});
        w.action(QStringLiteral("acD406"))->trigger();
        QCOMPARE(msgs.messages(), QStringList{QStringLiteral("Declaratia nu poate fi deschisa.")});
        QVERIFY(w.mdiArea()->subWindowList().isEmpty());
    }

    void statusBarCarriesConnectionAndSessions()
    {
        TMainForm w;
        w.setPanelText(0, QStringLiteral("SRV1(Firma)"));
        w.appendSpid(51);
        w.appendSpid(77);   // after a reconnection
        QCOMPARE(w.panelText(0), QStringLiteral("SRV1(Firma) - 51 - 77"));
        QVERIFY(w.windowTitle().startsWith(QLatin1String("Declaratii  -  ")));
    }
};

QTEST_MAIN(tst_MainForm)
#include "tst_MainForm.moc"
