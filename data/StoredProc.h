#pragma once

#include "Query.h"

#include <QMap>

// A server routine called by its parameter names ("@Nume" or "Nume", ignoring case). Of
// overloads, the first made in the first schema of the search path is called.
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

    // The name of an argument declared without one: "$" and its place among all the routine's
    // arguments, from 1 (as sp_procedure_params_rowset names it). Such an argument, and every
    // one before it, is passed by position.
    static QString UnnamedArgument(int index);

private:
    struct Arg { QString name; bool named = true; char mode = 'i'; bool required = true; };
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
