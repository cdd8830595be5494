#pragma once

#include "FBaseForm.h"

#include <functional>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TClientDataSet;
class TDBEdit;
class TDBGrid;
class TRapDataModule;

// "Configurare raport": the administrator's editor of one report of the catalogue: its header,
// its parameters and its follow-up actions, edited in place in the catalogue's datasets. The
// "<<< " buttons copy names of server objects into the fields. Shown modally by the chooser;
// closing posts the report and parameter rows, and a refusal keeps the window open.
class TFFConfigurareRaport : public TFFBaseForm
{
    Q_OBJECT
public:
    TFFConfigurareRaport(TRapDataModule &catalogue, QObject *owner = nullptr, QWidget *parent = nullptr);

    // Shows the window and returns when it is closed.
    void ShowModal();
    void Scripteaza();
    void OK() { close(); }

    // Opens the source text of a routine in the SQL console ("TFFSQLRun" of the window registry).
    static void ShowProcedureText(QWidget *parent, const QString &procedureName);
    // Where the script text goes besides the message (the clipboard); tests read it here.
    static QString LastScript;

    TDBEdit *edtProcedura = nullptr;
    TDBEdit *edtTabelLookup = nullptr;
    QComboBox *cmbProceduri = nullptr;
    QComboBox *cmbParametri = nullptr;
    QComboBox *cmbTabele = nullptr;
    QComboBox *cmbColoane = nullptr;
    TDBGrid *grdParametri = nullptr;
    TDBGrid *grdActiuni = nullptr;
    // The "<<< " button beside the picker of the named field (PROCEDURENAME, PARAMNAME,
    // LOOKUPTABLE, LOOKUPFIELD, KEYFIELD, PARENTID) and the re-read button of a picker.
    QPushButton *CopyButton(const QString &fieldName) const;
    QPushButton *RereadButton(const QComboBox *picker) const;

    // Copies the picker's current value into the field (edit first when browsing).
    void CopyInto(TClientDataSet &ds, const QString &fieldName, const QComboBox *picker);
    void ReReadProcedures();
    void ReReadProcParams();
    void ReReadTables();
    void ReReadColumns();

signals:
    void hidden();

protected:
    bool FormCloseQuery() override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    QWidget *reportPage();
    QWidget *paramPage();
    QWidget *actionPage();
    QPushButton *copyButton(QWidget *parent, TClientDataSet &ds, const QString &field, QComboBox *picker);
    QPushButton *rereadButton(QWidget *parent, QComboBox *picker, void (TFFConfigurareRaport::*reread)());
    QWidget *navigator(QWidget *parent, TClientDataSet &ds);
    static void fillPicker(QComboBox *picker, TClientDataSet &ds, const QString &shown, const QString &value);

    TRapDataModule &m_rap;
    QHash<QString, QPushButton *> m_copyButtons;
    QHash<const QComboBox *, QPushButton *> m_rereadButtons;
};
