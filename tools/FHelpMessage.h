#pragma once

#include "FormDescription.h"

#include <QDialog>
#include <QList>
#include <QPointer>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class QsciScintilla;
class TDBGrid;
class TDataSetProvider;
class TProviderUpdateSQL;
class TFFBaseForm;

// "Form description": the window, its business object and every query, command and stored
// procedure the object owns, with their SQL and the rows they gave.
class TFFHelpMessage : public QDialog
{
    Q_OBJECT
public:
    explicit TFFHelpMessage(QWidget *parent = nullptr);

    QTreeWidget *TreeList;
    QTreeWidget *TreeListDB;
    QsciScintilla *SynEditCommand;
    TDBGrid *DBGridEh1;
    QPushButton *btnScriptAll;

    void Fill(const FormDescription::Nodes &nodes);
    void SetHelpOwner(const QString &owner) { m_owner = owner; }
    const QString &HelpText() const { return m_helpText; }   // read on show, not displayed
    void ScriptAll();
    void ShowNode(QTreeWidgetItem *item);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QList<TSqlSource> m_sources;       // the data of the "Obiecte DB" nodes, by index
    QString m_owner;
    QString m_helpText;
};

// One data control that got a marker.
struct THelpButtons
{
    QPointer<QToolButton> button;
    QPointer<QWidget> parent;
    QString dataField;
    QPointer<TClientDataSet> dataSet;
    TSqlSource source;
    QPointer<TDataSetProvider> provider;     // the dataset's provider, when it has one
    QPointer<TProviderUpdateSQL> resolver;   // the statements that write through that provider
    TSqlSource lookupSource;
    QString assignedField;
    QString listField;
    QString keyField;
    bool isGrid = false;
    QPointer<TDBGrid> grid;
};

// "Informatii camp": the field of a data control, its source and its lookup, and their SQL.
class TFFHelpField : public QDialog
{
    Q_OBJECT
public:
    explicit TFFHelpField(const THelpButtons &info, QWidget *parent = nullptr);

    QLabel *lbCamp;
    QPushButton *lbSursa;
    QWidget *pnlLookup;
    QPushButton *lbLookup;
    QLabel *lbVizualizat;
    QPushButton *lbAsignator;
    QLabel *lbAsignat;
    QPlainTextEdit *MemoSQL;

    void ShowSQL(const TSqlSource &source);
    // The lookup's SQL with the assigning key field selected where it first appears.
    void ShowAssigningField();

protected:
    void ShowLookup(const TSqlSource &lookup, const QString &list, const QString &key, const QString &assigned);
    QWidget *m_top;
    THelpButtons m_info;
    TSqlSource m_lookup;
    QString m_keyField;
};

// The same for a grid, with its visible columns: choosing one shows that column's field.
class TFFHelpGrid : public TFFHelpField
{
    Q_OBJECT
public:
    explicit TFFHelpGrid(const THelpButtons &info, QWidget *parent = nullptr);
    QListWidget *lbxFields;
    void ChooseColumn(int row);

private:
    QList<int> m_columns;              // logical columns by list row
};

// Builds the markers of the form's data controls (once) and, with show, the form description.
void DescribeForm(TFFBaseForm &form, bool show);
// The markers a form got, in control order; empty when it has none yet.
QList<THelpButtons> HelpButtonsOf(const TFFBaseForm &form);
// What a marker click opens, for tests: the window is returned unshown.
QDialog *CreateHelpWindow(const THelpButtons &info, QWidget *parent);
