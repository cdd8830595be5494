/*
 * Draws a flag column as a centred check box and switches it by a left click or the space bar.
 * Painting and editing both ask isChecked, so what is shown and what the next click writes agree.
 * The new value goes through the model, and toggled() follows only if the model took it.
 */
#include "CheckColumnDelegate.h"

#include "ClientDataSet.h"
#include "ClientDataSetModel.h"
#include "ErrorHandler.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

bool TCheckColumnDelegate::isChecked(const QModelIndex &index) const
{
    const QVariant v = index.data(TClientDataSetModel::ValueRole);
    // Compared as text, so a number 1 and a string "1" are equal. Null or any other value counts
    // as unticked.
    return !v.isNull() && v.toString() == m_checked.toString();
}

void TCheckColumnDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // Without its text the item still draws its background and selection under the box.
    opt.text.clear();
    const QWidget *w = option.widget;
    QStyle *style = w ? w->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);
    QStyleOptionButton box;
    box.state = QStyle::State_Enabled | (isChecked(index) ? QStyle::State_On : QStyle::State_Off);
    const QSize size = style->sizeFromContents(QStyle::CT_CheckBox, &box, QSize(), w);
    box.rect = QRect(option.rect.center() - QPoint(size.width() / 2, size.height() / 2), size)
                   .intersected(option.rect);
    style->drawControl(QStyle::CE_CheckBox, &box, painter, w);
}

bool TCheckColumnDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                       const QModelIndex &index)
{
    const bool click = event->type() == QEvent::MouseButtonRelease
                       && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton
                       && option.rect.contains(static_cast<QMouseEvent *>(event)->position().toPoint());
    const bool key = event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space;
    // Both releases of a double click switch the value; the double-click event itself is just
    // consumed.
    if (!click && !key)
        return event->type() == QEvent::MouseButtonDblClick;   // a double click does not start an editor
    bool done = false;
    RunHandled([&] { done = model->setData(index, isChecked(index) ? m_unchecked : m_checked, TClientDataSetModel::ValueRole); });
    if (done)
        emit toggled(index);
    // Consumed even when the value was refused.
    return true;
}
