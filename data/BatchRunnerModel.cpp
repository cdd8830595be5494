/*
 * Holds a batch's rows for a table view in the packed blocks they arrived in, and converts a cell
 * to text only when the view asks for it. The sink it makes is called on the worker thread and
 * queues each call to the model's thread, where columns reset the model and blocks are appended in
 * the order sent. A row is found by searching the blocks' first row numbers.
 */
#include "BatchRunnerModel.h"

#include "DisplayFormat.h"
#include "ValueConversion.h"

#include <QMetaObject>
#include <algorithm>

namespace {

class ForwardingSink : public BatchRowSink
{
public:
    explicit ForwardingSink(BatchRunnerModel *model) : m_model(model) {}
    void columns(const QList<FieldInfo> &fields) override
    {
        QMetaObject::invokeMethod(m_model, [model = m_model, fields] {
            if (model)
                model->setColumns(fields);
        }, Qt::QueuedConnection);
    }
    void rows(BatchRowBlock block) override
    {
        // The block moves into the queued call. The copy made for appendRows() is cheap, because
        // its Qt containers share their data.
        QMetaObject::invokeMethod(m_model, [model = m_model, block = std::move(block)] {
            if (model)
                model->appendRows(block);
        }, Qt::QueuedConnection);
    }

private:
    QPointer<BatchRunnerModel> m_model;
};

bool isNumber(FieldType type)
{
    return type == FieldType::Integer || type == FieldType::LargeInt || type == FieldType::Float
        || type == FieldType::Decimal;
}

// Dates and truth values as the rest of the program shows them; empty for the other types and for
// what the program cannot show (infinity, dates before Christ), which keep the server's text.
QString displayText(FieldType type, QByteArrayView cell)
{
    switch (type) {
    case FieldType::Date:
    case FieldType::DateTime:
    case FieldType::Boolean: {
        if (cell.endsWith(QByteArrayView(" BC")))
            return {};
        // The length is passed because the cell lies inside a shared buffer and has no terminator
        // of its own.
        const QVariant v = ValueConversion::fromText(type, cell.data(), int(cell.size()));
        if (type == FieldType::Boolean)
            return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
        return type == FieldType::Date ? DisplayFormat::formatDate(v.toDate()) : DisplayFormat::formatDateTime(v.toDateTime());
    }
    default:
        return {};
    }
}

} // namespace

BatchRunnerModel::BatchRunnerModel(QObject *parent) : QAbstractTableModel(parent) {}

std::unique_ptr<BatchRowSink> BatchRunnerModel::makeSink() { return std::make_unique<ForwardingSink>(this); }

void BatchRunnerModel::clear() { setColumns({}); }

void BatchRunnerModel::setColumns(const QList<FieldInfo> &fields)
{
    beginResetModel();
    m_fields = fields;
    m_blocks.clear();
    m_starts.clear();
    m_rows = 0;
    m_bytes = 0;
    endResetModel();
}

// A block whose width differs from the current columns is dropped, for example one still queued
// when clear() has left the model with no columns.
void BatchRunnerModel::appendRows(BatchRowBlock block)
{
    const int n = block.rows();
    if (n == 0 || block.columns() != m_fields.size())
        return;
    beginInsertRows({}, m_rows, m_rows + n - 1);
    // Each entry is the first row of its block, so the list begins with 0 and stays sorted, as the
    // search in data() requires.
    m_starts.push_back(m_rows);
    m_bytes += block.bytes();
    m_blocks.push_back(std::move(block));
    m_rows += n;
    endInsertRows();
    // Sent after the insertion is finished, so listeners can already read the new rows; it carries
    // the total, not the block's size.
    emit rowsArrived(m_rows);
}

int BatchRunnerModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_rows; }

int BatchRunnerModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_fields.size());
}

QVariant BatchRunnerModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows)
        return {};
    if (role == Qt::TextAlignmentRole)
        return isNumber(m_fields[index.column()].type) ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::ToolTipRole)
        return {};
    // Finds the last block starting at or before the row. With starts 0, 64 and 320, row 70 falls
    // in the second block as its row 6.
    const auto it = std::upper_bound(m_starts.begin(), m_starts.end(), index.row()) - 1;
    const BatchRowBlock &block = m_blocks[it - m_starts.begin()];
    const int row = index.row() - *it;
    // Only the display shows "(null)"; the edit role and the tooltip get an empty value, so the
    // marker is not mistaken for text in the cell.
    if (block.isNull(row, index.column()))
        return role == Qt::DisplayRole ? QVariant(QStringLiteral("(null)")) : QVariant();
    const QByteArrayView cell = block.cell(row, index.column());
    // The edit role skips the formatting and returns the server's text unchanged.
    if (role != Qt::EditRole)
        if (QString shown = displayText(m_fields[index.column()].type, cell); !shown.isEmpty())
            return shown;
    return QString::fromUtf8(cell);
}

QVariant BatchRunnerModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section < m_fields.size() ? m_fields[section].name : QVariant();
    return section + 1;
}
