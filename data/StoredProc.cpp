/*
 * Calls a server routine from a set of named values. The first run reads the routine's signature
 * from the PostgreSQL catalog and keeps it; openProc then turns signature and values into one CALL
 * or SELECT with parameters a0, a1 and so on, and opens it through Query. execProc builds on
 * openProc, storing the first row's columns back among the arguments, where param finds them.
 */
#include "StoredProc.h"

#include "Connection.h"
#include "QirException.h"

StoredProc::StoredProc(Connection &connection, const QString &routineName)
    : Query(connection), m_routine(routineName)
{
}

QString StoredProc::UnnamedArgument(int index) { return QStringLiteral("$%1").arg(index + 1); }

// Arguments and output columns are stored and sought under this one form, so "@IdClient" and
// "idclient" meet in the same entry.
QString StoredProc::key(const QString &name)
{
    QString k = name.trimmed().toLower();
    if (k.startsWith(u'@'))
        k.remove(0, 1);
    return k;
}

void StoredProc::setParam(const QString &name, const QVariant &value) { m_args.insert(key(name), value); }

QVariant StoredProc::param(const QString &name) const { return m_args.value(key(name)); }

void StoredProc::build()
{
    // A set m_kind marks a signature already read, so a later run does not ask the catalog again.
    // A routine not found raises before it is set, and the next call looks again.
    if (m_kind)
        return;
    QString schema, name = m_routine.trimmed();
    // The last dot parts the schema from the name; without a schema the query looks through the
    // schemas of the search path.
    if (const qsizetype dot = name.lastIndexOf(u'.'); dot > 0) {
        schema = name.left(dot);
        name = name.mid(dot + 1);
    }
    Query cat(connection(),
              QStringLiteral(
                  "select p.prokind, coalesce(p.proargnames, '{}')::text[] as names, "
                  "coalesce(p.proargmodes::text[], '{}') as modes, p.pronargs, p.pronargdefaults, "
                  "p.proretset or p.prorettype = 'record'::regtype as returnsrows, "
                  "p.prorettype = 'void'::regtype as isvoid, n.nspname, p.proname, "
                  "coalesce(array_length(p.proallargtypes, 1), p.pronargs) as nall "
                  "from pg_proc p join pg_namespace n on n.oid = p.pronamespace "
                  "where lower(p.proname) = lower(:Name) and (lower(n.nspname) = lower(:Schema) or "
                  "(:Schema = '' and n.nspname = any (current_schemas(false)))) "
                  // Of overloads, the first made: the rule of sp_procedure_params_rowset.
                  "order by array_position(current_schemas(false), n.nspname::text) nulls last, p.oid limit 1"));
    cat.setParamValue(QStringLiteral("Name"), name);
    cat.setParamValue(QStringLiteral("Schema"), schema);
    cat.open();
    if (cat.eof())
        RaiseError(QStringLiteral("Procedura \"%1\" nu exista in baza de date.").arg(m_routine));
    m_kind = cat.value(0).toString().at(0).toLatin1();
    const QString names = cat.value(1).toString();
    const QString modes = cat.value(2).toString();
    auto parseArray = [](QString a) {
        // The text form of an array, {a,b}: the braces come off, commas split it and quotes are
        // removed.
        a = a.mid(1, a.size() - 2);
        QStringList l = a.isEmpty() ? QStringList() : a.split(u',');
        for (QString &s : l)
            s.remove(u'"');
        return l;
    };
    const QStringList argNames = parseArray(names);
    const QStringList argModes = parseArray(modes);
    // pronargs counts the input arguments alone, while nall counts the output ones too.
    const int nIn = cat.value(3).toInt();
    const int nDefaults = cat.value(4).toInt();
    m_returnsRows = cat.value(5).toBool();
    const bool isVoid = cat.value(6).toBool();
    const QString qualified = QStringLiteral("\"%1\".\"%2\"").arg(cat.value(7).toString(), cat.value(8).toString());
    const int nAll = cat.value(9).toInt();
    cat.close();

    int inputIndex = 0;
    for (int i = 0; i < nAll; ++i) {
        Arg a;
        a.name = argNames.value(i);
        a.named = !a.name.isEmpty();
        if (!a.named)
            a.name = UnnamedArgument(i);
        // The catalog keeps no modes when all arguments are plain inputs, hence 'i'.
        a.mode = i < argModes.size() ? argModes[i].at(0).toLatin1() : 'i';
        if (a.mode == 'i' || a.mode == 'b' || a.mode == 'v') {
            // Defaults belong to the last inputs: with three inputs and one default, input indexes
            // 0 and 1 are required and 2 is not.
            a.required = inputIndex < nIn - nDefaults;
            ++inputIndex;
        }
        m_signature << a;
    }
    m_qualified = qualified;
    for (const Arg &a : m_signature)
        if (a.mode == 'o' || a.mode == 'b' || a.mode == 't')
            m_returnsRows = true; // output arguments come back as named columns
    m_isVoid = isVoid;
}

void StoredProc::execProc()
{
    openProc();
    // Only the first row is read. An INOUT value replaces the argument the caller gave, so a
    // second run sends the new value unless it is set again.
    if (!eof())
        for (int i = 0; i < fieldCount(); ++i)
            m_args.insert(key(field(i).name), value(i));
    // A procedure has no result of its own, so 0 stands in unless the arguments already hold an
    // entry of that name.
    if (m_kind == 'p' && !m_args.contains(QStringLiteral("return_value")))
        m_args.insert(QStringLiteral("return_value"), 0);
    close();
}

void StoredProc::openProc()
{
    build();
    // Arguments the caller left out: required ones get null, those with defaults keep them.
    // Procedures take their OUT arguments in the call; functions do not.
    const auto inCall = [this](const Arg &a) {
        return a.mode == 'i' || a.mode == 'b' || a.mode == 'v' || (a.mode == 'o' && m_kind == 'p');
    };
    const auto given = [this](const Arg &a) { return a.required || a.mode == 'o' || m_args.contains(key(a.name)); };
    // An argument without a name can only go by position, and so must every one before it.
    qsizetype lastPositional = -1;
    // Finds the last unnamed argument to be sent, because PostgreSQL takes positional arguments
    // only before named ones.
    for (qsizetype i = 0; i < m_signature.size(); ++i)
        if (inCall(m_signature[i]) && !m_signature[i].named && given(m_signature[i]))
            lastPositional = i;
    QStringList args;
    QList<QVariant> values;
    for (qsizetype i = 0; i < m_signature.size(); ++i) {
        const Arg &a = m_signature[i];
        if (!inCall(a))
            continue;
        if (!given(a)) {
            // Leaving out a default here would shift the positional values after it one place to
            // the left.
            if (i < lastPositional)
                RaiseError(QStringLiteral("Argumentul \"%1\" al procedurii \"%2\" trebuie dat: un argument fara nume "
                                          "care il urmeaza se da dupa pozitie.").arg(a.name, m_routine));
            continue;
        }
        // With the second of three arguments unnamed and all sent, the list reads :a0, :a1, "y" =>
        // :a2. The number follows the values sent, not the place in the signature.
        if (i <= lastPositional) {
            args << QStringLiteral(":a%1").arg(values.size());
        } else {
            QString quoted = a.name;
            quoted.replace(u'"', QLatin1String("\"\""));
            args << QStringLiteral("\"%1\" => :a%2").arg(quoted).arg(values.size());
        }
        values << m_args.value(key(a.name));
    }
    const QString list = args.join(QStringLiteral(", "));
    QString sql;
    // A void function is selected from like one that returns rows. A scalar result gets the column
    // name RETURN_VALUE, which execProc stores under return_value.
    if (m_kind == 'p')
        sql = QStringLiteral("call %1(%2)").arg(m_qualified, list);
    else if (m_returnsRows || m_isVoid)
        sql = QStringLiteral("select * from %1(%2)").arg(m_qualified, list);
    else
        sql = QStringLiteral("select %1(%2) as \"RETURN_VALUE\"").arg(m_qualified, list);
    setSql(sql);
    for (int i = 0; i < values.size(); ++i)
        setParamValue(QStringLiteral("a%1").arg(i), values[i]);
    open();
}
