#pragma once

#include "FBaseForm.h"

class QLineEdit;
class QPushButton;
class QTimer;
class TClientDataSet;
class TDBGrid;

// A dataset shown read-only in a grid (Ctrl+D from any grid), with "Export" to a text file, OK
// and a hidden Cancel. The dataset's aggregates are shown under the grid, each a label and its
// value, kept current. With a search box, a second after the user stops typing the dataset is
// filtered on the first column (or the named search field) starting with the text, ignoring case,
// on top of the filter the caller had; closing gives the caller its own filter back.
class TFFShowQuery : public TFFBaseForm
{
    Q_OBJECT
public:
    TFFShowQuery(QObject *owner, TClientDataSet *dataSet, bool searchBox, QWidget *parent = nullptr);

    static constexpr int PanelHeight = 41;            // Panel2 as designed
    static constexpr int PanelHeightTotals = 72;      // with the aggregates

    TDBGrid *DBGrid1;
    QWidget *Panel2;                        // bottom: aggregates, Export, OK, Cancel
    QPushButton *BitBtn1, *btnOK, *btnCancel;
    QLineEdit *cxMaskEditCauta = nullptr;   // the search box, when asked for
    QTimer *Timer1 = nullptr;               // one second after the last key press
    QString SearchField;                    // empty: the first column
    bool accepted() const { return m_accepted; }
    // What the search timer does when it fires (stopping it first); callable directly.
    void Timer1Timer();
    // Every line begins with a tab: the field names, then each record's field texts.
    static void ExportDataSet(TClientDataSet &ds, const QString &path);

protected:
    bool FormKeyDown(QKeyEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void finish(bool ok);
    void search(const QString &text);
    void buildAggregatePanel();
    void showAggregates();
    void giveBackFilter();

    TClientDataSet *m_ds;
    bool m_accepted = false;
    bool m_panelBuilt = false;
    QWidget *m_totals = nullptr;
    QList<QLineEdit *> m_totalEdits;
    // the caller's own filter, put back on close
    QString m_callerFilter;
    bool m_callerFiltered = false;
    bool m_searched = false;
};

// Shows the dataset modally in the query view; field display widths are capped first (dates 10,
// numbers 8 or 10, anything wider than 20 at 20), and stay so on the dataset.
void ShowDataSet(TClientDataSet *dataSet, QWidget *parent = nullptr);
// The same with a search box, widths capped at 30.
void ShowQueryCX(TClientDataSet *dataSet, QWidget *parent = nullptr);
