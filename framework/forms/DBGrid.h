#pragma once

#include "BSaveForm.h"
#include "ExportTable.h"

#include <QHash>
#include <QHeaderView>
#include <QTableView>
#include <functional>

class TClientDataSet;
class TClientDataSetModel;
class TField;

// The grid of every window: a table over a client dataset, kept in step with the dataset's
// cursor. Striped rows; a title click orders the dataset on the column's field (its
// IndexFieldNames, unless SortOnTitleClick is off), with Shift it asks for a text and moves to the
// first record whose column starts with it; the right button offers "Export"
// (an .xlsx workbook, or CSV when the name ends .csv or .txt); Ctrl+D shows the dataset in the query view.
// Rows have one fixed height and nothing is measured per row, so a million rows scroll freely.
// Titles of several levels, written "Sold initial|Debit": one header row per level, a group title
// spanning the adjacent columns it heads, as in the formatted workbook. Titles without "|" keep
// the ordinary single row.
class TMultiLevelHeader : public QHeaderView
{
    Q_OBJECT
public:
    explicit TMultiLevelHeader(QWidget *parent = nullptr);
    int LevelCount() const;
    QStringList Levels(int logical) const;

protected:
    QSize sectionSizeFromContents(int logical) const override;
    void paintSection(QPainter *painter, const QRect &rect, int logical) const override;
};

class TDBGrid : public QTableView
{
    Q_OBJECT
public:
    explicit TDBGrid(QWidget *parent = nullptr, const QString &name = {});

    void setDataSet(TClientDataSet *dataSet);
    TClientDataSet *dataSet() const;
    TClientDataSetModel *dataModel() const { return m_model; }
    TField *fieldAt(int logicalColumn) const;
    int columnOfField(const QString &fieldName) const;   // logical column, -1 when not shown
    void refreshColumns();                               // after fields were shown or hidden

    bool SortOnTitleClick = true;
    bool CanSaveLayout = true;        // false keeps this grid's columns out of the layout tables
    int Tag = 0;                      // not 0: SetControlsEditable leaves the grid alone
    // The grid's own key handling, run after the common keys; answers true when it used the key.
    std::function<bool(QKeyEvent *)> OnKeyDown;

    // Orders the dataset on the column's field.
    void SortByColumn(int logicalColumn);
    // Moves the dataset to the first record whose text in the column starts with the text,
    // ignoring case; false when none does.
    bool SearchInColumn(int logicalColumn, const QString &text);
    void AskSearch(int logicalColumn);
    // Writes the rows as shown: ".csv" and ".txt" names get tab-separated text, others a
    // workbook whose name ends ".xlsx", on a worker over a copy of the rows, behind a progress
    // window. Answers the file written; empty when the user stopped it (the old file stays).
    QString ExportToFile(const QString &path) const;
    // The shown columns in their screen order, titled as shown.
    QList<TExportTable::Column> ShownColumns() const;
    void Export();                    // asks for the file, writes it and opens it
    void setEditable(bool editable);
    bool isEditable() const { return m_editable; }

    // A column edited by choosing from a list: fixed values, or the rows of a dataset, whose
    // key field's value goes into the field while the shown fields describe each row.
    struct DropDown
    {
        QStringList values;
        TClientDataSet *list = nullptr;
        QString keyField;
        QStringList shownFields;
    };
    void setPickList(const QString &fieldName, const QStringList &values);
    void setDropDown(const QString &fieldName, TClientDataSet *list, const QString &keyField,
                     const QStringList &shownFields);
    const DropDown *dropDownOf(const QString &fieldName) const;

    // Column widths and order by field name: the saved layout (a column no longer there is
    // skipped, new columns keep their place) and what the grid shows now, for saving.
    void setSavedLayout(const QList<TFBSaveForm::GridColumn> &columns);
    QList<TFBSaveForm::GridColumn> columnLayout() const;
    // The wanted column positions (the saved layout; empty when none was saved).
    const QList<TFBSaveForm::GridColumn> &savedLayout() const { return m_order; }

    bool isEditing() const { return state() == QAbstractItemView::EditingState; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    void titleClicked(int logicalColumn);
    void showSortIndicator();
    void followDataSet(int row);
    void sizeColumns();
    void rememberColumns();

    TClientDataSetModel *m_model;
    bool m_following = false;
    bool m_editable = true;
    QHash<QString, int> m_widths;               // by field name, kept across reopenings
    QList<TFBSaveForm::GridColumn> m_order;     // wanted positions by field name
    QHash<QString, DropDown> m_dropDowns;       // by field name in lower case
};

// Fits every visible column to its title (followed by three spaces) and to the texts of the first
// `rows` records and of the last three (where totals are), without moving the dataset. Answers the sum of the widths minus the grid's
// visible width: positive when the columns do not fit.
int AutoSizeGridColumns(TDBGrid *grid, int rows);
