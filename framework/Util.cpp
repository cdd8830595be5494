#include "Util.h"

#include "Query.h"
#include "QirException.h"
#include "Session.h"
#include "StoredProc.h"

int NewId(const QString &sequenceName) { return NewId(Session::instance().con(), sequenceName); }

int NewId(Connection &con, const QString &sequenceName)
{
    StoredProc spGetId(con, QStringLiteral("_GetNextId"));
    spGetId.setParam(QStringLiteral("@Nume"), sequenceName);
    spGetId.setParam(QStringLiteral("@NextId"), 0);
    spGetId.execProc();
    const QVariant id = spGetId.param(QStringLiteral("@NextId"));
    if (id.isNull() || id.toInt() == 0)
        RaiseError(QStringLiteral("Cannot generate Id for %1").arg(sequenceName));
    return id.toInt();
}

QDateTime ServerTime()
{
    Query q(Session::instance().con(), QStringLiteral("select localtimestamp as sysdate"));
    q.open();
    return q.value(0).toDateTime();
}
