#pragma once

#include "MainMenu.h"

#include <QHash>
#include <QMainWindow>
#include <functional>

class QAction;
class QLabel;
class QMdiArea;
class QMenu;
class QToolBar;
class TAboutBox;
class TBranding;
class TFBODictionary;
class TFFEroare;

// The main window: the menu of the whole program, the status bar and the child windows, at most
// one of each class. Windows of the features come from TWindowRegistry; an entry whose window is
// not registered yet is disabled.
class TMainForm : public QMainWindow
{
    Q_OBJECT
public:
    explicit TMainForm(QWidget *parent = nullptr);
    ~TMainForm() override;

    // The session module behind "Change password"; set once the user is known.
    void setDictionary(TFBODictionary *dictionary) { m_dictionary = dictionary; }

    void applyBranding(const TBranding &branding);
    void setSuperMode();

    // Status bar of six panels counted from 0: panel 1 the connection, panel 2 the person, the
    // last one the program's own.
    static constexpr int PanelCount = 6;
    static constexpr int PanelConnection = 1;
    static constexpr int PanelPerson = 2;
    void setPanelText(int panel, const QString &text);
    QString panelText(int panel) const;
    // After each session registration: " - " and the server process in panel 1 and the about box.
    void appendSpid(int spid);

    void SetupMenusForUser();
    void LoadLatestMenus();
    void InstallActionHook();

    // Brings the open window of the class to the front, or creates it with the owner and shows it
    // as a child window. nullptr when the class is not registered.
    QWidget *OpenChildWindow(const QString &className, QObject *owner, bool focusOnly);

    QAction *action(const QString &name) const { return m_actions.value(name); }
    QAction *menuEntry(const QString &name) const { return m_entries.value(name); }
    QMenu *fileMenu() const { return m_fileMenu; }
    QToolBar *developerToolBar() const { return m_toolBar; }
    QMdiArea *mdiArea() const { return m_mdi; }
    TAboutBox *aboutBox() const { return m_about; }
    TFFEroare *errorWindow() const { return m_eroare; }

    void showErrorWindow(const QString &message);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildActions();
    void buildMenu(QMenu *parent, const TMenuDef &def);
    void applyVisibility(const QList<TMenuDef> &defs);
    void updateEnabled();
    void execAction(const QString &name);
    void recordUse(QAction *action);
    QAction *addLatestItem(const QString &actionName);
    void updateLatestItems();
    bool childrenMayClose();
    void openEntryWindow(const TMenuDef &def, QAction *entry);
    void runOnActiveChild(const char *method);
    void tile(Qt::Orientation orientation);

    TMainMenu m_menu;
    QMdiArea *m_mdi = nullptr;
    QMenu *m_fileMenu = nullptr;
    QToolBar *m_toolBar = nullptr;
    QLabel *m_panels[PanelCount] = {};
    TAboutBox *m_about = nullptr;
    TFFEroare *m_eroare = nullptr;
    TFBODictionary *m_dictionary = nullptr;
    QHash<QString, QAction *> m_actions;                 // by action name
    QHash<QString, QAction *> m_entries;                 // menu entries by name
    QHash<QString, std::function<void()>> m_handlers;    // what each action runs
    QHash<QAction *, QString> m_entryWindows;             // entries that open a registered window
    bool m_hookInstalled = false;
};
