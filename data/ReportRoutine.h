#pragma once

#include "StoredProc.h"

#include <functional>
#include <memory>
#include <vector>

class Connection;

// Runs a report routine (a function named _rpt__... or any routine returning result sets) and
// answers its result sets. A function returning a table gives one set; one returning refcursors
// gives one set per cursor, fetched whole in one transaction on the same connection, in the order
// the routine returned them. Arguments go by name, as StoredProc binds them.
class ReportRoutine
{
public:
    ReportRoutine(Connection &connection, const QString &routineName);

    void setParam(const QString &name, const QVariant &value) { m_args.insert(name, value); }
    void clearParams() { m_args.clear(); }
    // Asked before each statement of the run; a true answer ends it as the server's cancel does
    // (a cancel sent while no statement runs would otherwise be lost).
    void setStopCheck(std::function<bool()> stop) { m_stop = std::move(stop); }

    // Every result set; the caller owns them (each already open, on its first row).
    std::vector<std::unique_ptr<Query>> openAll();
    // The first result set (the one a grid shows); an empty list of cursors raises.
    std::unique_ptr<Query> openFirst();

    static constexpr unsigned int RefCursorOid = 1790;

private:
    Connection &m_con;
    QString m_routine;
    QMap<QString, QVariant> m_args;
    std::function<bool()> m_stop;

    void checkStop() const;
};
