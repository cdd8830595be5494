#pragma once

#include <QDialog>

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class TFilterClientDataset;

// "Filter & Order": conditions and order of a filter builder, with saved ".flt" filters. The
// dialog only edits the builder; the builder writes the SQL.
class TFFilterClientDataSetForm : public QDialog
{
    Q_OBJECT
public:
    explicit TFFilterClientDataSetForm(TFilterClientDataset &filter, QWidget *parent = nullptr);

    QListWidget *lbFields;          // filter fields
    QButtonGroup *rgOperand;        // the operators, first chosen
    QStackedWidget *editors;        // value editor of the chosen field's type
    QLineEdit *edValue;
    QDateEdit *edDate;
    QComboBox *cbLookup;
    QListWidget *lbFilter;          // the conditions
    QCheckBox *cbNoRecords;
    QPushButton *btnLoad, *btnSave;
    QListWidget *lbOrderFields, *lbOrder;
    QAction *acChangeDirection;     // the order list's popup item
    QTabWidget *pages;

    void AddCondition();            // ">>>" of the filter page
    void RemoveCondition();         // "<<<"
    void AddOrders();
    void RemoveOrders();
    void ToggleDirections();
    void LoadFilter();
    void SaveFilter();
    void reloadLists();

    // Installs this dialog as the filter builders' dialog.
    static void Install();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fieldChosen();
    QString tr_(const QString &text) const;
    TFilterClientDataset &m_filter;
    QList<int> m_fieldOfRow;        // filter field index of each visible row
};
