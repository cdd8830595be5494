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

class QTreeWidget;
class TDTClientTree;
class TQirClientDataSet;

// "Alegere parametru": a tree parameter's list as a tree; "Filtrare" moves to the first row whose
// caption begins with the text typed, the arrow keys typed there move in the tree. "Adauga"
// accepts the chosen node's key, "Renunta" leaves the value as it was.
class TFFTreeForm : public QDialog
{
    Q_OBJECT
public:
    TFFTreeForm(TQirClientDataSet &list, const QString &keyField, const QString &parentField,
                const QString &listField, QWidget *parent = nullptr);
    QVariant ChosenKey() const;
    QLineEdit *edFiltrare;
    TDTClientTree *tvLista;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    TQirClientDataSet &m_list;
    QString m_keyField, m_listField;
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
