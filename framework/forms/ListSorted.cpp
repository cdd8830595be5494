#include "ListSorted.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QTabWidget>
#include <QWidget>

void TListSorted::Add(QWidget *c)
{
    const QPoint p = c->pos();
    for (qsizetype i = 0; i < m_controls.size(); ++i) {
        const QPoint x = m_controls[i]->pos();
        if (p.y() + 5 < x.y() || (p.y() - 5 < x.y() && p.x() + 5 < x.x())) {
            m_controls.insert(i, c);
            return;
        }
    }
    m_controls.append(c);
}

void SortTabOrder(QWidget *container)
{
    TListSorted list;
    for (QWidget *child : container->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow())
            continue;
        // Panels, group boxes, page controls and their pages hold controls; a page control takes
        // the focus itself (its tabs) and still has its pages ordered.
        if ((child->focusPolicy() == Qt::NoFocus && !child->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).isEmpty())
            || qobject_cast<QTabWidget *>(child) || qobject_cast<QGroupBox *>(child))
            SortTabOrder(child);
        if (child->focusPolicy() & Qt::TabFocus)
            list.Add(child);
    }
    const QList<QWidget *> &c = list.controls();
    for (qsizetype i = 1; i < c.size(); ++i)
        QWidget::setTabOrder(c[i - 1], c[i]);
}

bool IsShiftDown() { return QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier; }
