#pragma once

#include "Query.h"

#include <QByteArrayView>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <atomic>

class Connection;
typedef struct pg_cancel PGcancel;

// Rows as the server's text, packed: one buffer for the cells and one end offset per cell, so a
// row costs its text plus four bytes a column.
class BatchRowBlock
{
public:
    explicit BatchRowBlock(int columns = 0) : m_columns(columns) {}
    int columns() const { return m_columns; }
    int rows() const { return m_columns ? int(m_ends.size() / m_columns) : 0; }
    qsizetype bytes() const { return m_data.size(); }
    void append(const char *text, int length, bool null);
    bool isNull(int row, int column) const { return m_ends[row * m_columns + column] & NullBit; }
    QByteArrayView cell(int row, int column) const;
    void squeeze();

private:
    static constexpr quint32 NullBit = 0x80000000u;
    int m_columns = 0;
    QByteArray m_data;
    QList<quint32> m_ends;
};

// Receives the rows of the first result that has rows, on the thread that runs the batch.
// columns() starts (or starts again) the result; rows() hands over the next block.
class BatchRowSink
{
public:
    virtual ~BatchRowSink() = default;
    virtual void columns(const QList<FieldInfo> &fields) = 0;
    virtual void rows(BatchRowBlock block) = 0;
};

struct BatchOutcome
{
    bool ok = true;                 // no error and not cancelled
    bool cancelled = false;
    bool connectionLost = false;
    bool hasRowSet = false;         // some statement returned a row set (possibly empty)
    bool transactionOpen = false;   // the text left a transaction open on the server
    QString error;                  // the server's message with its LINE and caret, unchanged
    QString sqlState;
    QStringList messages;           // notices and row counts, in the order they came
};

// Runs text typed by a person: the whole text goes to the server unchanged as one batch (no
// ":Name" parsing, so "::" casts and "$$" bodies pass), every result is read to the end. The
// server runs a batch as one implicit transaction, so an error undoes the statements before it
// unless the text committed them itself.
//
// run() blocks: call it on a worker thread. cancel() may be called from any thread. The
// connection is marked busy while a batch runs; nothing else may use it meanwhile.
class BatchRunner
{
public:
    explicit BatchRunner(Connection &connection) : m_conn(connection) {}
    BatchRunner(const BatchRunner &) = delete;
    BatchRunner &operator=(const BatchRunner &) = delete;

    BatchOutcome run(const QString &text, BatchRowSink *sink = nullptr);
    void cancel();

    // True while the server holds a transaction the program did not open (the typed text did).
    bool hasOpenTransaction() const;
    // Rolls back such a transaction; answers whether there was one.
    bool rollbackOpenTransaction();

    static QString rowCountText(const QString &commandTag, const QString &rows);

private:
    Connection &m_conn;
    QMutex m_cancelLock;
    PGcancel *m_cancel = nullptr;
    std::atomic<bool> m_cancelRequested = false;
};
