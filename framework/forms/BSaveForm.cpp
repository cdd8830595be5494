/*
 * Keeps window positions and grid column widths in PostgreSQL tables. DBInit creates the tables
 * and has to come before the first load or save in a new database. Loading reports an unknown form
 * as nullopt and an unknown grid as an empty list. Saving overwrites the row with the same key or
 * adds one, with form IDs drawn from a counter row in metIDTABLE.
 */
#include "BSaveForm.h"

#include "Connection.h"
#include "Query.h"
#include "Session.h"


TFBSaveForm::TFBSaveForm(Connection *con) : m_con(con) {}

// The session is asked anew at each call. A connection passed in is not owned and must outlive
// this object.
Connection &TFBSaveForm::con() const { return m_con ? *m_con : Session::instance().con(); }

void TFBSaveForm::DBInit()
{
    // PostgreSQL folds unquoted names to lower case, hence the lower() comparison. Finding
    // metFORMS ends the check: the other two tables are not looked up.
    Query q(con(), QStringLiteral(
        "select 1 from information_schema.tables where lower(table_name) = 'metforms' and table_type = 'BASE TABLE'"));
    q.open();
    if (!q.eof())
        return;
    con().execute(QStringLiteral(
        "create table if not exists metFORMS (ID integer not null constraint PK_FORMS primary key, "
        "NUME varchar(200) not null, FLEFT integer, FTOP integer, FWIDTH integer, FHEIGHT integer);\n"
        "create unique index if not exists INDEX_NUME on metFORMS (NUME);\n"
        "create table if not exists metGRIDS (FORMNAME varchar(100) not null, GRIDNAME varchar(100) not null, "
        "COLUMNNAME varchar(100) not null, INDEXID integer, WIDTH integer, "
        "constraint PK_GRID primary key (FORMNAME, GRIDNAME, COLUMNNAME));\n"
        "create index if not exists INDEX_1 on metGRIDS (FORMNAME, GRIDNAME);\n"
        "create table if not exists metIDTABLE (NUME varchar(100) not null constraint PK_IDTABLE primary key, "
        "NEXTID integer);"));
}

std::optional<QRect> TFBSaveForm::LoadForm(const QString &nume)
{
    Query q(con(), QStringLiteral("select FLEFT, FTOP, FWIDTH, FHEIGHT from metFORMS where NUME = :Nume"));
    q.setParamValue(QStringLiteral("Nume"), nume);
    q.open();
    if (q.eof())
        return std::nullopt;
    return QRect(q.value(0).toInt(), q.value(1).toInt(), q.value(2).toInt(), q.value(3).toInt());
}

QList<TFBSaveForm::GridColumn> TFBSaveForm::LoadGrid(const QString &formName, const QString &gridName)
{
    Query q(con(), QStringLiteral("select ColumnName, IndexId, Width\nfrom metGrids\nwhere\n"
                                  "FormName = :FormName and\nGridName = :GridName \norder by IndexId"));
    q.setParamValue(QStringLiteral("FormName"), formName);
    q.setParamValue(QStringLiteral("GridName"), gridName);
    q.open();
    QList<GridColumn> columns;
    for (; !q.eof(); q.next())
        columns.append({q.value(0).toString(), q.value(1).toInt(), q.value(2).toInt()});
    return columns;
}

void TFBSaveForm::SaveForm(const QString &nume, const QRect &r)
{
    // Update first: no row hit means the name is new, and only then is an ID drawn, so repeated
    // saves do not use up numbers.
    Query update(con(), QStringLiteral("update metForms set FTop = :Top, FLeft = :Left, FWidth = :Width, "
                                       "FHeight = :Height where Nume = :Nume"));
    const auto bind = [&](Query &q) {
        q.setParamValue(QStringLiteral("Nume"), nume);
        q.setParamValue(QStringLiteral("Left"), r.left());
        q.setParamValue(QStringLiteral("Top"), r.top());
        q.setParamValue(QStringLiteral("Width"), r.width());
        q.setParamValue(QStringLiteral("Height"), r.height());
    };
    bind(update);
    if (update.exec() > 0)
        return;
    // NEXTID holds the last ID given out: the first form gets 1, and with 7 stored the next gets
    // 8. Counter and insert are one statement, so a failed insert leaves the counter as it was.
    Query insert(con(), QStringLiteral(
        "with id as (insert into metIDTABLE (NUME, NEXTID) values ('Forms', 1) "
        "on conflict (NUME) do update set NEXTID = coalesce(metIDTABLE.NEXTID, 0) + 1 returning NEXTID) "
        "insert into metForms (ID, NUME, FLEFT, FTOP, FWIDTH, FHEIGHT) "
        "select NEXTID, :Nume, :Left, :Top, :Width, :Height from id"));
    bind(insert);
    insert.exec();
}

void TFBSaveForm::SaveGrid(const QString &formName, const QString &gridName, const GridColumn &c)
{
    // The conflict target is the primary key of metGRIDS. Only this column's row is touched; rows
    // of columns no longer in the grid stay and are loaded again.
    Query q(con(), QStringLiteral(
        "insert into metGrids (FormName, GridName, ColumnName, IndexId, Width) "
        "values (:FormName, :GridName, :ColumnName, :IndexId, :Width) "
        "on conflict (FormName, GridName, ColumnName) do update set IndexId = excluded.IndexId, Width = excluded.Width"));
    q.setParamValue(QStringLiteral("FormName"), formName);
    q.setParamValue(QStringLiteral("GridName"), gridName);
    q.setParamValue(QStringLiteral("ColumnName"), c.columnName);
    q.setParamValue(QStringLiteral("IndexId"), c.indexId);
    q.setParamValue(QStringLiteral("Width"), c.width);
    q.exec();
}
