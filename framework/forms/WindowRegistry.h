#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>

class QWidget;

// Window classes by name. Each feature registers its windows from its setupX() function, so the
// main window opens them without knowing them; an entry whose class is not registered is disabled.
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

signals:
    void registered(const QString &className);

private:
    QHash<QString, Factory> m_factories;
};
