/*
 * Writes a changed record to the database by running the SQL kept for its kind of change, and can
 * generate that SQL from the PostgreSQL catalogue. Apply splits the chosen list into statements
 * and takes them in order: it binds the parameters from the record, runs the statement and copies
 * returned columns back before going on to the next. GenerateStatements looks up the table behind
 * the provider's query and hands its columns and keys to BuildStatements, whose :name and
 * :OLD_name parameters follow the naming that bindParams resolves. A provider must be assigned
 * before Apply.
 */
#include "ProviderUpdateSQL.h"

#include "DataMessages.h"
#include "DataSetHelpers.h"
#include "DataSetProvider.h"
#include "QirException.h"
#include "Query.h"
#include "SQLParser.h"

#include <algorithm>

namespace {
// SplitStatements looks for the separator followed by this same break, so a separator in the
// middle of a line does not split.
const QString LineBreak = QStringLiteral("\r\n");

QString joinLines(const QStringList &lines)
{
    QString t;
    for (const QString &l : lines)
        t += l + LineBreak;
    return t;
}
} // namespace

TProviderUpdateSQL::TProviderUpdateSQL(QObject *owner, const QString &name) : QObject(owner) { setObjectName(name); }

TProviderUpdateSQL::~TProviderUpdateSQL() = default;

QStringList &TProviderUpdateSQL::SQL(TUpdateKind kind)
{
    switch (kind) {
    case ukInsert: return InsertSQL;
    case ukDelete: return DeleteSQL;
    default: return ModifySQL;
    }
}

const QStringList &TProviderUpdateSQL::SQL(TUpdateKind kind) const
{
    // The cast is harmless because the other overload just picks a member and changes nothing.
    return const_cast<TProviderUpdateSQL *>(this)->SQL(kind);
}

void TProviderUpdateSQL::SetSeparator(const QString &separator)
{
    // With an empty separator the bare line break would end a statement, cutting the SQL into
    // single lines.
    if (separator.isEmpty())
        RaiseError(QStringLiteral("The separator must be not null"));
    m_separator = separator;
}

Query *TProviderUpdateSQL::DataSet() const { return m_provider ? m_provider->DataSet() : nullptr; }

QStringList TProviderUpdateSQL::SplitStatements(const QStringList &lines, const QString &separator)
{
    // The lines "a", ";", "b" with separator ";" join to "a\r\n;\r\nb\r\n" and split into "a\r\n"
    // and "b\r\n". The rest after the last separator is added even when empty, so the result has
    // at least one item and a closing separator line yields an empty last one.
    QStringList out;
    QString t = joinLines(lines);
    const QString end = separator + LineBreak;
    bool found = true;
    while (found) {
        const qsizetype p = t.indexOf(end);
        found = p >= 0;
        out << (found ? t.left(p) : t);
        t.remove(0, found ? p + end.size() : t.size());
    }
    return out;
}

void TProviderUpdateSQL::Apply(TUpdateKind kind)
{
    if (!m_provider)
        RaiseError(QStringLiteral("Provider not assigned !"));
    // The event runs before the SQL is split, so its handler can still change the lists or the
    // separator for this record.
    const TNotifyEvent &started = kind == ukInsert ? OnInsert : (kind == ukDelete ? OnDelete : OnModify);
    if (started)
        started(*this);
    Query *source = DataSet();
    if (!source)
        RaiseError(QStringLiteral("Providerul \"%1\" nu are interogare.").arg(m_provider->Name()));
    // The pieces are copies: a handler that edits the lists during the loop does not affect this
    // run.
    const QStringList statements = SplitStatements(SQL(kind), m_separator);
    // Without a statement the change would count as written and vanish from the change log.
    if (std::all_of(statements.cbegin(), statements.cend(), [](const QString &t) { return t.trimmed().isEmpty(); })) {
        // The order must match the index computed below: 0 modify, 1 insert, 2 delete.
        static const char *const lists[] = {"modificare (ModifySQL)", "adaugare (InsertSQL)", "stergere (DeleteSQL)"};
        const QString owner = m_record ? m_record->DataSet().Name() : Name();
        RaiseError(QStringLiteral("Setul de date \"%1\" nu are instructiuni SQL pentru %2; modificarea nu a fost salvata.")
                       .arg(owner, QLatin1String(lists[kind == ukInsert ? 1 : (kind == ukDelete ? 2 : 0)])));
    }
    for (int i = 0; i < statements.size(); ++i) {
        // The command is kept between calls and replaced when the source query has moved to
        // another connection.
        if (!m_command || &m_command->connection() != &source->connection())
            m_command = std::make_unique<Query>(source->connection());
        const QString &text = statements[i];
        m_command->setSql(text);
        // Binding comes before the condition is asked, so OnFindParam may be called even for a
        // statement that is then skipped.
        bindParams(*m_command, kind);
        bool accept = true;
        // The index passed is the position among the split pieces, blank ones included, so
        // skipping a piece does not renumber those after it.
        if (!text.isEmpty() && OnExecuteCondition)
            OnExecuteCondition(*this, kind, i, accept);
        // A statement of blanks only (a trailing separator line) has nothing to run.
        if (!accept || text.trimmed().isEmpty())
            continue;
        // Opening it as a query makes the row of a "returning" clause readable. No transaction is
        // started here: when a statement throws, those before it have already run.
        m_command->open();
        readBack(*m_command);
        m_command->close();
    }
}

void TProviderUpdateSQL::readBack(const Query &command)
{
    // Just the first returned row is used; a statement without result columns leaves the record as
    // it was.
    if (!m_record || command.fieldCount() == 0 || command.eof())
        return;
    for (int c = 0; c < command.fieldCount(); ++c) {
        // Returned columns are matched to fields by name, so their order is free and those without
        // a field are ignored.
        const int i = m_record->FieldIndex(command.field(c).name);
        if (i >= 0)
            m_record->SetNewValue(i, command.value(c));
    }
}

void TProviderUpdateSQL::bindParams(Query &command, TUpdateKind kind)
{
    for (const QString &name : command.paramNames()) {
        // ":OLD_ID" binds the old value of field ID and ":ID" its present one; the prefix is
        // recognised in either letter case.
        const bool old = name.left(4).compare(QLatin1String("OLD_"), Qt::CaseInsensitive) == 0;
        const QString fieldName = old ? name.mid(4) : name;
        const int i = m_record ? m_record->FieldIndex(fieldName) : -1;
        if (i >= 0) {
            command.setParamValue(name, old ? m_record->OldValue(i) : m_record->Value(i));
            continue;
        }
        // The parameter starts with an empty QVariant, and that is what gets bound unless
        // OnFindParam supplies a value; the message alone does not stop the statement.
        TUpdateParam p{name, QVariant(), false};
        if (OnFindParam)
            OnFindParam(*this, kind, p);
        else
            ShowDataMessage(QStringLiteral("Parameter \"%1\" does not exists").arg(fieldName));
        command.setParamValue(name, p.Value);
    }
}

namespace {

// The length is tested after a field has been added, so this is where a line may end, not a
// maximum.
constexpr int WrapWidth = 70;

// "  (a, b, c)" over as many lines as needed: a line that has grown beyond WrapWidth ends after
// its field's ", " and the next one starts with three spaces.
QStringList wrappedList(const QStringList &fields, const QString &prefix)
{
    QStringList lines;
    // The list must not be empty, since the closing parenthesis is written with the last field.
    // Fields a and b with prefix ":" give "  (:a, :b)".
    QString line = QStringLiteral("  (");
    for (qsizetype i = 0; i < fields.size(); ++i) {
        line += prefix + fields[i];
        if (i == fields.size() - 1) {
            line += u')';
            break;
        }
        line += QStringLiteral(", ");
        if (line.size() > WrapWidth) {
            lines << line;
            line = QStringLiteral("   ");
        }
    }
    lines << line;
    return lines;
}

QStringList whereLines(const QStringList &keys)
{
    // Keys ID and NR give "  ID = :OLD_ID and" and "  NR = :OLD_NR". Comparing with the old values
    // finds the row even when the change alters the key itself.
    QStringList lines{QStringLiteral("where")};
    for (qsizetype i = 0; i < keys.size(); ++i)
        lines << QStringLiteral("  %1 = :OLD_%1%2").arg(keys[i], i + 1 < keys.size() ? QStringLiteral(" and") : QString());
    return lines;
}

// Quotes inside the name are doubled, as SQL requires: a"b becomes "a""b".
QString quotedIdent(const QString &name) { return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"'; }

// The table as the catalogue knows it: its oid, schema and name; an invalid oid when absent.
struct CatalogTable
{
    // PostgreSQL gives no object the oid 0, so it can stand for "not found".
    qint64 Oid = 0;
    QString Schema, Name;
};

CatalogTable findTable(Connection &con, const TSQLParser::TTableName &table)
{
    // A quoted name keeps its letter case; an unquoted one is read by the server's own rules.
    Query q(con, QStringLiteral("select c.oid::bigint, n.nspname, c.relname from pg_class c "
                                "join pg_namespace n on n.oid = c.relnamespace "
                                "where c.oid = to_regclass(cast(:Name as text))"));
    q.setParamValue(QStringLiteral("Name"), table.Quoted ? quotedIdent(table.Name) : table.Name);
    q.open();
    // to_regclass gives null for an unknown name instead of failing, so a missing table shows up
    // as an empty result.
    if (q.eof())
        return {};
    return {q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString()};
}

QStringList columnNames(Connection &con, qint64 oid, bool primaryKeyOnly)
{
    // The full list leaves out system columns (attnum below 1), dropped ones, and generated ones,
    // which the server does not let a statement write. Both lists come in table order, not in the
    // order of the key's index.
    Query q(con, primaryKeyOnly
                     ? QStringLiteral("select a.attname from pg_attribute a "
                                      "join pg_index i on i.indrelid = a.attrelid and i.indisprimary "
                                      "and a.attnum = any(i.indkey) "
                                      "where a.attrelid = cast(:Oid as bigint)::oid order by a.attnum")
                     : QStringLiteral("select a.attname from pg_attribute a "
                                      "where a.attrelid = cast(:Oid as bigint)::oid and a.attnum > 0 "
                                      "and not a.attisdropped and a.attgenerated = '' order by a.attnum"));
    q.setParamValue(QStringLiteral("Oid"), oid);
    q.open();
    QStringList names;
    for (; !q.eof(); q.next())
        names << q.value(0).toString();
    return names;
}

// The fields of the query as the server describes them, read without rows.
QStringList queryFieldNames(Query &source)
{
    // An open query already has its fields, which saves a round trip to the server.
    if (source.isOpen() && source.fieldCount() > 0) {
        QStringList names;
        for (const FieldInfo &f : source.fields())
            names << f.name;
        return names;
    }
    QString sql = source.sql().trimmed();
    // A closing semicolon would end the statement inside the parentheses added below.
    while (sql.endsWith(u';'))
        sql.chop(1);
    // The line breaks around the text matter: without the second one, a query ending in a "--"
    // comment would swallow the closing parenthesis.
    Query q(source.connection(), QStringLiteral("select * from (\n%1\n) as q limit 0").arg(sql));
    // The wrapped text keeps the source's parameters, so they take the source's present values.
    for (const QString &p : q.paramNames())
        q.setParamValue(p, source.paramValue(p));
    q.open();
    QStringList names;
    for (const FieldInfo &f : q.fields())
        names << f.name;
    return names;
}

// The dataset's spelling of a column, empty when the dataset has no such field.
QString spelling(const QStringList &datasetFields, const QString &column)
{
    // The server reports unquoted names in lower case while the dataset may spell them otherwise,
    // hence the comparison without case.
    for (const QString &f : datasetFields)
        if (f.compare(column, Qt::CaseInsensitive) == 0)
            return f;
    return {};
}

} // namespace

TProviderUpdateSQL::TStatements TProviderUpdateSQL::BuildStatements(const QString &table, const QStringList &keyFields,
                                                                     const QStringList &updateFields)
{
    // Both lists must have entries. For table T with key ID and fields ID, NR, the update sets "ID
    // = :ID," and "NR = :NR" where "ID = :OLD_ID". Names are inserted as given, so the caller does
    // the quoting.
    TStatements s;
    s.Delete << QStringLiteral("delete from ") + table << whereLines(keyFields);
    s.Insert << QStringLiteral("insert into ") + table << wrappedList(updateFields, {}) << QStringLiteral("values")
             << wrappedList(updateFields, QStringLiteral(":"));
    s.Modify << QStringLiteral("update ") + table << QStringLiteral("set");
    for (qsizetype i = 0; i < updateFields.size(); ++i)
        s.Modify << QStringLiteral("  %1 = :%1%2").arg(updateFields[i], i + 1 < updateFields.size() ? QStringLiteral(",") : QString());
    s.Modify << whereLines(keyFields);
    return s;
}

void TProviderUpdateSQL::GenerateStatements(const TClientDataSet *fieldsOf)
{
    QStringList keys, fields;
    QString written;
    Query *source = DataSet();
    // The statements write to the first table named in the query; joined tables are left alone.
    const QList<TSQLParser::TTableName> tables = source ? TSQLParser::GetTableNames(source->sql()) : QList<TSQLParser::TTableName>{};
    if (!tables.isEmpty()) {
        const TSQLParser::TTableName &table = tables.first();
        CatalogTable found;
        QStringList columns, primary, datasetFields;
        try {
            BusyCursor busy;
            found = findTable(source->connection(), table);
            if (found.Oid) {
                columns = columnNames(source->connection(), found.Oid, false);
                primary = columnNames(source->connection(), found.Oid, true);
            }
        } catch (const std::exception &) { // an unreadable table: the message below
            // Clearing the result makes a failure while reading the columns count as a missing
            // table, even if the table itself was found.
            found = {};
        }
        if (!found.Oid) {
            ShowDataMessage(QStringLiteral("Unable to determine field names for %1").arg(table.Name));
        } else {
            if (fieldsOf) {
                // Fields of other kinds are left out, so they do not reach the generated SQL even
                // if a column shares their name.
                for (int i = 0; i < fieldsOf->FieldCount(); ++i)
                    if (fieldsOf->Fields(i)->FieldKind() == TFieldKind::Data)
                        datasetFields << fieldsOf->Fields(i)->FieldName();
            } else {
                // This runs outside the try block, so a failing source query reaches the caller as
                // its own error.
                datasetFields = queryFieldNames(*source);
            }
            // The table's columns drive the loop, so fields follow table order and those from
            // other tables or expressions drop out unless their name matches a column.
            for (const QString &c : columns) {
                const QString f = spelling(datasetFields, c);
                if (f.isEmpty())
                    continue;
                fields << f;
                // The key is looked up by the catalogue's spelling, since both lists come from
                // there, but stored in the dataset's.
                if (primary.contains(c))
                    keys << f;
            }
            // A name with a schema is quoted part by part: quoting it whole names no table.
            if (table.Quoted || table.Name.contains(u'.'))
                written = (table.Name.contains(u'.') ? quotedIdent(found.Schema) + u'.' : QString()) + quotedIdent(found.Name);
            else
                written = table.Name;
        }
    }
    // A missing query, an unknown table and a lack of matching columns all end here with empty
    // lists. Raising before the assignments below leaves the existing statements untouched.
    if (keys.isEmpty() || fields.isEmpty())
        RaiseError(QStringLiteral("Must select at least one key field and one update field"));
    const TStatements s = BuildStatements(written, keys, fields);
    DeleteSQL = s.Delete;
    InsertSQL = s.Insert;
    ModifySQL = s.Modify;
}
