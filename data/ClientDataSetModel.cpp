/*
 * Presents a client dataset as a flat table model, with a row for each record in the dataset's
 * view and a column for each visible field. Cells are read by row and field index, so painting
 * leaves the cursor alone, while writing goes through the dataset's cursor and edit state. The
 * dataset's signals are turned into the model's begin/end calls, which must stay paired and in
 * order. The list of visible field indexes translates model columns to fields and is rebuilt on
 * each reset.
 */
#include "ClientDataSetModel.h"

#include "ClientDataSet.h"
#include "QirException.h"

TClientDataSetModel::TClientDataSetModel(TClientDataSet *dataSet, QObject *parent) : QAbstractTableModel(parent)
{
    setDataSet(dataSet);
}

// Also serves to reattach the same dataset: dropping the old connections first keeps every signal
// handled once, since a second set would call the begin and end functions twice per change. The
// columns are refilled inside the reset, so views never see the old list with the new dataset.
void TClientDataSetModel::setDataSet(TClientDataSet *dataSet)
{
    beginResetModel();
    for (const auto &c : m_connections)
        disconnect(c);
    m_connections.clear();
    m_ds = dataSet;
    if (m_ds)
        connectDataSet();
    m_columns.clear();
    // With fields 0 to 3 and field 1 hidden, the list becomes 0, 2, 3, so model column 1 stands
    // for field 2.
    if (m_ds)
        for (int i = 0; i < m_ds->FieldCount(); ++i)
            if (m_ds->Fields(i)->Visible())
                m_columns << i;
    endResetModel();
}

void TClientDataSetModel::refreshColumns()
{
    setDataSet(m_ds);
}

void TClientDataSetModel::connectDataSet()
{
    TClientDataSet *ds = m_ds;
    m_connections << connect(ds, &TClientDataSet::modelAboutToReset, this, [this] { beginResetModel(); });
    // Ends the reset begun by modelAboutToReset; fields may have been added or hidden in between,
    // so the columns are gathered again before views ask for them.
    m_connections << connect(ds, &TClientDataSet::modelReset, this, [this] {
        m_columns.clear();
        for (int i = 0; i < m_ds->FieldCount(); ++i)
            if (m_ds->Fields(i)->Visible())
                m_columns << i;
        endResetModel();
    });
    m_connections << connect(ds, &TClientDataSet::rowAboutToBeInserted, this,
                             [this](int row) { beginInsertRows({}, row, row); });
    m_connections << connect(ds, &TClientDataSet::rowInserted, this, [this](int) { endInsertRows(); });
    m_connections << connect(ds, &TClientDataSet::rowAboutToBeRemoved, this,
                             [this](int row) { beginRemoveRows({}, row, row); });
    m_connections << connect(ds, &TClientDataSet::rowRemoved, this, [this](int) { endRemoveRows(); });
    m_connections << connect(ds, &TClientDataSet::rowChanged, this, [this](int row) {
        // Without visible columns the last column would be -1 and the index invalid.
        if (!m_columns.isEmpty())
            emit dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
    });
    m_connections << connect(ds, &TClientDataSet::currentRowChanged, this,
                             [this](int row) { emit currentRowChanged(row); });
}

TField *TClientDataSetModel::fieldAt(int column) const
{
    // The last test covers a column list that still names a field index the dataset no longer has.
    if (!m_ds || column < 0 || column >= m_columns.size() || m_columns[column] >= m_ds->FieldCount())
        return nullptr;
    return m_ds->Fields(m_columns[column]);
}

int TClientDataSetModel::columnOf(const QString &fieldName) const
{
    if (!m_ds)
        return -1;
    const int fi = m_ds->FieldIndex(fieldName);
    // A hidden field gives -1 as well, because indexOf does not find it in the list.
    return fi < 0 ? -1 : int(m_columns.indexOf(fi));
}

int TClientDataSetModel::rowCount(const QModelIndex &parent) const
{
    // Cells have no children, so a valid parent has no rows.
    return parent.isValid() || !m_ds ? 0 : m_ds->RecordCount();
}

int TClientDataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant TClientDataSetModel::data(const QModelIndex &index, int role) const
{
    // An invalid index has column -1, for which fieldAt gives null.
    TField *f = fieldAt(index.column());
    if (!f || index.row() >= m_ds->RecordCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return f->FormatDisplay(m_ds->RecordValue(index.row(), m_columns[index.column()]));
    case Qt::EditRole:
        return f->FormatEdit(m_ds->RecordValue(index.row(), m_columns[index.column()]));
    case ValueRole:
        return m_ds->RecordValue(index.row(), m_columns[index.column()]);
    case Qt::TextAlignmentRole:
        switch (f->DataType()) {
        case FieldType::Integer: case FieldType::LargeInt: case FieldType::Decimal: case FieldType::Float:
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        default:
            return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        }
    case FieldNameRole:
        return f->FieldName();
    case FieldIndexRole:
        return m_columns[index.column()];
    case ReadOnlyRole:
        return f->ReadOnly() || m_ds->ReadOnly;
    default:
        return {};
    }
}

QVariant TClientDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Row 0 is headed 1, matching the dataset's record numbers.
    if (orientation == Qt::Vertical)
        return role == Qt::DisplayRole ? QVariant(section + 1) : QVariant();
    TField *f = fieldAt(section);
    if (!f)
        return {};
    if (role == Qt::DisplayRole)
        return f->DisplayLabel();
    if (role == FieldNameRole)
        return f->FieldName();
    return {};
}

Qt::ItemFlags TClientDataSetModel::flags(const QModelIndex &index) const
{
    TField *f = fieldAt(index.column());
    if (!f)
        return Qt::NoItemFlags;
    Qt::ItemFlags fl = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!f->ReadOnly() && !m_ds->ReadOnly)
        fl |= Qt::ItemIsEditable;
    return fl;
}

bool TClientDataSetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    TField *f = fieldAt(index.column());
    if (!f || (role != Qt::EditRole && role != ValueRole))
        return false;
    // A field writes to the current record, so the cursor must reach the row before editing
    // starts; row 4 is record number 5.
    if (m_ds->CurrentRow() != index.row())
        m_ds->SetRecNo(index.row() + 1);
    // An edit or insert already open is continued, so several cells can be filled before one post.
    if (m_ds->State() == TDataSetState::Browse)
        m_ds->Edit();
    // Typed text is parsed by the field; other values are handed over as they are. An exception
    // from either call passes on to the caller.
    if (role == Qt::EditRole && value.metaType() == QMetaType::fromType<QString>())
        f->SetText(value.toString());
    else
        f->SetValue(value);
    return true;
}

bool TClientDataSetModel::submit()
{
    // Posts the open edit or insert, if there is one.
    if (m_ds && m_ds->Active())
        m_ds->CheckBrowseMode();
    return true;
}

void TClientDataSetModel::revert()
{
    if (m_ds && m_ds->Active())
        m_ds->Cancel();
}

void TClientDataSetModel::setCurrentRow(int row)
{
    // Skipping the row already current stops an echo when a view answers currentRowChanged by
    // calling back here.
    if (m_ds && m_ds->Active() && row != m_ds->CurrentRow())
        m_ds->SetRecNo(row + 1);
}
