#pragma once

#include "FBaseForm.h"

class QLabel;
class QLineEdit;
class QPushButton;
class TClientDataSet;
class TDBGrid;
class TFBO;

// One filter box of the lookup window: its caption and the field it filters.
struct TLookupFilter
{
    QString caption;
    QString fieldName;
    QLineEdit *edit = nullptr;
};
using TLookupArray = QList<TLookupFilter>;

// A list to choose one row from, with up to three filter boxes: typing keeps the rows whose
// field starts with the text (ignoring case; "%" or "_" alone keep all), Up and Down move,
// F12 or Enter chooses ("Adauga (F12)", only with rows), Esc closes ("Inchide (esc)").
// The dataset's current row is the choice.
class TFFLookupForm : public TFFBaseForm
{
    Q_OBJECT
public:
    TFFLookupForm(QObject *owner, bool closeOnAdd, const TLookupArray &filters, const QString &caption,
                  TClientDataSet *dataSet, QWidget *parent = nullptr);

    TDBGrid *cxGrid1;
    QAction *acAdauga, *acCancel;
    QLineEdit *edFiltrare1, *edFiltrare2, *edFiltrare3;
    bool accepted() const { return m_accepted; }
    void ApplyFilter(int filterIndex);
    int VisibleRows() const;

protected:
    bool FormKeyDown(QKeyEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    void moveBy(int by);
    TLookupArray m_filters;
    TClientDataSet *m_ds;
    bool m_closeOnAdd;
    bool m_accepted = false;
};

// Chooses a row of the dataset filtering on one field; true when the user chose one.
bool Lookup(QObject *owner, TClientDataSet *dataSet, const QString &caption, const QString &fieldName);
// The same for a query of a business object, which owns the window (and gives it its rank).
bool ChooseFromQuery(TFBO *bo, TClientDataSet *query, const QString &caption, const QString &fieldName);
