#pragma once

#include "ClientDataSet.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

class Query;
class TDataSetProvider;
class TUpdateRecord;

// A parameter of an update statement that matches no field of the record.
struct TUpdateParam
{
    QString Name;
    QVariant Value;
    bool Assigned = false;    // set by an OnFindParam handler that filled it
};

// Writes one changed record with the statements written for its kind of change. Each list holds
// one or more statements, each ended by a line that ends with the separator ("!" by default):
//
//     update _Atasamente set Link = :Link where IdAtasament = :OLD_IdAtasament
//     !
//     insert into LOG_LOG (Message) values (:Link)
//
// ":Name" binds the record's value of field Name (the new value when changed, else the one read);
// ":OLD_Name" (any letter case) the value read from the server. Statements run in order, one at a
// time, on the connection of the provider's query, inside whatever transaction is open.
// A statement that returns a row (insert ... returning IdAtasament) writes its columns back into
// the record's fields of the same name, so a key made by the server is known for a later delete.
// A kind of change whose list holds no statement at all is an error, never a silent success.
class TProviderUpdateSQL : public QObject
{
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TProviderUpdateSQL &)>;
    using TOnFindParam = std::function<void(TProviderUpdateSQL &, TUpdateKind, TUpdateParam &)>;
    using TOnExecuteCondition = std::function<void(TProviderUpdateSQL &, TUpdateKind, int index, bool &accept)>;

    explicit TProviderUpdateSQL(QObject *owner = nullptr, const QString &name = {});
    ~TProviderUpdateSQL() override;

    QString Name() const { return objectName(); }
    QStringList DeleteSQL, InsertSQL, ModifySQL;
    QStringList &SQL(TUpdateKind kind);
    const QStringList &SQL(TUpdateKind kind) const;
    void SetSQL(TUpdateKind kind, const QStringList &lines) { SQL(kind) = lines; }

    TNotifyEvent OnDelete, OnInsert, OnModify;
    TOnFindParam OnFindParam;
    TOnExecuteCondition OnExecuteCondition;

    const QString &Separator() const { return m_separator; }
    void SetSeparator(const QString &separator);   // empty: "The separator must be not null"

    // Becomes empty when the provider is destroyed.
    void SetProvider(TDataSetProvider *provider) { m_provider = provider; }
    TDataSetProvider *Provider() const { return m_provider; }
    Query *DataSet() const;

    void SetDeltaDataSet(TUpdateRecord *record) { m_record = record; }
    // Writes the record set by SetDeltaDataSet with the statements of the kind.
    void Apply(TUpdateKind kind);

    // The statements of a list, in order (the text of each without its separator line end).
    static QStringList SplitStatements(const QStringList &lines, const QString &separator);

    // Replaces the three lists with statements made from the table the dataset's query reads
    // (the first table after its FROM): a delete and an update keyed on the table's primary key,
    // an insert and the update's set list over the table's columns that the dataset also has.
    // fieldsOf, when given, supplies the fields and their spelling (else the query's own fields).
    // Raises "Must select at least one key field and one update field" and keeps the lists when
    // the table has no primary key or no column of the dataset.
    void GenerateStatements(const TClientDataSet *fieldsOf = nullptr);
    // The three lists for a table name as it is written, key fields and update fields.
    struct TStatements
    {
        QStringList Delete, Insert, Modify;
    };
    static TStatements BuildStatements(const QString &table, const QStringList &keyFields,
                                       const QStringList &updateFields);

private:
    void bindParams(Query &command, TUpdateKind kind);
    void readBack(const Query &command);

    QString m_separator = QStringLiteral("!");
    QPointer<TDataSetProvider> m_provider;
    TUpdateRecord *m_record = nullptr;
    std::unique_ptr<Query> m_command;
};
