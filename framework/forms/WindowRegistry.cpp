/*
 * Maps class names to window factories and lets an installed host decide how windows open and
 * appear; with no host, windows are simply shown on their own.
 */
#include "WindowRegistry.h"

#include <QWidget>

TWindowRegistry &TWindowRegistry::instance()
{
    static TWindowRegistry r;
    return r;
}

void TWindowRegistry::Register(const QString &className, Factory factory)
{
    // Registering a name again replaces its factory. The signal comes after the insert, so a
    // listener can already create the class.
    m_factories.insert(className, std::move(factory));
    emit registered(className);
}

QWidget *TWindowRegistry::Create(const QString &className, QObject *owner, QWidget *parent) const
{
    const auto it = m_factories.constFind(className);
    return it == m_factories.constEnd() ? nullptr : (*it)(owner, parent);
}

void TWindowRegistry::SetHost(Opener open, Shower show)
{
    m_open = std::move(open);
    m_show = std::move(show);
}

QWidget *TWindowRegistry::Open(const QString &className, QObject *owner) const
{
    if (m_open)
        return m_open(className, owner);
    QWidget *w = Create(className, owner, nullptr);
    if (w) {
        // No host looks after this window, so closing it also frees it.
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
    }
    return w;
}

void TWindowRegistry::Show(QWidget *window) const
{
    if (m_show)
        m_show(window);
    else
        window->show();
}
