#pragma once

#include "FBaseForm.h"

class QLineEdit;
class TClientDataSet;
class TDBGrid;

// A dataset shown read-only in a grid (Ctrl+D from any grid), with "Export" to a text file and
// OK. With a search box the rows are filtered as the user types: the first column (or the named
// search field) starts with the text, ignoring case.
class TFFShowQuery : public TFFBaseForm
{
    Q_OBJECT
public:
    TFFShowQuery(QObject *owner, TClientDataSet *dataSet, bool searchBox, QWidget *parent = nullptr);

    TDBGrid *DBGrid1;
    QLineEdit *cxMaskEditCauta = nullptr;   // the search box, when asked for
    QString SearchField;                    // empty: the first column
    bool accepted() const { return m_accepted; }
    void ApplySearch(const QString &text);
    // Every line begins with a tab: the field names, then each record's field texts.
    static void ExportDataSet(TClientDataSet &ds, const QString &path);

protected:
    bool FormKeyDown(QKeyEvent *e) override;

private:
    void finish(bool ok);
    TClientDataSet *m_ds;
    bool m_accepted = false;
};

// Shows the dataset modally in the query view; field display widths are capped first (dates 10,
// numbers 8 or 10, anything wider than 20 at 20), and stay so on the dataset.
void ShowDataSet(TClientDataSet *dataSet, QWidget *parent = nullptr);
// The same with a search box, widths capped at 30.
void ShowQueryCX(TClientDataSet *dataSet, QWidget *parent = nullptr);
