#pragma once

#include <QStyledItemDelegate>
#include <QVariant>

// A grid column of a flag shown as a check box: ticked when the value is the checked value; a
// click sets the other value (the dataset goes into edit) and tells through toggled().
class TCheckColumnDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit TCheckColumnDelegate(QObject *parent = nullptr, QVariant checkedValue = 1, QVariant uncheckedValue = 0)
        : QStyledItemDelegate(parent), m_checked(std::move(checkedValue)), m_unchecked(std::move(uncheckedValue)) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    QWidget *createEditor(QWidget *, const QStyleOptionViewItem &, const QModelIndex &) const override { return nullptr; }
    bool isChecked(const QModelIndex &index) const;

signals:
    void toggled(const QModelIndex &index);

private:
    QVariant m_checked, m_unchecked;
};
