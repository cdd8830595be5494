#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>

// The ":Name" parameters of a client statement, rewritten into PostgreSQL's "$n" form.
// Every occurrence of a name (compared ignoring case) becomes the same "$n", so one value serves
// them all. Quoted texts, quoted identifiers, comments, dollar-quoted bodies and "::" casts are
// left alone.
struct SqlParams
{
    QString sql;          // the statement with "$n" in place of ":Name"
    QStringList names;    // names in order of first occurrence; names[i] is "$(i+1)"

    static SqlParams parse(const QString &statement);
    int indexOf(const QString &name) const;   // ignoring case, -1 when absent
    // The statement with each ":Name" that has a type (name compared ignoring case) written
    // "cast(:Name as type)", so that the server knows a parameter it only compares with null.
    static QString typed(const QString &statement, const QHash<QString, QString> &types);

private:
    // Copies the statement, replacing each ":Name" outside quotes and comments by param(Name).
    static QString walk(const QString &statement, const std::function<QString(const QString &)> &param);
};
