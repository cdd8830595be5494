#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <functional>

class Connection;

// The main window's actions and menu as data, so that what a user sees can be decided (and
// tested) without building a window.
struct TActionDef
{
    QString name;
    QString caption;
    int tag = 0;              // the right key
    QString category;         // "File", "Window", "Help" or empty
    QString windowClass;      // a registered window opened by the action, or empty
    QString shortcut;
    bool visible = true;
    QString unavailable;      // why it cannot run in this database (its tip), empty when it can
};

struct TMenuDef
{
    QString name;             // object name of the entry
    QString caption;          // "-" for a separator; an action's entry shows the action's caption
    QString action;           // the action it runs, or empty
    QString windowClass;      // an entry without action that opens a registered window
    bool visible = true;
    QList<TMenuDef> children;

    bool isSeparator() const { return caption == QLatin1String("-"); }
};

class TMainMenu
{
public:
    TMainMenu();

    QList<TActionDef> actions;
    QList<TMenuDef> menu;
    bool developerToolBarVisible = true;

    TActionDef *action(const QString &name);
    TMenuDef *entry(const QString &name);          // anywhere in the tree

    // Developer entries only for person 1, action visibility by right, then every submenu
    // without a visible entry (separators do not count) is hidden.
    void SetupMenusForUser(int idPersoana, const std::function<int(int tag)> &actionRight);
    // Every user may run every action of the main window.
    static int GetActionRight(int tag);
    // The action stays in the menu, disabled, with the reason as its tip; an empty reason enables it.
    void SetUnavailable(const QString &actionName, const QString &reason);
    // Why the database has no e-Factura exchange (its server lacked plpython3u), or empty.
    static QString EFacturaUnavailable(Connection &con);

    static inline const QString SqlMonitor = QStringLiteral("mnSQLMonitor");
    static inline const QString SqlRun = QStringLiteral("mnSQLRun");

private:
    void prune(TMenuDef &entry);
};
