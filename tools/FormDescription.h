#pragma once

#include <QList>
#include <QPointer>
#include <QString>

class Connection;
class TClientDataSet;
class TFFBaseForm;

// Where rows come from, as the developer help shows it: a named query (its SQL), a command (its
// text), a stored procedure (its name; the source comes from the server) or a client dataset
// with its own SQL.
struct TSqlSource
{
    enum Kind { None = 0, Sql = 1, Command = 2, StoredProcedure = 3 };
    QString name;
    Kind kind = None;
    QString text;
    QPointer<TClientDataSet> dataSet;     // the rows it gave, when known

    QString Caption() const;              // "name: SQL", "name: Command", "name: SP"
};

namespace FormDescription {

// The SQL behind a client dataset: its provider's query, else its own SQL, else just its name.
TSqlSource SourceOf(TClientDataSet *dataSet);
// The text to read: SQL and commands as they are; a procedure's source from sp_helptext (the
// name up to the first ";"), its lines joined.
QString SourceText(Connection &con, const TSqlSource &source);
// The same, one line per line of source without trailing carriage returns.
QStringList SourceLines(Connection &con, const TSqlSource &source);

struct Nodes
{
    QString form;                 // "TFFRaportD406: FFRaportD406"
    QString businessObject;       // empty for a window without a business object
    QList<TSqlSource> components; // in component order
};
Nodes Describe(TFFBaseForm &form);

// Every component with text: its caption, two line breaks, the text, two line breaks.
QString ScriptAll(Connection &con, const QList<TSqlSource> &components);

} // namespace FormDescription
