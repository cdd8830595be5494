#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>

class QWidget;

// Window classes by name. Each feature registers its windows from its setupX() function, so the
// main window opens them without knowing them; an entry whose class is not registered is disabled.
// The main window also installs here how windows are shown, so that a feature opens a window of
// another one, or shows one of its own as a child window, without knowing the main window.
class TWindowRegistry : public QObject
{
    Q_OBJECT
public:
    // Builds a window; owner is the action or menu entry that asked for it (its right and the
    // key of its saved layout), parent the main window.
    using Factory = std::function<QWidget *(QObject *owner, QWidget *parent)>;

    static TWindowRegistry &instance();

    void Register(const QString &className, Factory factory);
    bool IsRegistered(const QString &className) const { return m_factories.contains(className); }
    // nullptr when the class is not registered.
    QWidget *Create(const QString &className, QObject *owner, QWidget *parent) const;

    // Opens a window by class, or brings forward the one already open: answers it.
    using Opener = std::function<QWidget *(const QString &className, QObject *owner)>;
    // Shows a window made by a feature as a child window, freed when it closes.
    using Shower = std::function<void(QWidget *window)>;
    // Installed by the main window for its lifetime; empty functions remove it.
    void SetHost(Opener open, Shower show);
    // Without a main window: a window of its own, shown as it is.
    QWidget *Open(const QString &className, QObject *owner) const;
    void Show(QWidget *window) const;

signals:
    void registered(const QString &className);

private:
    QHash<QString, Factory> m_factories;
    Opener m_open;
    Shower m_show;
};
