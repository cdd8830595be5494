#include "ProviderUpdateSQL.h"

#include "DataMessages.h"
#include "DataSetProvider.h"
#include "QirException.h"
#include "Query.h"

#include <algorithm>

namespace {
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
    return const_cast<TProviderUpdateSQL *>(this)->SQL(kind);
}

void TProviderUpdateSQL::SetSeparator(const QString &separator)
{
    if (separator.isEmpty())
        RaiseError(QStringLiteral("The separator must be not null"));
    m_separator = separator;
}

Query *TProviderUpdateSQL::DataSet() const { return m_provider ? m_provider->DataSet() : nullptr; }

QStringList TProviderUpdateSQL::SplitStatements(const QStringList &lines, const QString &separator)
{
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
    const TNotifyEvent &started = kind == ukInsert ? OnInsert : (kind == ukDelete ? OnDelete : OnModify);
    if (started)
        started(*this);
    Query *source = DataSet();
    if (!source)
        RaiseError(QStringLiteral("Providerul \"%1\" nu are interogare.").arg(m_provider->Name()));
    const QStringList statements = SplitStatements(SQL(kind), m_separator);
    // Without a statement the change would count as written and vanish from the change log.
    if (std::all_of(statements.cbegin(), statements.cend(), [](const QString &t) { return t.trimmed().isEmpty(); })) {
        static const char *const lists[] = {"modificare (ModifySQL)", "adaugare (InsertSQL)", "stergere (DeleteSQL)"};
        const QString owner = m_record ? m_record->DataSet().Name() : Name();
        RaiseError(QStringLiteral("Setul de date \"%1\" nu are instructiuni SQL pentru %2; modificarea nu a fost salvata.")
                       .arg(owner, QLatin1String(lists[kind == ukInsert ? 1 : (kind == ukDelete ? 2 : 0)])));
    }
    for (int i = 0; i < statements.size(); ++i) {
        if (!m_command || &m_command->connection() != &source->connection())
            m_command = std::make_unique<Query>(source->connection());
        const QString &text = statements[i];
        m_command->setSql(text);
        bindParams(*m_command, kind);
        bool accept = true;
        if (!text.isEmpty() && OnExecuteCondition)
            OnExecuteCondition(*this, kind, i, accept);
        // A statement of blanks only (a trailing separator line) has nothing to run.
        if (!accept || text.trimmed().isEmpty())
            continue;
        m_command->open();
        readBack(*m_command);
        m_command->close();
    }
}

void TProviderUpdateSQL::readBack(const Query &command)
{
    if (!m_record || command.fieldCount() == 0 || command.eof())
        return;
    for (int c = 0; c < command.fieldCount(); ++c) {
        const int i = m_record->FieldIndex(command.field(c).name);
        if (i >= 0)
            m_record->SetNewValue(i, command.value(c));
    }
}

void TProviderUpdateSQL::bindParams(Query &command, TUpdateKind kind)
{
    for (const QString &name : command.paramNames()) {
        const bool old = name.left(4).compare(QLatin1String("OLD_"), Qt::CaseInsensitive) == 0;
        const QString fieldName = old ? name.mid(4) : name;
        const int i = m_record ? m_record->FieldIndex(fieldName) : -1;
        if (i >= 0) {
            command.setParamValue(name, old ? m_record->OldValue(i) : m_record->Value(i));
            continue;
        }
        TUpdateParam p{name, QVariant(), false};
        if (OnFindParam)
            OnFindParam(*this, kind, p);
        else
            ShowDataMessage(QStringLiteral("Parameter \"%1\" does not exists").arg(fieldName));
        command.setParamValue(name, p.Value);
    }
}
