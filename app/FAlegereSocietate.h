#pragma once

#include "CompanyList.h"

#include <QDialog>

class QListWidget;

// The company chooser: the names sorted, the first one selected; OK, a double click or Enter
// choose the selected company.
class TFFAlegereSocietate : public QDialog
{
    Q_OBJECT
public:
    explicit TFFAlegereSocietate(QWidget *parent = nullptr);
    void setCompanies(const QList<TCompanyList::Entry> &sorted);
    int chosen() const;   // position in the list given, -1 when none

    QListWidget *ListBox1 = nullptr;
};
