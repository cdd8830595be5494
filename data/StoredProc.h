#pragma once

#include "Query.h"

#include <QMap>

// A server routine called by its parameter names ("@Nume" or "Nume", ignoring case).
// PostgreSQL procedures run with CALL and give their INOUT/OUT values back; functions run with
// SELECT: a scalar result is the parameter "RETURN_VALUE", OUT columns are output parameters,
// and a set-returning function's rows are read through the Query interface after open().
class StoredProc : public Query
{
public:
    StoredProc(Connection &connection, const QString &routineName);

    const QString &routineName() const { return m_routine; }
    void setParam(const QString &name, const QVariant &value);
    QVariant param(const QString &name) const;   // after execProc(): the output values too
    void clearParams() { m_args.clear(); }

    void execProc();                              // runs and reads the output values
    void openProc();                              // runs and keeps the rows

private:
    struct Arg { QString name; char mode = 'i'; bool required = true; };
    void build();
    static QString key(const QString &name);

    QString m_routine;
    QMap<QString, QVariant> m_args;               // lower-case name without "@" -> value
    QList<Arg> m_signature;
    char m_kind = 0;                              // 'f' function, 'p' procedure
    bool m_returnsRows = false;
    bool m_isVoid = false;
    QString m_qualified;
};
