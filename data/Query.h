#pragma once

#include "SqlParams.h"
#include "ValueConversion.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

class Connection;
class DbError;
typedef struct pg_result PGresult;

struct FieldInfo
{
    QString name;            // as the server wrote it
    FieldType type = FieldType::Unknown;
    unsigned int typeOid = 0;
    int size = 0;            // characters of a text field, 0 when unbounded
    int precision = 0;       // digits of a numeric field
    int scale = 0;           // decimals of a numeric field
    bool readOnly = false;   // not a plain column of a table
};

// A statement with ":Name" parameters on a connection, and the rows it returns.
// After open() the cursor stands on the first row; eof() is true past the last one.
// Forward-only queries stream their rows (memory does not grow with the row count) and keep
// the connection busy until they reach the end or are closed; the others hold all rows.
class Query
{
public:
    explicit Query(Connection &connection, const QString &sql = {});
    virtual ~Query();
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;

    Connection &connection() const { return m_conn; }
    // The component name the developer help shows (qMaster, spHelp, ...).
    const QString &name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    void setSql(const QString &sql);          // closes the query; parameters of the same name keep their value
    const QString &sql() const { return m_sql; }

    const QStringList &paramNames() const { return m_params.names; }
    bool hasParam(const QString &name) const { return m_params.indexOf(name) >= 0; }
    // Sets the parameter of that name, ignoring case; answers false when the statement has none.
    bool setParamValue(const QString &name, const QVariant &value);
    QVariant paramValue(const QString &name) const;

    void setForwardOnly(bool on) { m_forwardOnly = on; }
    bool isForwardOnly() const { return m_forwardOnly; }

    void open();                 // runs the statement and keeps its rows
    int exec();                  // runs it without rows; answers the rows affected
    void close();
    bool isOpen() const { return m_open; }

    bool eof() const { return m_eof; }
    bool next();                 // moves on; answers false at the end
    void first();                // not for forward-only queries
    bool seek(int row);          // 0-based; not for forward-only queries
    int recNo() const { return m_row; }
    int recordCount() const;     // -1 for forward-only queries
    int rowsAffected() const { return m_rowsAffected; }

    int fieldCount() const { return int(m_fields.size()); }
    const QList<FieldInfo> &fields() const { return m_fields; }
    const FieldInfo &field(int i) const { return m_fields.at(i); }
    int fieldIndex(const QString &name) const;          // ignoring case; -1 when absent
    bool isNull(int i) const;
    QVariant value(int i) const;
    QVariant value(const QString &name) const;          // throws EQirException for an unknown field
    QByteArray rawValue(int i) const;                    // the server's text, for bulk copying
    // The server's text without a copy (nullptr for a null); valid until the cursor moves.
    const char *rawData(int i, int *length) const;

protected:
    virtual void beforeRun() {}

private:
    void run(bool wantRows);
    void takeFields(PGresult *res);
    [[noreturn]] void fail(PGresult *res);
    void drain();
    bool fetchStreamRow();
    PGresult *current() const { return m_res; }
    int currentRow() const { return m_forwardOnly ? 0 : m_row; }

    Connection &m_conn;
    QString m_name;
    QString m_sql;
    SqlParams m_params;
    QList<QVariant> m_values;
    QList<FieldInfo> m_fields;
    QHash<QString, int> m_fieldIndex;
    PGresult *m_res = nullptr;
    bool m_forwardOnly = false;
    bool m_open = false;
    bool m_streaming = false;
    bool m_eof = true;
    int m_row = 0;
    int m_rowsAffected = 0;
};
