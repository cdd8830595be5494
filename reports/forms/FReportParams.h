#pragma once

#include <QDialog>
#include <QList>
#include <QWidget>

class QCheckBox;
class QDateEdit;
class QLineEdit;
class QTimer;
class TDBGrid;
class TMultiSelect;
class TReportParams;

// "Cautare" with the list, ">>>", "<<<", "Toate " and the chosen list of one multi-select
// parameter. Closing hides it; the choice lives in its TMultiSelect.
class TFFReportParamsCx : public QDialog
{
    Q_OBJECT
public:
    TFFReportParamsCx(TMultiSelect &choice, const QString &caption, QWidget *parent = nullptr);

    void AddSelected();        // ">>>"
    void RemoveSelected();     // "<<<"
    void SelectAll();          // "Selecteaza toate"
    void DeselectAll();        // "Deselecteaza toate"
    void SearchNow();          // what the 750 ms timer runs

    QLineEdit *edCautare;
    QTimer *tmrCautare;
    TDBGrid *grdLista;
    TDBGrid *grdAlese;
    QCheckBox *chkToate;

protected:
    void done(int r) override;
    void showEvent(QShowEvent *e) override;

private:
    TMultiSelect &m_choice;
};

// The editors of a report's parameters, one above the other, built from the panel's model.
class TFVReportParams : public QWidget
{
    Q_OBJECT
public:
    TFVReportParams(TReportParams &params, QWidget *parent = nullptr);
    void Build();              // after TReportParams::BuildParamPanel
    void ShowValues();         // after a restored run
    QWidget *Editor(int i) const { return m_editors.value(i); }
    TFFReportParamsCx *Dialog(int i) const;

private:
    TReportParams &m_params;
    QList<QWidget *> m_editors;
    QList<QWidget *> m_owned;
};
