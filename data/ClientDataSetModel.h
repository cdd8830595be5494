#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QPointer>

class TClientDataSet;
class TField;

// A client dataset as a table for any QTableView: one row per record of the dataset's view,
// one column per visible field. Cells are read straight from the dataset's store, so a million
// rows cost nothing until they are shown. Editing a cell moves the dataset to that record, puts
// it in edit state and sets the field; the record is posted when the view moves to another row
// (submit()) or when the dataset's cursor leaves it. Keep the view's current row in step with
// the dataset with currentRowChanged / setCurrentRow.
class TClientDataSetModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Role {
        ValueRole = Qt::UserRole + 1,   // the typed value (Decimal, QDate, ...), null when empty
        FieldNameRole,                  // the field's name (also on the header)
        FieldIndexRole,                 // the field's index in the dataset
        ReadOnlyRole,                   // whether the cell may be edited
    };

    explicit TClientDataSetModel(TClientDataSet *dataSet = nullptr, QObject *parent = nullptr);

    void setDataSet(TClientDataSet *dataSet);
    TClientDataSet *dataSet() const { return m_ds; }
    TField *fieldAt(int column) const;
    int columnOf(const QString &fieldName) const;   // -1 when the field is absent or hidden
    void refreshColumns();                          // after fields were shown or hidden

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Qt::EditRole takes the text as typed (parsed by the field); ValueRole a typed value.
    // The field's refusals (a bad text, a read-only field, a BeforeEdit handler) are raised as
    // they come (EQirException, EAbort): the editor that called shows them.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    bool submit() override;           // posts an open edit
    void revert() override;           // cancels it

    void setCurrentRow(int row);      // moves the dataset's cursor

signals:
    void currentRowChanged(int row);  // the dataset's cursor moved

private:
    void connectDataSet();

    QPointer<TClientDataSet> m_ds;
    QList<int> m_columns;             // field indexes of the visible fields
    QList<QMetaObject::Connection> m_connections;
};
