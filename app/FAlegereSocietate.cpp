/*
 * Presents a list of companies in a frameless dialog and reports the pick as an index into the
 * list the caller passed in. setCompanies fills the rows and stores each position with its item;
 * after the dialog has run, chosen reads the position back from the current row. chosen does not
 * look at how the dialog ended, so the caller has to test the result of exec first.
 */
#include "FAlegereSocietate.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TFFAlegereSocietate::TFFAlegereSocietate(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("FFAlegereSocietate"));
    setWindowTitle(QStringLiteral("Alegeti societatea "));
    setStyleSheet(QStringLiteral("TFFAlegereSocietate { border: 1px solid #555; }"));
    auto *layout = new QVBoxLayout(this);
    auto *heading = new QLabel(QStringLiteral("Societatea"), this);
    QFont f = heading->font();
    f.setBold(true);
    heading->setFont(f);
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    layout->addWidget(heading);
    layout->addWidget(ListBox1);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    connect(ListBox1, &QListWidget::itemActivated, this, &QDialog::accept);   // Enter
    resize(380, 300);
}

void TFFAlegereSocietate::setCompanies(const QList<TCompanyList::Entry> &sorted)
{
    ListBox1->clear();
    for (int i = 0; i < sorted.size(); ++i) {
        auto *item = new QListWidgetItem(sorted[i].name, ListBox1);
        // The position travels with the item, so the third entry carries 2 wherever its row
        // stands.
        item->setData(Qt::UserRole, i);
    }
    // An empty list has no row 0: no item becomes current and chosen returns -1.
    ListBox1->setCurrentRow(0);
    ListBox1->setFocus();
}

int TFFAlegereSocietate::chosen() const
{
    const QListWidgetItem *item = ListBox1->currentItem();
    return item ? item->data(Qt::UserRole).toInt() : -1;
}
