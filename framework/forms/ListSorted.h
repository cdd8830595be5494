#pragma once

#include <QList>

class QWidget;

// Controls in reading order: top to bottom, then left to right, tops closer than 5 pixels
// counting as one row.
class TListSorted
{
public:
    void Add(QWidget *control);
    const QList<QWidget *> &controls() const { return m_controls; }

private:
    QList<QWidget *> m_controls;
};

// Gives the focusable controls of a container tab orders in reading order, containers first.
void SortTabOrder(QWidget *container);
// Whether the Shift key is held down now.
bool IsShiftDown();
