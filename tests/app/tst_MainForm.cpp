/*
 * Drives the main window and its menu model through Qt Test against one test database shared by
 * the whole run. The fixture opens a single connection and sets the session's person to 2; a test
 * then typically builds its own TMainForm, triggers actions by name and inspects menus, child
 * windows, status panels or rows of _LatestMenus. Window registrations, the session's person and
 * the table contents outlive a test, so a test prepares what it depends on or puts back what it
 * changed. Order matters once: the check that aeFactura starts disabled has to run before anything
 * registers TFFeInvoice.
 */
#include "BCommon.h"
#include "FBaseForm.h"
#include "FileChoice.h"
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
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStatusBar>
#include <QToolBar>
#include <QtTest>
#include <memory>

// A data column's value inside an expression.
#define FETCH(Type, name) [&] { QFETCH(Type, name); return name; }()

namespace {

// Walks the tree depth first, parent before children. A hidden entry cuts off its whole subtree,
// so a child still marked visible under a hidden parent is not reported, just as a user could not
// reach it.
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

// A child window whose close question the test answers.
class AskingChild : public TFFBaseForm
{
public:
    // The style is set in the constructor, so it is already in place when the factory hands the
    // form to the main window.
    AskingChild(QObject *owner, QWidget *parent) : TFFBaseForm(owner, parent) { DesignStyle = TFormStyle::MDIChild; }
    // Static because the forms are created inside registered factories, where a test has no
    // pointer to them. Both values survive from one close to the next and must be reset before
    // each scenario.
    static inline QString refusing;   // the window that refuses to close
    static inline QStringList asked;

protected:
    // Logs the name before answering, so a refusal is recorded as well as a consent. The answer
    // depends on the object name, which therefore has to be set before the window is closed.
    bool FormCloseQuery() override
    {
        asked << objectName();
        return objectName() != refusing;
    }
};

// subWindowList() returns creation order by default, so the names come in the order the windows
// were opened, whichever is active.
QStringList childNames(TMainForm &w)
{
    QStringList l;
    for (QMdiSubWindow *sub : w.mdiArea()->subWindowList())
        l << sub->widget()->objectName();
    return l;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for its namesake. The helpers ahead of the slots section are not run as tests.
class tst_MainForm : public QObject
{
    Q_OBJECT
    std::unique_ptr<TestDatabase> m_db;
    // Removed from disk with this object, so it has to live as long as m_common, which was given
    // its path.
    QTemporaryDir m_exeDir;
    std::unique_ptr<TFBCommon> m_common;

    // Gives "name=text" for the File menu entries whose name starts with v_, in menu order, for
    // example "v_aeFactura=e-Factura". Comparing the list checks names, texts and order together.
    QStringList latestItems(TMainForm &w)
    {
        QStringList l;
        for (QAction *a : w.fileMenu()->actions())
            if (a->objectName().startsWith(QLatin1String("v_")))
                l << a->objectName() + u'=' + a->text();
        return l;
    }
    // First column of the first row, or an invalid QVariant when there is no row. An invalid value
    // turns into 0 or an invalid date, so callers that need a row check for that, as with
    // first.isValid().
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
        // Must match the login used above: later tests look for rows of person 2 that are written
        // through this connection.
        Session::instance().idPersoana = 2;
    }
    void cleanupTestCase()
    {
        // Reverse of the creation order: the connection is released before the object standing for
        // the database it is connected to.
        m_common.reset();
        m_db.reset();
    }

    // The first two rows differ only in person, which ties the SQL entries to person 1. The last
    // two differ only in rank, which ties mnSecuritate and its like to the rank: 2 shows them, 3
    // hides them.
    void menusArePrunedForTheUser_data()
    {
        QTest::addColumn<int>("person");
        QTest::addColumn<int>("rank");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("hidden");
        // Even person 1 does not get everything: mnActiuniHelp stays hidden.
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
        // The rank function ignores the tag, so every right the menu asks about gets the row's
        // rank. No window is needed, as the pruning works on the definitions alone.
        menu.SetupMenusForUser(FETCH(int, person), [rank](int) { return rank; });
        const QStringList visible = visibleEntries(menu.menu);
        // FETCH returns a copy, and the range-for keeps that temporary alive for the whole loop.
        for (const QString &name : FETCH(QStringList, shown))
            QVERIFY2(visible.contains(name), qPrintable(name));
        for (const QString &name : FETCH(QStringList, hidden))
            QVERIFY2(!visible.contains(name), qPrintable(name));
        QCOMPARE(menu.developerToolBarVisible, FETCH(int, person) == 1);
    }

    void submenuWithAllEntriesHiddenIsHidden()
    {
        TMainMenu menu;
        // Only tag -9850, the one carried by acParametrii, gets rank 3. Its siblings get 2 and
        // stay, so the parent must stay as well.
        menu.SetupMenusForUser(2, [](int tag) { return tag == -9850 ? 3 : 2; });
        QVERIFY(menu.entry(QStringLiteral("mnConfigurari"))->visible);   // other entries remain
        TMainMenu none;
        // A minimal tree: one submenu holding a separator and one entry bound to a right. With
        // rank 3 for every tag the entry goes, and the separator left behind must not count as
        // content, so the submenu goes too.
        none.menu = {TMenuDef{QStringLiteral("top"), QStringLiteral("Top"), {}, {}, true,
                              {TMenuDef{QStringLiteral("s"), QStringLiteral("-"), {}, {}, true, {}},
                               TMenuDef{QStringLiteral("a"), {}, QStringLiteral("acParametrii"), {}, true, {}}}}};
        none.SetupMenusForUser(2, [](int) { return 3; });
        QVERIFY(!none.menu.first().visible);
    }

    void windowShowsWhatTheUserMaySee()
    {
        for (int person : {1, 2}) {
            // Set before SetupMenusForUser(), which takes no person as argument.
            Session::instance().idPersoana = person;
            TMainForm w;
            w.SetupMenusForUser();
            QCOMPARE(w.menuEntry(QStringLiteral("mnSQLRun"))->isVisible(), person == 1);
            QCOMPARE(w.menuEntry(QStringLiteral("mnSQLMonitor"))->isVisible(), person == 1);
            // The window is not shown, so isVisible() would be false for both persons.
            // isVisibleTo() tells whether the toolbar would appear if its window did. Actions need
            // no such care, their visibility being a plain property.
            QCOMPARE(w.developerToolBar()->isVisibleTo(&w), person == 1);
            QVERIFY(w.menuEntry(QStringLiteral("mnRaportare"))->isVisible());
        }
        // Later tests count on person 2 again.
        Session::instance().idPersoana = 2;
    }

    void helpOpensTheGuide()
    {
        // A build tree keeps the guide beside the program; the test program stands in for it.
        const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/ghid");
        // A folder left by an interrupted run would make the "not installed" case find a guide.
        QDir(dir).removeRecursively();
        QStringList opened;
        // Paths are collected instead of being opened on the desktop. The handler refers to the
        // local list, so the previous one has to be put back before the function ends.
        const TOpenDocumentHandler previous = SetOpenDocumentHandler([&opened](const QString &path) { opened << path; });
        TMainForm w;
        QVERIFY(w.menuEntry(QStringLiteral("mnGhid"))->isVisible());
        {   // Not installed: the user is told where it was looked for.
            ScriptedMessages messages;
            w.action(QStringLiteral("HelpGhid"))->trigger();
            QCOMPARE(opened, QStringList());
            QCOMPARE(messages.messages().size(), 1);
            // Only the beginning is compared, since the rest depends on where the program lies.
            QVERIFY2(messages.messages().first().startsWith(QStringLiteral("Ghidul utilizatorului nu este instalat")),
                     qPrintable(messages.messages().first()));
        }
        // Only the Markdown, then the HTML page beside it: the page is opened.
        for (const QString &name : {QStringLiteral("ghid.md"), QStringLiteral("ghid.html")}) {
            QVERIFY(QDir().mkpath(dir));
            QFile f(dir + u'/' + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // An empty file will do, as only its presence counts here. The files add up: the
            // second pass has both, and the page must win.
            f.close();
            w.action(QStringLiteral("HelpGhid"))->trigger();
            // cleanPath() brings the expected path to normal form, so that the comparison is about
            // the file and not about the spelling of its path.
            QCOMPARE(opened.last(), QDir::cleanPath(dir + u'/' + name));
        }
        SetOpenDocumentHandler(previous);
        QDir(dir).removeRecursively();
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
        // Person 2 has 9 + 2 = 11 rows. The oldest, ac1, falls outside the ten, and the newest row
        // of all belongs to person 3 and must not appear.
        w.LoadLatestMenus();
        QStringList expected;
        for (int i = 2; i <= 9; ++i)
            expected << QStringLiteral("v_ac%1=").arg(i);   // no such action: an empty entry
        // The entries run from oldest to newest. The stored caption is "D406" but the entry reads
        // "D406 (Saft-T)", so the text does not come from the row; likewise "C2" is not shown for
        // ac2.
        expected << QStringLiteral("v_acD406=D406 (Saft-T)") << QStringLiteral("v_aeFactura=e-Factura");
        QCOMPARE(latestItems(w), expected);
        w.LoadLatestMenus();   // again: the old entries go first
        // If old entries were kept, there would be 20.
        QCOMPARE(latestItems(w).size(), 10);
    }

    void childWindowsOpenOncePerClassAndUsesAreRecorded()
    {
        // Starts from an empty table, so that the final count covers this test's uses alone.
        TestDatabase::adminExecute(m_db->name(), QStringLiteral("delete from _LatestMenus"));
        TMainForm w;
        QAction *eFactura = w.action(QStringLiteral("aeFactura"));
        QVERIFY(!eFactura->isEnabled());   // its window is not registered yet
        int created = 0;
        // The window takes its owner's name, which lets the test read back afterwards that the
        // owner was the action.
        TWindowRegistry::instance().Register(QStringLiteral("TFFeInvoice"), [&created](QObject *owner, QWidget *) {
            ++created;
            auto *win = new QWidget;
            win->setObjectName(owner->objectName());
            return win;
        });
        // The same action object, already built while the class was unknown, becomes enabled as
        // soon as the class is registered.
        QVERIFY(eFactura->isEnabled());
        w.LoadLatestMenus();
        w.InstallActionHook();

        eFactura->trigger();
        QCOMPARE(created, 1);
        QCOMPARE(w.mdiArea()->subWindowList().size(), 1);
        QCOMPARE(w.mdiArea()->subWindowList().first()->widget()->objectName(), QStringLiteral("aeFactura"));   // owned by its action
        QCOMPARE(latestItems(w), QStringList{QStringLiteral("v_aeFactura=e-Factura")});
        // Kept to compare with the time stored after the second use.
        const QDateTime first = scalar(QStringLiteral("select Data from _LatestMenus where IdPersoana = 2 and Meniu = 'aeFactura'")).toDateTime();
        QVERIFY(first.isValid());

        eFactura->trigger();
        QCOMPARE(created, 1);   // brought to the front, not opened again
        QCOMPARE(w.mdiArea()->subWindowList().size(), 1);
        QCOMPARE(latestItems(w).size(), 1);
        // A later time with still one entry in the menu: a repeated use moves the existing row
        // forward instead of adding another.
        QVERIFY(scalar(QStringLiteral("select Data from _LatestMenus where Meniu = 'aeFactura'")).toDateTime() > first);

        // Never recorded: window arrangement and exit.
        w.action(QStringLiteral("WindowCascade1"))->trigger();
        w.action(QStringLiteral("FileExit1"))->trigger();
        // Counts the whole table, so a row added by either action under any name would show.
        QCOMPARE(scalar(QStringLiteral("select count(*) from _LatestMenus")).toInt(), 1);
    }

    // After the test above: its window class is registered for good.
    void eFacturaWithoutItsExchangeIsDisabledWithTheReason()
    {
        // Lets this test run on its own, when the one above has not registered the class.
        if (!TWindowRegistry::instance().IsRegistered(QStringLiteral("TFFeInvoice")))
            TWindowRegistry::instance().Register(QStringLiteral("TFFeInvoice"), [](QObject *, QWidget *) { return new QWidget; });
        {
            // The counterpart first: with the procedure in place the action is enabled and gives
            // no reason. The block ends this window before the database changes, and a new one is
            // built afterwards.
            TMainForm w;
            w.SetupMenusForUser();
            QVERIFY(w.action(QStringLiteral("aeFactura"))->isEnabled());
            QVERIFY(w.action(QStringLiteral("aeFactura"))->statusTip().isEmpty());
        }
        // As declaratii-admin leaves a database whose server lacks plpython3u.
        m_db->ownerExecute(QStringLiteral(
            "alter procedure _eFact_CheckRefreshToken() rename to _eFact_CheckRefreshToken_lipsa; "
            "update _FisiereServer set Sha256 = null, Lipseste = 'plpython3u' where Fisier = '370_efact_anaf.sql'"));
        // A failing check returns from the function at once; the guard still renames the procedure
        // back, so later tests find it.
        const auto restore = qScopeGuard([this] {
            m_db->ownerExecute(QStringLiteral(
                "alter procedure _eFact_CheckRefreshToken_lipsa() rename to _eFact_CheckRefreshToken; "
                "update _FisiereServer set Lipseste = null where Fisier = '370_efact_anaf.sql'"));
        });
        TMainForm w;
        w.SetupMenusForUser();
        QAction *eFactura = w.action(QStringLiteral("aeFactura"));
        const QString reason = QStringLiteral("Schimbul e-Factura nu este instalat in aceasta baza de date (lipseste plpython3u)");
        // Disabled but still visible, unlike entries pruned for lack of rights, so the user can
        // read why.
        QVERIFY(eFactura->isVisible());
        QVERIFY(!eFactura->isEnabled());
        QCOMPARE(eFactura->toolTip(), reason);
        QCOMPARE(eFactura->statusTip(), reason);
        // Triggering from code must not get past the disabled state either.
        eFactura->trigger();
        QVERIFY(w.mdiArea()->subWindowList().isEmpty());
        // Another window being registered does not enable it again.
        TWindowRegistry::instance().Register(QStringLiteral("TFFeInvoiceProbe"), [](QObject *, QWidget *) { return new QWidget; });
        QVERIFY(!eFactura->isEnabled());
    }

    void actionFailuresReachTheErrorHandler()
    {
        // Takes the place of any factory registered under this name. The return type is spelled
        // out because the body has no return statement from which to deduce it.
        TWindowRegistry::instance().Register(QStringLiteral("TFFRaportD406"), [](QObject *, QWidget *) -> QWidget * {
            RaiseError(QStringLiteral("Declaratia nu poate fi deschisa."));
        });
        TMainForm w;
        ScriptedMessages msgs({MrResult::OK});
        w.action(QStringLiteral("acD406"))->trigger();
        QCOMPARE(msgs.messages(), QStringList{QStringLiteral("Declaratia nu poate fi deschisa.")});
        // The failure must not leave an empty subwindow behind.
        QVERIFY(w.mdiArea()->subWindowList().isEmpty());
    }

    void statusBarCarriesConnectionAndSessions()
    {
        TMainForm w;
        w.setPanelText(TMainForm::PanelConnection, QStringLiteral("SRV1(Firma)"));
        // Each number is added to the connection text already there: "SRV1(Firma)", then " - 51",
        // then " - 77".
        w.appendSpid(51);
        w.appendSpid(77);   // after a reconnection
        w.setPanelText(TMainForm::PanelPerson, QStringLiteral("Ion Popescu"));
        // Counted from 0, as the last panel is index 5: the first panel stays empty.
        const QList<QLabel *> panels = w.statusBar()->findChildren<QLabel *>(QRegularExpression(QStringLiteral("^Panel\\d$")));
        QCOMPARE(panels.size(), TMainForm::PanelCount);
        QCOMPARE(w.findChild<QLabel *>(QStringLiteral("Panel0"))->text(), QString());
        QCOMPARE(w.findChild<QLabel *>(QStringLiteral("Panel1"))->text(), QStringLiteral("SRV1(Firma) - 51 - 77"));
        QCOMPARE(w.findChild<QLabel *>(QStringLiteral("Panel2"))->text(), QStringLiteral("Ion Popescu"));
        QCOMPARE(w.findChild<QLabel *>(QStringLiteral("Panel5"))->frameShadow(), QFrame::Raised);
        QVERIFY(w.windowTitle().startsWith(QLatin1String("Declaratii  -  ")));
    }

    void dictionaryMenuHoldsSecurityAndCompanies()
    {
        TMainMenu menu;
        QStringList children;
        for (const TMenuDef &m : menu.entry(QStringLiteral("mnDictionare"))->children)
            children << m.name;
        // Compares the full list, so an additional entry or a changed order fails too.
        QCOMPARE(children, (QStringList{QStringLiteral("mnSecuritate"), QStringLiteral("mnFirmeRaportoare")}));
        TMainForm w;
        // An unknown name yields a null pointer.
        QVERIFY(!w.menuEntry(QStringLiteral("mnElementeDictionar")));
    }

    void developerToolBarStaysHiddenFromTheContextMenu()
    {
        for (int person : {1, 2}) {
            Session::instance().idPersoana = person;
            TMainForm w;
            w.SetupMenusForUser();
            // Qt hands ownership of this menu to the caller, hence the unique_ptr.
            std::unique_ptr<QMenu> popup(w.createPopupMenu());
            bool offered = false;
            for (QAction *a : popup->actions())
                offered = offered || (a == w.developerToolBar()->toggleViewAction() && a->isVisible());
            QCOMPARE(offered, person == 1);
        }
        Session::instance().idPersoana = 2;
    }

    void latestEntriesFollowTheirCommandWhenTheMenuOpens()
    {
        m_common->con().execute(QStringLiteral(
            "delete from _LatestMenus; insert into _LatestMenus values (2, 'acD406', '2024-02-01', 'D406')"));
        TMainForm w;
        w.LoadLatestMenus();
        // Found as a child object of the File menu, under the name v_ plus the action's name.
        QAction *item = w.fileMenu()->findChild<QAction *>(QStringLiteral("v_acD406"));
        QVERIFY(item);
        // Goes through both changes, off to on and on to off, so an entry that merely keeps its
        // first state fails.
        for (bool enabled : {false, true, false}) {
            w.action(QStringLiteral("acD406"))->setEnabled(enabled);
            // Emitted by hand because the menu is not really opened; this signal is when the entry
            // takes over the state of its command.
            emit w.fileMenu()->aboutToShow();
            QCOMPARE(item->isEnabled(), enabled);
        }
    }

    // These tags are what the rank functions receive: -9850 is the one singled out in the submenu
    // test, -1 in the test of the opened window's rank.
    void actionsCarryTheirRightTag_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("tag");
        QTest::newRow("users") << QStringLiteral("acUtilizator") << -9857;
        QTest::newRow("report security") << QStringLiteral("acReportSecurity") << -4354;
        QTest::newRow("parameters") << QStringLiteral("acParametrii") << -9850;
        QTest::newRow("D406") << QStringLiteral("acD406") << -1;
        QTest::newRow("general checks") << QStringLiteral("acValidari") << -2026711;
        QTest::newRow("exit") << QStringLiteral("FileExit1") << 0;
    }
    void actionsCarryTheirRightTag()
    {
        TMainForm w;
        // A property that is not set also converts to 0, so the exit row holds for an action with
        // no tag at all.
        QCOMPARE(w.action(FETCH(QString, action))->property("Tag").toInt(), FETCH(int, tag));
    }

    void windowOpenedByAnActionTakesItsRank()
    {
        // Only tag -1, that of acD406, gives 1. A window with FRang 1 therefore got its rank
        // through the action that opened it.
        const auto previous = SetActionRightFunction([](int tag) { return tag == -1 ? 1 : 2; });
        TWindowRegistry::instance().Register(QStringLiteral("TFFRaportD406"), [](QObject *owner, QWidget *parent) -> QWidget * {
            return TFFBaseForm::Create<AskingChild>(owner, parent);
        });
        TMainForm w;
        w.action(QStringLiteral("acD406"))->trigger();
        // Put back before the checks, because a failing check leaves the function and would keep
        // this function installed for later tests.
        SetActionRightFunction(previous);
        QCOMPARE(w.mdiArea()->subWindowList().size(), 1);
        // The cast is valid because the factory registered above creates an AskingChild, which
        // derives from TFFBaseForm.
        QCOMPARE(static_cast<TFFBaseForm *>(w.mdiArea()->subWindowList().first()->widget())->FRang, 1);
    }

    void closingAsksEveryChildBeforeClosingAny()
    {
        // Builds a factory for a given name. The inner lambda captures the name by value, since
        // the registry calls it after this one has returned.
        const auto opener = [](const QString &name) {
            return [name](QObject *owner, QWidget *parent) -> QWidget * {
                auto *f = TFFBaseForm::Create<AskingChild>(owner, parent);
                f->setObjectName(name);
                return f;
            };
        };
        // Both classes may have factories from earlier tests; these replace them, so that both
        // windows log their close question.
        TWindowRegistry::instance().Register(QStringLiteral("TFFRaportD406"), opener(QStringLiteral("first")));
        TWindowRegistry::instance().Register(QStringLiteral("TFFeInvoice"), opener(QStringLiteral("second")));
        TMainForm w;
        w.show();
        w.action(QStringLiteral("acD406"))->trigger();
        w.action(QStringLiteral("aeFactura"))->trigger();
        QCOMPARE(childNames(w).size(), 2);

        // The second refuses: the first, asked and agreeing, stays open too.
        AskingChild::asked.clear();
        AskingChild::refusing = QStringLiteral("second");
        // close() returns false when the close event is not accepted.
        QVERIFY(!w.close());
        QCOMPARE(childNames(w), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
        // Asked in the order of opening. The first is asked although nothing closes in the end, so
        // asking and closing are separate passes.
        QCOMPARE(AskingChild::asked, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
        // Its yes is forgotten: asked again next time, and once only though it is then closed.
        AskingChild::refusing.clear();
        AskingChild::asked.clear();
        QVERIFY(w.close());
        QVERIFY(childNames(w).isEmpty());
        // The list was cleared before the second attempt, so two names mean exactly one question
        // per window, although each is also closed.
        QCOMPARE(AskingChild::asked, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    }

    // Written only when asked for (the documentation's pictures).
    void screenshot()
    {
        const QString folder = qEnvironmentVariable("DECLARATII_SCREENSHOT_DIR");
        // Skipped rather than passed, so that the report shows no picture was made.
        if (folder.isEmpty())
            QSKIP("DECLARATII_SCREENSHOT_DIR not set");
        TMainForm w;
        w.SetupMenusForUser();
        w.setPanelText(TMainForm::PanelConnection, QStringLiteral("127.0.0.1:55432(declaratii_demo)"));
        w.appendSpid(4242);
        w.setPanelText(TMainForm::PanelPerson, QStringLiteral("Ionescu Maria"));
        w.resize(1280, 800);
        w.show();
        // Runs the event loop for a moment, so that layout and painting are done before the
        // picture is taken.
        QTest::qWait(100);
        // save() does not create folders: the directory must exist already, otherwise this check
        // fails.
        QVERIFY(w.grab().save(folder + QStringLiteral("/main-window.png")));
    }
};

// Provides main() with the application object that widgets need. Since the Q_OBJECT class is
// defined in a .cpp, its moc code has to be included after it.
QTEST_MAIN(tst_MainForm)
#include "tst_MainForm.moc"
