// Statement lists of the update resolver: split on separator lines, then each statement's
// ":Name" parameters rewritten for the server. The first line of the input is the separator
// (empty: "!"), the rest the list. Split statements joined again must give the list back.

#include "DataSetProvider.h" // the resolver's header needs it complete
#include "FuzzSupport.h"
#include "ProviderUpdateSQL.h"
#include "SqlParams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QStringList lines = QString::fromUtf8(fuzz::bytes(data, size)).split(u'\n');
    QString separator = lines.takeFirst();
    if (separator.isEmpty())
        separator = QStringLiteral("!");
    const QStringList statements = TProviderUpdateSQL::SplitStatements(lines, separator);
    fuzz::check(!statements.isEmpty(), "a list gave no statement at all");
    QString list;
    for (const QString &l : lines)
        list += l + QStringLiteral("\r\n");
    fuzz::check(statements.join(separator + QStringLiteral("\r\n")) == list, "splitting lost or added text", list);
    for (const QString &statement : statements) {
        const SqlParams p = SqlParams::parse(statement);
        for (int i = 0; i < p.names.size(); ++i) {
            fuzz::check(!p.names[i].isEmpty(), "an empty parameter name", statement);
            fuzz::check(p.indexOf(p.names[i]) == i, "a parameter named twice", statement);
            fuzz::check(p.sql.contains(u'$' + QString::number(i + 1)), "a parameter left out of the SQL", statement);
        }
    }
    return 0;
}
