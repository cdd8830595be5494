#pragma once

#include "ClientDataSet.h"
#include "DataSetProvider.h"
#include "ProviderUpdateSQL.h"

#include <memory>

class Connection;
class Query;

// A client dataset with its own read query, provider and resolver: one object carries the SQL
// that reads and the statements that write.
//
//     TQirClientDataSet Atasamente(this, "Atasamente");
//     Atasamente.SetConnection(&con);
//     Atasamente.SetSQL({"select * from _Atasamente", "where IdDocument = :IdDocument"});
//     Atasamente.Update().SetSQL(ukDelete, {"delete from _Atasamente", "where IdAtasament = :OLD_IdAtasament"});
//
// Columns of joins and computed columns stay editable (all but the first field and the fields
// the program made read-only): what is written is the statements' business.
class TQirClientDataSet : public TClientDataSet
{
    Q_OBJECT
public:
    explicit TQirClientDataSet(QObject *owner = nullptr, const QString &name = {}, Connection *con = nullptr);
    ~TQirClientDataSet() override;

    Connection *GetConnection() const;
    void SetConnection(Connection *con);           // changes the query only when it differs
    QStringList GetSQL() const;
    void SetSQL(const QStringList &lines);         // replaces the query's SQL when it differs
    void SetSQL(const QString &sql) { SetSQL(sql.split(QLatin1Char('\n'))); }

    Query &ReadQuery();                            // raises while there is no connection
    TDataSetProvider &InnerProvider() { return *m_innerProvider; }
    TProviderUpdateSQL &Update() { return *m_update; }

private:
    QStringList m_sql;
    std::unique_ptr<Query> m_query;
    TDataSetProvider *m_innerProvider;    // children of this object
    TProviderUpdateSQL *m_update;
};
