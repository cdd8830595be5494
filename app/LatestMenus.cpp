/*
 * Keeps one row per person and command and reads back the latest ones. Add does not consult
 * IsNeverRecorded, so a caller has to ask it first.
 */
#include "LatestMenus.h"

#include "Query.h"
#include "Util.h"

QList<TLatestMenus::Entry> TLatestMenus::Load(int idPersoana)
{
    // The inner select takes the ten newest rows, the outer one turns them to ascending time; of
    // twelve rows the two oldest drop out. The limit is written into the SQL, so a change to Count
    // does not reach it.
    Query q(m_con, QStringLiteral(
        "select * from (select * from _LatestMenus where IdPersoana = :IdPersoana order by Data desc limit 10) T "
        "order by Data"));
    q.setParamValue(QStringLiteral("IdPersoana"), idPersoana);
    q.open();
    QList<Entry> list;
    for (; !q.eof(); q.next())
        list << Entry{q.value(QStringLiteral("Meniu")).toString(), q.value(QStringLiteral("Caption")).toString()};
    return list;
}

// The conflict clause needs a unique key on IdPersoana and Meniu. A repeated use changes only
// Data, so the caption of the first use stays.
void TLatestMenus::Add(int idPersoana, const QString &meniu, const QString &caption)
{
    // The statement's own clock, so that two uses within one transaction still keep their order.
    Query q(m_con, QStringLiteral(
        "insert into _LatestMenus (IdPersoana, Meniu, Data, Caption) "
        "values (:IdPersoana, :Meniu, clock_timestamp()::timestamp, :Caption) "
        "on conflict (IdPersoana, Meniu) do update set Data = excluded.Data"));
    q.setParamValue(QStringLiteral("IdPersoana"), idPersoana);
    q.setParamValue(QStringLiteral("Meniu"), meniu);
    q.setParamValue(QStringLiteral("Caption"), caption);
    q.exec();
}

bool TLatestMenus::IsNeverRecorded(const QString &actionName)
{
    static const QStringList never = {
        QStringLiteral("acLogin"), QStringLiteral("FileExit1"), QStringLiteral("WindowCascade1"),
        QStringLiteral("WindowTileHorizontal1"), QStringLiteral("WindowTileVertical1"),
        QStringLiteral("WindowMinimizeAll1"), QStringLiteral("WindowArrangeAll1"), QStringLiteral("HelpAbout1"),
        QStringLiteral("acShowCN"), QStringLiteral("acQuick"), QStringLiteral("acNavigate"),
        QStringLiteral("acAtasamente"), QStringLiteral("acImportCSV")};
    return InList(actionName, never);
}
