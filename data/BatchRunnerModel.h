#pragma once

#include "BatchRunner.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <memory>
#include <vector>

// The rows of a batch run as a read-only table, growing while the batch still runs. Cells show
// the server's text, dates and truth values in the program's formats (the edit role keeps the
// server's text); numbers are right-aligned.
class BatchRunnerModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit BatchRunnerModel(QObject *parent = nullptr);

    // A sink for BatchRunner::run on any thread: it hands everything to this model's thread.
    std::unique_ptr<BatchRowSink> makeSink();

    void clear();
    void setColumns(const QList<FieldInfo> &fields);
    void appendRows(BatchRowBlock block);
    qsizetype dataBytes() const { return m_bytes; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    void rowsArrived(int total);

private:
    QList<FieldInfo> m_fields;
    std::vector<BatchRowBlock> m_blocks;
    std::vector<int> m_starts;            // first row of each block
    int m_rows = 0;
    qsizetype m_bytes = 0;
};
