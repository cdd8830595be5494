#pragma once

#include "ClientDataSet.h"

#include <QObject>
#include <QPointer>
#include <exception>
#include <functional>

class Connection;
class Query;

// One changed record of a client dataset as its resolver sees it: the data fields with their
// old values (as read; null for an inserted record) and new values (set only when changed).
class TUpdateRecord
{
public:
    TUpdateRecord(const TClientDataSet &ds, quint32 record, TUpdateKind kind);

    TUpdateKind Kind() const { return m_kind; }
    const TClientDataSet &DataSet() const { return m_ds; }
    int FieldCount() const { return int(m_fields.size()); }
    const TField &Field(int i) const { return *m_fields[i]; }
    int FieldIndex(const QString &name) const;   // ignoring case; -1 when absent
    QVariant OldValue(int i) const;
    QVariant NewValue(int i) const;               // invalid (unassigned) when not changed
    bool IsChanged(int i) const;
    // What a statement parameter of the field gets: the new value when changed, else the old.
    QVariant Value(int i) const { return IsChanged(i) ? NewValue(i) : OldValue(i); }
    // A value the server made while writing (a generated key): it becomes the field's new value,
    // and its original one once the change log is merged. Ignored for a deleted record.
    void SetNewValue(int i, const QVariant &value);

private:
    const TClientDataSet &m_ds;
    quint32 m_record;
    TUpdateKind m_kind;
    QList<const TField *> m_fields;
};

// Reads the rows of a query into client datasets and hands every changed record to its owner's
// BeforeUpdateRecord handler, which writes it (usually through a TProviderUpdateSQL) and marks
// it applied. The provider itself never generates SQL.
class TDataSetProvider : public QObject
{
    Q_OBJECT
public:
    using TBeforeUpdateRecordEvent =
        std::function<void(TDataSetProvider &, TUpdateRecord &, TUpdateKind, bool &applied)>;
    // Called with the error of a record; rethrow it (std::rethrow_exception) to stop the
    // applying. A handler that returns counts the record as failed and goes on.
    using TUpdateErrorEvent =
        std::function<void(TDataSetProvider &, TUpdateRecord &, TUpdateKind, std::exception_ptr)>;
    using TDataRequestEvent = std::function<QVariant(TDataSetProvider &, const QVariant &)>;

    explicit TDataSetProvider(QObject *owner = nullptr, const QString &name = {});

    QString Name() const { return objectName(); }
    // The query whose rows are read (not owned).
    void SetDataSet(Query *query) { m_query = query; }
    Query *DataSet() const { return m_query; }
    Connection *DataSetConnection() const;
    bool AllowCommandText = true;

    TBeforeUpdateRecordEvent BeforeUpdateRecord;
    TUpdateErrorEvent OnUpdateError;        // unassigned: every error stops the applying
    TDataRequestEvent OnDataRequest;        // unassigned: answers the query's SQL text

    // Opens the query (or the command text on the query's connection) with the dataset's
    // parameters and loads its rows into the dataset.
    void Fetch(TClientDataSet &target, const QString &commandText, const TParams &params,
               bool computedColumnsWritable);
    // Writes one record; answers false when it failed and the error handler let it go.
    bool ApplyRecord(TUpdateRecord &record);
    QVariant DataRequest(const QVariant &input);

private:
    Query *m_query = nullptr;
};
