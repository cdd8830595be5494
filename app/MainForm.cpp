/*
 * Runs the main window: it turns the definitions in m_menu into actions, menu entries and
 * handlers, and opens child windows in an MDI area. Actions are built before menus, because
 * entries look them up in m_actions. A triggered action goes through execAction, which records its
 * use once the hook is installed and then runs its handler. Windows come from TWindowRegistry,
 * whose registered signal makes updateEnabled decide again what can be used. SetupMenusForUser and
 * LoadLatestMenus fit the menus to the session's person.
 */
#include "MainForm.h"

#include "AboutBox.h"
#include "BODictionary.h"
#include "Branding.h"
#include "ErrorHandler.h"
#include "FChangePassword.h"
#include "FBaseForm.h"
#include "FEroare.h"
#include "FileChoice.h"
#include "LatestMenus.h"
#include "ProgramFiles.h"
#include "ProgramVersion.h"
#include "QirException.h"
#include "Session.h"
#include "WindowRegistry.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

namespace {
// Entries with one of these two classes open modally in openEntryWindow instead of as child
// windows.
const QString ChangePasswordClass = QStringLiteral("TFFChangePassword");
const QString SqlRunClass = QStringLiteral("TFFSQLRun");
// One width per panel, in panel order. A panel added without a width here would get 0.
constexpr int PanelWidths[TMainForm::PanelCount] = {150, 200, 120, 150, 150, 400};
} // namespace

TMainForm::TMainForm(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainForm"));
    // The function captures this window, so the destructor has to take it back.
    ErrorHandler::instance().setErrorWindow([this](const QString &message) { showErrorWindow(message); });
    setWindowTitle(QStringLiteral("Declaratii  -  ") + ProgramVersion::caption());

    m_mdi = new QMdiArea(this);
    m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(m_mdi);

    for (int i = 0; i < PanelCount; ++i) {
        m_panels[i] = new QLabel(this);
        m_panels[i]->setObjectName(QStringLiteral("Panel%1").arg(i));
        m_panels[i]->setFixedWidth(PanelWidths[i]);
        m_panels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        statusBar()->addWidget(m_panels[i]);
    }
    // The last panel is the program's own: red bold text on the button face, raised.
    m_panels[PanelCount - 1]->setFrameStyle(QFrame::Panel | QFrame::Raised);
    m_panels[PanelCount - 1]->setAutoFillBackground(true);
    m_panels[PanelCount - 1]->setBackgroundRole(QPalette::Button);
    m_panels[PanelCount - 1]->setStyleSheet(
        QStringLiteral("color: red; font-weight: bold; font-size: 8pt; padding-left: 2px; padding-top: 2px;"));

    m_toolBar = addToolBar(QStringLiteral("Developer"));
    m_toolBar->setObjectName(QStringLiteral("DSToolBar1"));
    const struct { const char *hint; const char *method; } tools[] = {
        {"Vezi obiecte SQL", "VeziObiecteSQL"}, {"Model contare", "ModelContare"}, {"Ajutor controale", "AjutorControale"}};
    for (const auto &t : tools) {
        QAction *a = m_toolBar->addAction(QString::fromLatin1(t.hint));
        a->setToolTip(QString::fromLatin1(t.hint));
        // Points to a string literal, so the lambda can keep it after the local table is gone.
        const char *method = t.method;
        connect(a, &QAction::triggered, this, [this, method] { runOnActiveChild(method); });
    }

    // The order matters: buildMenu looks up the actions, and updateEnabled needs the handlers and
    // the entries.
    buildActions();
    for (const TMenuDef &def : m_menu.menu)
        buildMenu(nullptr, def);
    updateEnabled();
    // A window class registered later enables its commands through this signal.
    connect(&TWindowRegistry::instance(), &TWindowRegistry::registered, this, &TMainForm::updateEnabled);
    TWindowRegistry::instance().SetHost(
        [this](const QString &className, QObject *owner) { return OpenChildWindow(className, owner, false); },
        [this](QWidget *w) {
            // No windowClass property is set on this path, so OpenChildWindow does not recognise
            // the window as already open.
            w->setAttribute(Qt::WA_DeleteOnClose);
            m_mdi->addSubWindow(w)->showMaximized();
        });

    m_about = new TAboutBox(this);
}

TMainForm::~TMainForm()
{
    // Both hooks hold functions that capture this window and must not outlive it.
    TWindowRegistry::instance().SetHost({}, {});
    ErrorHandler::instance().setErrorWindow(nullptr);
}

// Fills m_actions and m_handlers under the same names. An action without a handler stays disabled,
// because updateEnabled looks for one; a new command therefore needs a window class in its
// definition or a handler inserted here.
void TMainForm::buildActions()
{
    for (const TActionDef &def : m_menu.actions) {
        auto *a = new QAction(def.caption, this);
        a->setObjectName(def.name);
        a->setProperty("Tag", def.tag);   // the right key the windows it opens read
        a->setVisible(def.visible);
        if (!def.shortcut.isEmpty())
            a->setShortcut(QKeySequence(def.shortcut));
        m_actions.insert(def.name, a);
        addAction(a);   // shortcuts work without a menu entry
        // Only the name is bound; execAction finds the handler when the action fires, so handlers
        // inserted after the loop work through the same connection.
        connect(a, &QAction::triggered, this, [this, name = def.name] { execAction(name); });
        if (!def.windowClass.isEmpty())
            m_handlers.insert(def.name, [this, a, cls = def.windowClass] { OpenChildWindow(cls, a, true); });
    }
    m_handlers.insert(QStringLiteral("FileExit1"), [this] { close(); });
    m_handlers.insert(QStringLiteral("WindowCascade1"), [this] { m_mdi->cascadeSubWindows(); });
    m_handlers.insert(QStringLiteral("WindowTileHorizontal1"), [this] { tile(Qt::Horizontal); });
    m_handlers.insert(QStringLiteral("WindowTileVertical1"), [this] { tile(Qt::Vertical); });
    m_handlers.insert(QStringLiteral("WindowMinimizeAll1"), [this] {
        for (QMdiSubWindow *w : m_mdi->subWindowList())
            w->showMinimized();
    });
    m_handlers.insert(QStringLiteral("WindowArrangeAll1"), [this] { m_mdi->tileSubWindows(); });
    m_handlers.insert(QStringLiteral("HelpAbout1"), [this] { m_about->exec(); });
    m_handlers.insert(QStringLiteral("HelpGhid"), [] {
        // The HTML page where the package made one, else the Markdown it was made from.
        QString guide = ProgramFiles::Shipped(QStringLiteral("ghid/ghid.html"));
        if (!QFileInfo::exists(guide))
            guide = ProgramFiles::Shipped(QStringLiteral("ghid/ghid.md"));
        if (!QFileInfo::exists(guide))
            throw EQirException(QStringLiteral("Ghidul utilizatorului nu este instalat (%1).").arg(QDir::toNativeSeparators(guide)));
        OpenDocument(guide);
    });
}

// Calls itself for the children of a submenu. Without a parent the entry goes into the menu bar,
// but separators and action entries need a parent, so they may stand only inside a menu.
void TMainForm::buildMenu(QMenu *parent, const TMenuDef &def)
{
    QAction *entry = nullptr;
    if (!def.children.isEmpty()) {
        QMenu *menu = parent ? parent->addMenu(def.caption) : menuBar()->addMenu(def.caption);
        menu->setObjectName(def.name);
        menu->setToolTipsVisible(true);   // an unavailable command says why
        if (def.name == QLatin1String("mnFile")) {
            m_fileMenu = menu;
            connect(menu, &QMenu::aboutToShow, this, &TMainForm::updateLatestItems);
        }
        for (const TMenuDef &child : def.children)
            buildMenu(menu, child);
        if (def.name == QLatin1String("mnWindow")) {
            // The open child windows follow the arrangement commands.
            menu->addSeparator();
            connect(menu, &QMenu::aboutToShow, this, [this, menu] {
                // The window entries are rebuilt at each opening, so closed windows vanish and
                // titles are current. actions returns a list of its own, so deleting while going
                // through it does no harm.
                for (QAction *a : menu->actions())
                    if (a->property("childWindow").toBool())
                        delete a;
                for (QMdiSubWindow *w : m_mdi->subWindowList()) {
                    QAction *a = menu->addAction(w->windowTitle());
                    a->setProperty("childWindow", true);
                    a->setCheckable(true);
                    a->setChecked(w == m_mdi->activeSubWindow());
                    // With the subwindow as context, the connection ends when that window is
                    // destroyed, even while the entry remains.
                    connect(a, &QAction::triggered, w, [this, w] { m_mdi->setActiveSubWindow(w); });
                }
            });
        }
        entry = menu->menuAction();
    } else if (def.isSeparator()) {
        entry = parent->addSeparator();
    } else if (!def.action.isEmpty()) {
        // The menu shows the action itself, so its text and state need no copying. The name must
        // be one defined in m_menu.actions, since the entry is used below.
        entry = m_actions.value(def.action);
        parent->addAction(entry);
    } else {
        entry = parent ? parent->addAction(def.caption) : menuBar()->addAction(def.caption);
        if (!def.windowClass.isEmpty()) {
            m_entryWindows.insert(entry, def.windowClass);
            // The lambda holds a copy of def, so later changes to m_menu do not reach it.
            connect(entry, &QAction::triggered, this, [this, def, entry] { openEntryWindow(def, entry); });
        }
    }
    // A shared action must keep its own name: recordUse reads it, and updateEnabled uses it to
    // tell actions from other entries.
    if (def.action.isEmpty())
        entry->setObjectName(def.name);
    entry->setVisible(def.visible);
    m_entries.insert(def.name, entry);
}

// An action is enabled when it has a handler, no reason for being unavailable, and either no
// window class or a registered one. The reason, where there is one, becomes its tool tip and
// status tip.
void TMainForm::updateEnabled()
{
    const TWindowRegistry &registry = TWindowRegistry::instance();
    for (const TActionDef &def : m_menu.actions) {
        QAction *a = m_actions.value(def.name);
        a->setEnabled(m_handlers.contains(def.name) && def.unavailable.isEmpty()
                      && (def.windowClass.isEmpty() || registry.IsRegistered(def.windowClass)));
        a->setToolTip(def.unavailable);   // empty: the caption, as Qt shows by default
        a->setStatusTip(def.unavailable);
    }
    // Entries of their own (not an action's): enabled when they have a window to open.
    for (QAction *entry : std::as_const(m_entries)) {
        // Actions were settled in the loop above; submenus and separators open no window.
        if (m_actions.value(entry->objectName()) == entry || entry->menu() || entry->isSeparator())
            continue;
        const QString cls = m_entryWindows.value(entry);
        // The password dialog is created directly, so it needs no registration. An entry without a
        // window class ends up disabled.
        entry->setEnabled(cls == ChangePasswordClass || (!cls.isEmpty() && registry.IsRegistered(cls)));
    }
}

void TMainForm::openEntryWindow(const TMenuDef &def, QAction *entry)
{
    RunHandled([&] {
        if (def.windowClass == ChangePasswordClass) {
            // Until a dictionary is set, the password entry does nothing.
            if (!m_dictionary)
                return;
            TFFChangePassword dlg(*m_dictionary, this);
            dlg.exec();
        } else if (def.windowClass == SqlRunClass) {
            // Modal, and gone when closed.
            QWidget *w = TWindowRegistry::instance().Create(def.windowClass, entry, this);
            // A dialog blocks in exec and is deleted here afterwards. Another kind of widget
            // cannot do that: show returns at once, so the widget blocks the other windows by its
            // modality and deletes itself on closing. When Create gives null, neither branch runs.
            if (auto *dlg = qobject_cast<QDialog *>(w)) {
                dlg->exec();
                delete dlg;
            } else if (w) {
                w->setAttribute(Qt::WA_DeleteOnClose);
                w->setWindowModality(Qt::ApplicationModal);
                w->show();
            }
        } else {
            OpenChildWindow(def.windowClass, menuBar(), false);
        }
    });
}

// Unknown names, actions without a handler and disabled actions are ignored, which also covers
// calls that do not come from the action's own signal.
void TMainForm::execAction(const QString &name)
{
    const auto handler = m_handlers.value(name);
    QAction *a = m_actions.value(name);
    if (!handler || !a || !a->isEnabled())
        return;
    RunHandled([&] {
        // Recorded before the handler runs, so a command that then fails still counts as used.
        if (m_hookInstalled)
            recordUse(a);
        handler();
    });
}

void TMainForm::recordUse(QAction *a)
{
    const QString name = a->objectName();
    if (TLatestMenus::IsNeverRecorded(name))
        return;
    try {
        TLatestMenus(Session::instance().con()).Add(Session::instance().idPersoana, name, a->text());
        // Looks for the item by its prefixed name, for example v_aeFactura for aeFactura, so a
        // repeated use adds no second item. An existing item keeps its place until LoadLatestMenus
        // rebuilds them.
        if (!m_fileMenu->findChild<QAction *>(TLatestMenus::ItemPrefix + name, Qt::FindDirectChildrenOnly))
            addLatestItem(name);
    } catch (...) { // the command runs even when its use cannot be recorded
    }
}

// The item triggers the real action, so the checks and the recording in execAction apply to it
// too. Its text comes from the action, not from the stored caption. New items go to the end, which
// fits the oldest-first order of Load.
QAction *TMainForm::addLatestItem(const QString &actionName)
{
    QAction *target = m_actions.value(actionName);
    auto *item = new QAction(target ? target->text() : QString(), m_fileMenu);
    item->setObjectName(TLatestMenus::ItemPrefix + actionName);
    if (target) {
        item->setEnabled(target->isEnabled());
        connect(item, &QAction::triggered, target, &QAction::trigger);
    }
    m_fileMenu->addAction(item);
    return item;
}

// The items are separate actions and do not follow their targets, so the enabled state is copied
// whenever the File menu opens. Cutting off the prefix turns v_aeFactura back into aeFactura.
void TMainForm::updateLatestItems()
{
    for (QAction *item : m_fileMenu->actions()) {
        if (!item->objectName().startsWith(TLatestMenus::ItemPrefix))
            continue;
        if (const QAction *target = m_actions.value(item->objectName().mid(TLatestMenus::ItemPrefix.size())))
            item->setEnabled(target->isEnabled());
    }
}

// The rights change the definitions in m_menu first; the actions, entries and tool bar then copy
// their state from them.
void TMainForm::SetupMenusForUser()
{
    m_menu.SetupMenusForUser(Session::instance().idPersoana, &TMainMenu::GetActionRight);
    // The check needs the database, so it is left out while the session has no connection.
    if (Session::instance().hasConnection())
        m_menu.SetUnavailable(QStringLiteral("aeFactura"), TMainMenu::EFacturaUnavailable(Session::instance().con()));
    updateEnabled();
    // Must come before applyVisibility: a menu entry can be the same QAction, and the visibility
    // in the menu definition then has the last word.
    for (const TActionDef &def : m_menu.actions)
        m_actions.value(def.name)->setVisible(def.visible);
    applyVisibility(m_menu.menu);
    m_toolBar->setVisible(m_menu.developerToolBarVisible);
    // Nor may the tool bars' context menu bring it back.
    m_toolBar->toggleViewAction()->setVisible(m_menu.developerToolBarVisible);
}

// Goes down into hidden menus as well. Each definition must already have an entry in m_entries, so
// none may be added to the menu after buildMenu has run.
void TMainForm::applyVisibility(const QList<TMenuDef> &defs)
{
    for (const TMenuDef &def : defs) {
        m_entries.value(def.name)->setVisible(def.visible);
        applyVisibility(def.children);
    }
}

void TMainForm::LoadLatestMenus()
{
    // The list is a separate copy, so items can be deleted during the loop. Removing the old ones
    // first prevents duplicates and clears out another person's commands.
    const QList<QAction *> old = m_fileMenu->findChildren<QAction *>(Qt::FindDirectChildrenOnly);
    for (QAction *a : old)
        if (a->objectName().startsWith(TLatestMenus::ItemPrefix))
            delete a;
    const auto entries = TLatestMenus(Session::instance().con()).Load(Session::instance().idPersoana);
    for (const TLatestMenus::Entry &e : entries)
        addLatestItem(e.meniu);
}

// Until this is called, commands run without being recorded.
void TMainForm::InstallActionHook() { m_hookInstalled = true; }

// Keeps one window per class name, recognised by the windowClass property on its subwindow. An
// open one is restored if minimised, activated and returned; owner is then ignored, as it is used
// only to create a window. The result is null when the registry creates none.
QWidget *TMainForm::OpenChildWindow(const QString &className, QObject *owner, bool focusOnly)
{
    Q_UNUSED(focusOnly) // an open window ends the command either way: it is only brought forward
    QWidget *found = nullptr;
    for (QMdiSubWindow *sub : m_mdi->subWindowList()) {
        if (sub->property("windowClass").toString() != className)
            continue;
        if (sub->isMinimized())
            sub->showNormal();
        m_mdi->setActiveSubWindow(sub);
        found = sub->widget();
    }
    if (found)
        return found;
    QWidget *w = TWindowRegistry::instance().Create(className, owner, this);
    if (!w)
        return nullptr;
    w->setAttribute(Qt::WA_DeleteOnClose);
    QMdiSubWindow *sub = m_mdi->addSubWindow(w);
    // Without this mark the loop above would not find the window and the next call would open
    // another.
    sub->setProperty("windowClass", className);
    w->show();
    return w;
}

// The method is looked up by name at run time; a child window that does not offer it is left as it
// is.
void TMainForm::runOnActiveChild(const char *method)
{
    QMdiSubWindow *sub = m_mdi->activeSubWindow();
    if (!sub || !sub->widget())
        return;
    try {
        QMetaObject::invokeMethod(sub->widget(), method);
    } catch (...) { // the developer tools never disturb the user
    }
}

// Horizontal stacks full-width strips, vertical sets full-height columns side by side. Minimised
// windows keep their place and are not counted.
void TMainForm::tile(Qt::Orientation orientation)
{
    QList<QMdiSubWindow *> windows;
    for (QMdiSubWindow *w : m_mdi->subWindowList())
        if (!w->isMinimized())
            windows << w;
    if (windows.isEmpty())
        return;
    const QRect area = m_mdi->viewport()->rect();
    const int n = int(windows.size());
    for (int i = 0; i < n; ++i) {
        // Brings a maximised window back to normal before it gets its tile.
        windows[i]->showNormal();
        // Multiplying before dividing keeps rounding from adding up: three windows in a height of
        // 500 start at 0, 166 and 333, each 166 high.
        if (orientation == Qt::Horizontal)
            windows[i]->setGeometry(0, i * area.height() / n, area.width(), area.height() / n);
        else
            windows[i]->setGeometry(i * area.width() / n, 0, area.width() / n, area.height());
    }
}

// Works on the title as it stands, including anything setSuperMode has added. The display name
// changes only when the branding has a title.
void TMainForm::applyBranding(const TBranding &branding)
{
    setWindowTitle(branding.applyToCaption(windowTitle()));
    if (branding.hasTitle)
        QApplication::setApplicationDisplayName(branding.title);
}

// Each call appends the mark again, so one call is enough.
void TMainForm::setSuperMode()
{
    setWindowTitle(windowTitle() + QStringLiteral("  ========  SUPER MODE ========  "));
}

// panel is not checked here; it must lie between 0 and PanelCount - 1.
void TMainForm::setPanelText(int panel, const QString &text)
{
    m_panels[panel]->setText(text);
    m_panels[panel]->setToolTip(text);   // the panels are narrow
}

QString TMainForm::panelText(int panel) const { return m_panels[panel]->text(); }

// Adds to the connection panel's present text, so that text has to be set first: "baza" with 42
// becomes "baza - 42". A later setPanelText on this panel drops the number.
void TMainForm::appendSpid(int spid)
{
    m_about->lbSPID->setText(QString::number(spid));
    setPanelText(PanelConnection, panelText(PanelConnection) + QStringLiteral(" - ") + QString::number(spid));
}

void TMainForm::showErrorWindow(const QString &message)
{
    // Created at the first error and reused, so the send signal is connected only once.
    if (!m_eroare) {
        m_eroare = new TFFEroare(this);
        connect(m_eroare, &TFFEroare::send, this,
                [] { RunHandled([] { ErrorHandler::instance().SendToAdministrator(); }); });
    }
    m_eroare->setMessage(message);
    // Opens the panel again in case the user hid it for an earlier error.
    m_eroare->ShowMessagePanel(true);
    m_eroare->exec();
}

// Asks only the TFFBaseForm children and stops at the first refusal. If the third of three
// refuses, the first two are told to forget their consent. With no such children the answer is
// true.
bool TMainForm::childrenMayClose()
{
    QList<TFFBaseForm *> agreed;
    for (QMdiSubWindow *sub : m_mdi->subWindowList()) {
        auto *form = qobject_cast<TFFBaseForm *>(sub->widget());
        if (!form)
            continue;
        if (!form->CloseQuery()) {
            // The windows that agreed stay open: they ask again at their next close.
            for (TFFBaseForm *f : std::as_const(agreed))
                f->ForgetCloseAnswer();
            return false;
        }
        agreed << form;
    }
    return true;
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    // Every child is asked before any closes, so a refusal leaves them all open.
    if (!childrenMayClose()) {
        event->ignore();
        return;
    }
    // Other kinds of child window were not asked above and can refuse only here, so the list is
    // tested again before the main window closes.
    m_mdi->closeAllSubWindows();
    if (!m_mdi->subWindowList().isEmpty()) {
        event->ignore();   // a child window refused to close
        return;
    }
    QMainWindow::closeEvent(event);
}
