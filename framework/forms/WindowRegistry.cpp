#include "WindowRegistry.h"

#include <QWidget>

TWindowRegistry &TWindowRegistry::instance()
{
    static TWindowRegistry r;
    return r;
}

void TWindowRegistry::Register(const QString &className, Factory factory)
{
    m_factories.insert(className, std::move(factory));
    emit registered(className);
}

QWidget *TWindowRegistry::Create(const QString &className, QObject *owner, QWidget *parent) const
{
    const auto it = m_factories.constFind(className);
    return it == m_factories.constEnd() ? nullptr : (*it)(owner, parent);
}
