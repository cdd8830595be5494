#pragma once

#include <QString>
#include <QStringList>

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
};
