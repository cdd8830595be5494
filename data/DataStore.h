#pragma once

// The rows of a client dataset, shared by its cloned cursors. Internal to the data layer.

#include "ClientDataSet.h"

#include <QByteArray>
#include <QHash>
#include <QSharedData>
#include <optional>
#include <vector>

// One column, stored by type: integers, dates and times as 32-bit numbers, amounts as a 64-bit
// mantissa and a scale, texts as UTF-8 in shared chunks. What does not fit goes to `big`.
class TColumnData : public QSharedData
{
public:
    explicit TColumnData(FieldType type) : m_type(type) {}
    FieldType type() const { return m_type; }
    quint32 size() const { return m_count; }

    void appendNull();
    void append(const QVariant &v);          // v already of the column's type (or null)
    void appendText(const char *p, int len);
    void appendRaw(const char *p, int len);  // the server's text form of a value of the column's type
    void set(quint32 row, const QVariant &v);
    bool isNull(quint32 row) const { return (m_nulls[row >> 6] >> (row & 63)) & 1u; }
    QVariant get(quint32 row) const;
    void reserve(quint32 rows);

private:
    void grow();
    void setNull(quint32 row, bool null);
    void putText(quint32 row, const char *p, int len);
    void putValue(quint32 row, const QVariant &v);

    FieldType m_type;
    quint32 m_count = 0;
    std::vector<quint64> m_nulls;
    std::vector<qint32> m_i32;       // Boolean, Integer, Date (Julian day), Time (ms)
    std::vector<qint64> m_i64;       // LargeInt, DateTime (Julian day * 86400000 + ms), Decimal mantissa
    std::vector<qint8> m_scale;      // Decimal
    std::vector<double> m_f64;       // Float
    std::vector<quint64> m_text;     // chunk offset << 16 | length
    std::vector<QByteArray> m_chunks;
    QHash<quint32, QVariant> m_big;  // long texts, wide amounts, blobs
};

// A column's values, shared by copies of the column: a snapshot costs no copy of the values, and
// the first write to a shared column copies it on the writer's side, so a reader on another
// thread never sees a value change under it.
class TColumn
{
public:
    explicit TColumn(FieldType type) : m_d(new TColumnData(type)) {}
    FieldType type() const { return m_d->type(); }
    quint32 size() const { return m_d->size(); }

    void appendNull() { m_d->appendNull(); }
    void append(const QVariant &v) { m_d->append(v); }
    void appendText(const char *p, int len) { m_d->appendText(p, len); }
    void appendRaw(const char *p, int len) { m_d->appendRaw(p, len); }
    void set(quint32 row, const QVariant &v) { m_d->set(row, v); }
    bool isNull(quint32 row) const { return m_d->isNull(row); }
    QVariant get(quint32 row) const { return m_d->get(row); }
    void reserve(quint32 rows) { m_d->reserve(rows); }

private:
    QSharedDataPointer<TColumnData> m_d;
};

class TDataStore
{
public:
    enum Status : quint8 { Unmodified, Modified, Inserted, Deleted, Pending, Dead };

    std::vector<TColumn> cols;
    std::vector<quint8> status;                  // per record
    QHash<quint32, QList<QVariant>> current;     // values of modified, inserted and pending records
    std::vector<quint32> order;                  // live records, in order
    std::optional<std::vector<quint32>> savedOrder;  // the order as read, once it was changed
    std::vector<quint32> changeLog;              // records, in order of their first change
    std::vector<TClientDataSet *> cursors;
    quint64 version;                             // changes with every change of any value
    quint64 structure;                           // changes when records come or go

    TDataStore();
    static quint64 nextVersion();
    void touch() { version = nextVersion(); }
    void touchStructure() { version = structure = nextVersion(); }

    quint32 recordCount() const { return quint32(status.size()); }
    QVariant original(quint32 rec, int col) const { return cols[col].get(rec); }
    QVariant value(quint32 rec, int col) const
    {
        auto it = current.constFind(rec);
        return it == current.cend() ? cols[col].get(rec) : it->at(col);
    }
    quint32 newRecord();
    void keepOrder() { if (!savedOrder) savedOrder = order; }
    void post(quint32 rec, const QList<QVariant> &values);
    void remove(quint32 rec);
    void cancelInsert(quint32 rec);
    void merge(const QSet<quint32> &keep);
    void cancelAll();
};
