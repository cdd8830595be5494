/*
 * Describes a form for the developer help: its name, its business object and the SQL, command text
 * or procedure name behind that object's components. Describe collects these as TSqlSource values,
 * in which a procedure is held by name only. Its source is fetched from the server later, when
 * SourceLines, SourceText or ScriptAll is called with a connection.
 */
#include "FormDescription.h"

#include "BO.h"
#include "FBusinessForm.h"
#include "Query.h"
#include "StoredProc.h"

QString TSqlSource::Caption() const
{
    switch (kind) {
    case Command: return name + QStringLiteral(": Command");
    case StoredProcedure: return name + QStringLiteral(": SP");
    // None lands here too, so a dataset known only by its name still gets the SQL caption.
    default: return name + QStringLiteral(": SQL");
    }
}

namespace FormDescription {

namespace {

TSqlSource fromQuery(Query *q, bool command)
{
    TSqlSource s;
    s.name = q->name();
    // The type is tested first, so a stored procedure is shown as one even when command is set.
    if (auto *sp = dynamic_cast<StoredProc *>(q)) {
        s.kind = TSqlSource::StoredProcedure;
        s.text = sp->routineName();
    } else {
        s.kind = command ? TSqlSource::Command : TSqlSource::Sql;
        s.text = q->sql();
    }
    return s;
}

} // namespace

TSqlSource SourceOf(TClientDataSet *ds)
{
    TSqlSource s;
    if (!ds)
        return s;
    if (auto *qir = qobject_cast<TQirClientDataSet *>(ds)) {
        s.name = qir->objectName();
        s.kind = TSqlSource::Sql;
        s.text = qir->GetSQL().join(QLatin1Char('\n'));
    } else if (TDataSetProvider *p = ds->Provider(); p && p->DataSet()) {
        s = fromQuery(p->DataSet(), false);
        if (s.name.isEmpty())
            s.name = p->objectName();
    } else {
        // The kind stays None, which is how ScriptAll knows to leave the entry out.
        s.name = ds->objectName();
    }
    s.dataSet = ds;
    return s;
}

QStringList SourceLines(Connection &con, const TSqlSource &source)
{
    if (source.kind != TSqlSource::StoredProcedure)
        return source.text.split(QLatin1Char('\n'));
    Query q(con, QStringLiteral("select \"Text\" from sp_helptext(:objname)"));
    // A routine given as "sp_orders;1" is looked up as "sp_orders".
    q.setParamValue(QStringLiteral("objname"), source.text.section(QLatin1Char(';'), 0, 0));
    q.open();
    QStringList lines;
    for (; !q.eof(); q.next()) {
        QString line = q.value(0).toString();
        // The line feed has to go first, or the carriage return before it would not be at the end:
        // "go\r\n" becomes "go".
        if (line.endsWith(QLatin1Char('\n')))
            line.chop(1);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        lines << line;
    }
    return lines;
}

QString SourceText(Connection &con, const TSqlSource &source)
{
    if (source.kind != TSqlSource::StoredProcedure)
        return source.text;
    return SourceLines(con, source).join(QLatin1Char('\n'));
}

Nodes Describe(TFFBaseForm &form)
{
    Nodes n;
    n.form = QString::fromLatin1(form.metaObject()->className()) + QStringLiteral(": ") + form.objectName();
    auto *business = qobject_cast<TFFBusinessForm *>(&form);
    TFBO *bo = business ? business->FBO : nullptr;
    if (!bo)
        return n;
    QString boName = bo->objectName();
    if (boName.isEmpty())   // a data module's name is its class name without the T
        boName = bo->ClassName().mid(1);
    n.businessObject = bo->ClassName() + QStringLiteral(": ") + boName;
    const QList<TClientDataSet *> datasets = bo->findChildren<TClientDataSet *>(Qt::FindDirectChildrenOnly);
    for (const TFBO::Component &c : bo->Components()) {
        if (c.dataSet) {
            n.components << SourceOf(c.dataSet);
            continue;
        }
        TSqlSource s = fromQuery(c.query, c.command);
        // Links the query to the dataset that reads it through a provider, so its rows can be
        // found from the description; if several datasets do, the last one wins.
        for (TClientDataSet *ds : datasets)
            if (ds->Provider() && ds->Provider()->DataSet() == c.query)
                s.dataSet = ds;
        n.components << s;
    }
    return n;
}

QString ScriptAll(Connection &con, const QList<TSqlSource> &components)
{
    QString script;
    for (const TSqlSource &s : components) {
        if (s.kind == TSqlSource::None)
            continue;
        script += s.Caption() + QStringLiteral("\n\n") + SourceText(con, s) + QStringLiteral("\n\n");
    }
    return script;
}

} // namespace FormDescription
