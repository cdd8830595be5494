/*
 * Holds the datasets for managing reports: categories, the reports of the current category, the
 * parameters and actions of the current report, the history of runs, and lists read from the
 * database catalog. The constructor gives them their SQL and event handlers, and Open then opens
 * them from the top down. Moving in a category reloads its reports, and moving in a report reloads
 * its details. Posts and deletions are sent to the server at once by the handlers, so a master row
 * is written before its details are added.
 */
#include "RapDataModule.h"

#include "Connection.h"
#include "DataSetHelpers.h"
#include "QirException.h"
#include "ReportRoutine.h"
#include "Session.h"
#include "StoredProc.h"

namespace {

// The first column is the key in the generated statements. The names serve both as table columns
// and as parameters, and a column missing here is not written on insert or update.
const QStringList ParamColumns = {
    QStringLiteral("PARAMID"), QStringLiteral("REPORTID"), QStringLiteral("NAME"), QStringLiteral("PARAMNAME"),
    QStringLiteral("ISMULTIPLE"), QStringLiteral("ISDATETIME"), QStringLiteral("LOOKUPNAME"),
    QStringLiteral("LOOKUPTABLE"), QStringLiteral("LOOKUPFIELD"), QStringLiteral("KEYFIELD"),
    QStringLiteral("ORDERFIELD"), QStringLiteral("WHERECLAUSE"), QStringLiteral("DependentParameters"),
    QStringLiteral("ISTREE"), QStringLiteral("PARENTID"), QStringLiteral("DefaultValue"), QStringLiteral("IsCheck"),
    QStringLiteral("CheckVal"), QStringLiteral("UnCheckVal"), QStringLiteral("Width"),
    QStringLiteral("CheckActiveClause"), QStringLiteral("IsInvisible"), QStringLiteral("IsMandatory")};
// Columns of ParamColumns that may be empty in the dataset but are stored as 0.
const QStringList ParamFlags = {QStringLiteral("ISMULTIPLE"), QStringLiteral("ISDATETIME"), QStringLiteral("ISTREE"),
                                QStringLiteral("IsCheck"), QStringLiteral("IsInvisible"), QStringLiteral("IsMandatory")};
const QStringList ActionColumns = {QStringLiteral("ReportActionId"), QStringLiteral("ReportId"), QStringLiteral("Name"),
                                   QStringLiteral("ProcedureName"), QStringLiteral("ParameterValues")};

// A flag left empty is written as 0 (the columns are not null).
QString valueOf(const QString &column, const QStringList &flags)
{
    // IsCheck, being a flag, gives "coalesce(:IsCheck, 0)"; NAME gives ":NAME".
    return flags.contains(column) ? QStringLiteral("coalesce(:%1, 0)").arg(column) : QLatin1Char(':') + column;
}

// The statements of a table written directly by its dataset: every column, keyed by the first.
void setTableStatements(TProviderUpdateSQL &u, const QString &table, const QStringList &columns,
                        const QStringList &flags = {})
{
    // Builds both lists in one pass, so the values of the insert stand in the same order as its
    // columns. For a category the update reads "set REPORTCATEGORYID = :REPORTCATEGORYID, NAME =
    // :NAME".
    QStringList values, sets;
    for (const QString &c : columns) {
        values << valueOf(c, flags);
        sets << QStringLiteral("%1 = %2").arg(c, valueOf(c, flags));
    }
    // The list of columns must not be empty. Rows are found by the OLD_ value of the key, so an
    // update still reaches its row when the key itself was changed.
    const QString key = columns.first();
    u.SetSQL(ukInsert, {QStringLiteral("insert into %1 (%2)").arg(table, columns.join(QStringLiteral(", "))),
                        QStringLiteral("values (%1)").arg(values.join(QStringLiteral(", ")))});
    u.SetSQL(ukModify, {QStringLiteral("update %1 set %2").arg(table, sets.join(QStringLiteral(", "))),
                        QStringLiteral("where %1 = :OLD_%1").arg(key)});
    u.SetSQL(ukDelete, {QStringLiteral("delete from %1 where %2 = :OLD_%2").arg(table, key)});
}

bool blank(const TClientDataSet &ds, const QString &field)
{
    // Text made of spaces alone counts as blank, so it does not satisfy a required field.
    return ds.FieldByName(field)->AsString().trimmed().isEmpty();
}

} // namespace

// A null connection or a person id of 0 is replaced by that of the session. qHistoryKeys makes the
// same choice by itself and so does not depend on m_con being set first. The connection is kept as
// a pointer and used by later calls, so it must outlive this object.
TRapDataModule::TRapDataModule(Connection *con, int idPersoana, QObject *parent)
    : QObject(parent),
      cdsCategory(this, QStringLiteral("cdsCategory")),
      cdsCategoryLookup(this, QStringLiteral("cdsCategoryLookup")),
      cdsReport(this, QStringLiteral("cdsReport")),
      cdsParam(this, QStringLiteral("cdsParam")),
      cdsAction(this, QStringLiteral("cdsAction")),
      cdsHistory(this, QStringLiteral("cdsHistory")),
      cdsProcedures(this, QStringLiteral("cdsProcedures")),
      cdsProcParams(this, QStringLiteral("cdsProcParams")),
      cdsTables(this, QStringLiteral("cdsTables")),
      cdsColumns(this, QStringLiteral("cdsColumns")),
      qHistoryKeys(con ? *con : Session::instance().con(),
                   QStringLiteral("select keyid from LOG_QIR_REP_KEYS where SESSION = :session and IdLog = :IdLog")),
      m_con(con ? con : &Session::instance().con()),
      m_idPersoana(idPersoana ? idPersoana : Session::instance().idPersoana)
{
    // Only the connection is given here; the SQL and handlers follow, and nothing is opened until
    // Open or one of the other opening methods is called.
    for (TQirClientDataSet *ds : {&cdsCategory, &cdsCategoryLookup, &cdsReport, &cdsParam, &cdsAction, &cdsHistory,
                                  &cdsProcedures, &cdsProcParams, &cdsTables, &cdsColumns})
        ds->SetConnection(m_con);
    setUpCategory();
    setUpReport();
    setUpParam();
    setUpAction();
    setUpLists();
}

TRapDataModule::~TRapDataModule() = default;

void TRapDataModule::setUpCategory()
{
    // One list is opened twice: cdsCategory is edited and scrolled, while the read-only copy
    // supplies the category names shown in cdsReport.
    const QStringList sql = {QStringLiteral("select * from QIR_REP_REPORTCATEGORY"), QStringLiteral("order by name")};
    cdsCategory.SetSQL(sql);
    cdsCategoryLookup.SetSQL(sql);
    cdsCategoryLookup.ReadOnly = true;
    setTableStatements(cdsCategory.Update(), QStringLiteral("QIR_REP_REPORTCATEGORY"),
                       {QStringLiteral("REPORTCATEGORYID"), QStringLiteral("NAME")});
    cdsCategory.OnNewRecord = [this](TClientDataSet &ds) {
        ds.FieldByName(QStringLiteral("REPORTCATEGORYID"))->SetValue(GetNextId(QStringLiteral("REPORTCATEGORY")));
    };
    cdsCategory.BeforePost = [](TClientDataSet &ds) {
        if (blank(ds, QStringLiteral("NAME")))
            RaiseError(QStringLiteral("Introduceti numele categoriei!"));
    };
    // The order matters: the change must be on the server before the lookup copy is read again,
    // and the copy must be fresh before the report controls redraw their category names. The
    // reports are synced last, since a deletion leaves another category current.
    auto written = [this](TClientDataSet &ds) {
        ds.ApplyUpdates(-1);
        OpenDataSets(QList<TClientDataSet *>{&cdsCategoryLookup}, true);
        cdsReport.RefreshControls();
        SyncReports();
    };
    cdsCategory.AfterPost = written;
    cdsCategory.AfterDelete = written;
    cdsCategory.AfterScroll = [this](TClientDataSet &) { SyncReports(); };
}

QStringList TRapDataModule::ReportListSQL()
{
    // A row in the NOTVISIBLE table hides a report from one person, so Visible is 1 when the join
    // finds none. The person's id is returned as a column too, because the update statements below
    // bind it from the record. Reports with IsActiv other than 1 are listed for person 1 only.
    return {QStringLiteral("select r.*, cast(:personid as integer) as IDPERSOANA"),
            QStringLiteral(", case when v.reportid is null then 1 else 0 end as Visible"),
            QStringLiteral("from QIR_REP_REPORT r"),
            QStringLiteral("left join QIR_REP_REPORT_USER_NOTVISIBLE v on v.reportid = r.reportid and v.IDPERSOANA = :personid"),
            QStringLiteral("where r.ReportCategoryId = :ReportCategoryId"),
            QStringLiteral("and r.reportid in (select reportid from _GetUserReportRights(:personid))"),
            QStringLiteral("and (r.IsActiv = 1 or :personid = 1)"),
            QStringLiteral("order by name")};
}

void TRapDataModule::setUpReport()
{
    cdsReport.SetSQL(ReportListSQL());
    cdsReport.AddLookupField(QStringLiteral("Category"), FieldType::Text, 200, QStringLiteral("REPORTCATEGORYID"),
                             &cdsCategoryLookup, QStringLiteral("REPORTCATEGORYID"), QStringLiteral("NAME"));
    TProviderUpdateSQL &u = cdsReport.Update();
    // Two statements parted by the "!" line. The second adds a hiding row only when Visible is 0;
    // with 1 or null its condition does not hold and nothing is inserted.
    u.SetSQL(ukInsert, {
        QStringLiteral("insert into QIR_REP_REPORT"),
        QStringLiteral("  (REPORTID, REPORTCATEGORYID, NAME, PROCEDURENAME, ISCRYSTAL, CRYSTALFILE,"),
        QStringLiteral("   Description, CheckActive, IsActiv, IsNotSort)"),
        QStringLiteral("values"),
        QStringLiteral("  (:REPORTID, :REPORTCATEGORYID, :NAME, :PROCEDURENAME, coalesce(:ISCRYSTAL, 0), :CRYSTALFILE,"),
        QStringLiteral("   :Description, coalesce(:CheckActive, 0), coalesce(:IsActiv, 1), coalesce(:IsNotSort, 0))"),
        QStringLiteral("!"),
        QStringLiteral("insert into QIR_REP_REPORT_USER_NOTVISIBLE (REPORTID, IDPERSOANA)"),
        QStringLiteral("select cast(:REPORTID as integer), cast(:IDPERSOANA as integer)"),
        QStringLiteral("where cast(:Visible as integer) = 0"),
    });
    // A person's own "Visible" tick writes only his row: the report itself is the
    // administrators' (the server refuses the others' update of it).
    QStringList reportUpdate;
    // Decided once, while the module is built. For others the list stays empty, and an edit then
    // runs only the two statements about visibility.
    if (IsAdministrator())
        reportUpdate = {
        QStringLiteral("update QIR_REP_REPORT"),
        QStringLiteral("set"),
        QStringLiteral("  REPORTID = :REPORTID,"),
        QStringLiteral("  REPORTCATEGORYID = :REPORTCATEGORYID,"),
        QStringLiteral("  NAME = :NAME,"),
        QStringLiteral("  PROCEDURENAME = :PROCEDURENAME,"),
        QStringLiteral("  ISCRYSTAL = coalesce(:ISCRYSTAL, 0),"),
        QStringLiteral("  CRYSTALFILE = :CRYSTALFILE,"),
        QStringLiteral("  Description = :Description,"),
        QStringLiteral("  CheckActive = coalesce(:CheckActive, 0),"),
        QStringLiteral("  IsActiv = coalesce(:IsActiv, 0),"),
        QStringLiteral("  IsNotSort = coalesce(:IsNotSort, 0)"),
        QStringLiteral("where"),
        QStringLiteral("  REPORTID = :OLD_REPORTID"),
        QStringLiteral("!")};
    // Exactly one of the two visibility statements applies. Visible 0 meets the condition of the
    // insert, which also checks that no such row exists, so saving twice adds no duplicate.
    // Visible 1, or null taken as 1, meets the condition of the delete. The administrators' update
    // brings its own closing "!", so the parts can simply be joined.
    u.SetSQL(ukModify, reportUpdate + QStringList{
        QStringLiteral("insert into QIR_REP_REPORT_USER_NOTVISIBLE (REPORTID, IDPERSOANA)"),
        QStringLiteral("select cast(:OLD_REPORTID as integer), cast(:OLD_IDPERSOANA as integer)"),
        QStringLiteral("where cast(:Visible as integer) = 0 and not exists (select 1 from QIR_REP_REPORT_USER_NOTVISIBLE"),
        QStringLiteral("  where REPORTID = :OLD_REPORTID and IDPERSOANA = :OLD_IDPERSOANA)"),
        QStringLiteral("!"),
        QStringLiteral("delete from QIR_REP_REPORT_USER_NOTVISIBLE"),
        QStringLiteral("where coalesce(cast(:Visible as integer), 1) <> 0"),
        QStringLiteral("  and REPORTID = :OLD_REPORTID and IDPERSOANA = :OLD_IDPERSOANA"),
    });
    // The hiding row is removed before the report it refers to.
    u.SetSQL(ukDelete, {
        QStringLiteral("delete from QIR_REP_REPORT_USER_NOTVISIBLE"),
        QStringLiteral("where REPORTID = :OLD_REPORTID and IDPERSOANA = :OLD_IDPERSOANA"),
        QStringLiteral("!"),
        QStringLiteral("delete from QIR_REP_REPORT"),
        QStringLiteral("where"),
        QStringLiteral("  REPORTID = :OLD_REPORTID"),
    });
    // Fills in only the person; the category parameter comes from SyncReports.
    cdsReport.BeforeOpen = [this](TClientDataSet &ds) {
        ds.Params().SetValue(QStringLiteral("personid"), m_idPersoana);
    };
    // Visible starts at 1 so that the new report passes the "Visible = 1" filter instead of
    // dropping out of the list. IDPERSOANA is not typed by anyone but is needed by the insert of
    // the hiding row.
    cdsReport.OnNewRecord = [this](TClientDataSet &ds) {
        ds.FieldByName(QStringLiteral("REPORTID"))->SetValue(GetNextId(QStringLiteral("REPORT")));
        ds.FieldByName(QStringLiteral("IsActiv"))->SetValue(1);
        ds.FieldByName(QStringLiteral("Visible"))->SetValue(1);
        ds.FieldByName(QStringLiteral("ISCRYSTAL"))->SetValue(0);
        ds.FieldByName(QStringLiteral("IsNotSort"))->SetValue(0);
        ds.FieldByName(QStringLiteral("IDPERSOANA"))->SetValue(m_idPersoana);
    };
    // The report is written before its details are read for it.
    cdsReport.AfterPost = [this](TClientDataSet &ds) {
        ds.ApplyUpdates(-1);
        SyncReportDetails();
    };
    cdsReport.AfterDelete = [this](TClientDataSet &ds) {
        ds.ApplyUpdates(-1);
        SyncReportDetails();
    };
    cdsReport.AfterScroll = [this](TClientDataSet &) { SyncReportDetails(); };
    // Cancelling a new report makes another one current, so the parameters and actions have to
    // follow it back.
    cdsReport.AfterCancel = [this](TClientDataSet &) { SyncReportDetails(); };
    // The filter is read against the fields of each opening.
    cdsReport.AfterOpen = [this](TClientDataSet &ds) {
        ds.SetFilter(QStringLiteral("Visible = 1"));
        // The choice of SetShowAll is applied again here, so it survives a change of category.
        ds.SetFiltered(!m_showAll);
    };
}

void TRapDataModule::setUpParam()
{
    cdsParam.SetSQL({QStringLiteral("select * from QIR_REP_PARAM"), QStringLiteral("where ReportId = :ReportId"),
                     QStringLiteral("order by name")});
    setTableStatements(cdsParam.Update(), QStringLiteral("QIR_REP_PARAM"), ParamColumns, ParamFlags);
    // A report still being edited is posted first, and its AfterPost writes it to the server; the
    // new parameter then refers to a report that exists there.
    cdsParam.BeforeInsert = [this](TClientDataSet &) { PostIfEditing(cdsReport); };
    cdsParam.OnNewRecord = [this](TClientDataSet &ds) {
        ds.FieldByName(QStringLiteral("PARAMID"))->SetValue(GetNextId(QStringLiteral("REPORTPARAM")));
        ds.FieldByName(QStringLiteral("REPORTID"))->SetValue(cdsReport.FieldByName(QStringLiteral("REPORTID"))->Value());
        // IsMandatory is not preset; left empty it is still stored as 0, because ParamFlags lists
        // it.
        for (const QString &f : {QStringLiteral("ISMULTIPLE"), QStringLiteral("ISDATETIME"), QStringLiteral("ISTREE"),
                                 QStringLiteral("IsCheck"), QStringLiteral("IsInvisible")})
            ds.FieldByName(f)->SetValue(0);
    };
    cdsParam.BeforePost = [](TClientDataSet &ds) {
        if (blank(ds, QStringLiteral("NAME")))
            RaiseError(QStringLiteral("Introduceti numele parametrului!"));
        // A parent column is required only for a parameter shown as a tree; with ISTREE 0 or empty
        // it may stay blank.
        if (ds.FieldByName(QStringLiteral("ISTREE"))->AsInteger() == 1 && blank(ds, QStringLiteral("PARENTID")))
            RaiseError(QStringLiteral("Introduceti parintele parametrului!"));
    };
    cdsParam.AfterPost = [](TClientDataSet &ds) { ds.ApplyUpdates(-1); };
    cdsParam.AfterDelete = [](TClientDataSet &ds) { ds.ApplyUpdates(-1); };
}

void TRapDataModule::setUpAction()
{
    cdsAction.SetSQL({QStringLiteral("select * from QIR_REP_REPORT_ACTION"), QStringLiteral("where ReportId = :ReportId"),
                      QStringLiteral("order by name")});
    // No flags are passed, so an empty field of an action is sent as null rather than 0.
    setTableStatements(cdsAction.Update(), QStringLiteral("QIR_REP_REPORT_ACTION"), ActionColumns);
    cdsAction.BeforeInsert = [this](TClientDataSet &) { PostIfEditing(cdsReport); };
    cdsAction.OnNewRecord = [this](TClientDataSet &ds) {
        ds.FieldByName(QStringLiteral("ReportActionId"))->SetValue(GetNextId(QStringLiteral("REPORTACTION")));
        ds.FieldByName(QStringLiteral("ReportId"))->SetValue(cdsReport.FieldByName(QStringLiteral("REPORTID"))->Value());
    };
    // The three checks run in this order and only the first blank field is reported.
    cdsAction.BeforePost = [](TClientDataSet &ds) {
        if (blank(ds, QStringLiteral("Name")))
            RaiseError(QStringLiteral("Introduceti numele actiunii!"));
        if (blank(ds, QStringLiteral("ProcedureName")))
            RaiseError(QStringLiteral("Introduceti numele procedurii!"));
        if (blank(ds, QStringLiteral("ParameterValues")))
            RaiseError(QStringLiteral("Introduceti paremetrii procedurii!"));
    };
    cdsAction.AfterPost = [](TClientDataSet &ds) { ds.ApplyUpdates(-1); };
    cdsAction.AfterDelete = [](TClientDataSet &ds) { ds.ApplyUpdates(-1); };
}

void TRapDataModule::setUpLists()
{
    // Person 1 sees everybody's runs, others only their own. The log keeps a report's name and
    // procedure, not its id, so the report is matched on both; after either is changed REPORTID
    // and REPORTCATEGORYID come back null, which LocateFromHistory has to expect. The quoted
    // aliases keep their capitals, which PostgreSQL would otherwise fold to lower case.
    cdsHistory.SetSQL({
        QStringLiteral("select ll.Data as \"Data\", p.Nume as \"Persoana\", u.HostName as \"HostName\","),
        QStringLiteral("  u.Versiune as \"Versiune\", l.ReportName as \"ReportName\", l.ProcedureName as \"ProcedureName\","),
        QStringLiteral("  l.Filters as \"Filters\", r.REPORTID, r.REPORTCATEGORYID, l.IdLog as \"IdLog\""),
        QStringLiteral("from log_report l"),
        QStringLiteral("inner join log_log ll on ll.Id = l.Idlog"),
        QStringLiteral("left join _ConnectedUsers u on u.Login_time = ll.Login_time and u.SPID = ll.spid"),
        QStringLiteral("inner join _Persoana p on p.IdPersoana = u.IdUser"),
        QStringLiteral("left join QIR_REP_Report r on r.NAME = l.ReportName and r.PROCEDURENAME = l.ProcedureName"),
        QStringLiteral("where (p.IdPersoana = :IdPersoana or :IdPersoana = 1)"),
        QStringLiteral("order by ll.Data desc, l.IdLog desc"),
    });
    cdsHistory.ReadOnly = true;
    cdsHistory.Tag = -1;
    cdsHistory.BeforeOpen = [this](TClientDataSet &ds) {
        ds.Params().SetValue(QStringLiteral("IdPersoana"), m_idPersoana);
    };

    // Report routines of the schemas on the search path; "_" is a wildcard of LIKE, so escaped.
    cdsProcedures.SetSQL({
        QStringLiteral("select p.proname::varchar as name, p.oid::bigint as id"),
        QStringLiteral("from pg_proc p join pg_namespace n on n.oid = p.pronamespace"),
        QStringLiteral("where n.nspname = any (current_schemas(false))"),
        QStringLiteral("and p.proname like '\\_rpt\\_\\_%' escape '\\'"),
        QStringLiteral("order by name"),
    });
    // Tables and views of the user's schemas; outside public they are named with their schema.
    cdsTables.SetSQL({
        QStringLiteral("select t.name, t.id, case when left(t.name, 1) = '_' then substring(t.name, 2, 200)"),
        QStringLiteral("  else t.name end as alias"),
        QStringLiteral("from (select (case when n.nspname = 'public' then c.relname::text"),
        QStringLiteral("               else n.nspname || '.' || c.relname end)::varchar as name, c.oid::bigint as id"),
        QStringLiteral("      from pg_class c join pg_namespace n on n.oid = c.relnamespace"),
        QStringLiteral("      where c.relkind in ('r', 'v', 'm', 'p')"),
        QStringLiteral("        and n.nspname not in ('pg_catalog', 'information_schema', 'pg_toast')) t"),
        QStringLiteral("order by t.name"),
    });
    // The table may be given as cdsTables names it: "orders" is looked for on the search path,
    // "sales.orders" by schema and name, both without regard to case. System columns have attnum
    // below 1, and dropped columns keep a row in pg_attribute, so both are filtered out.
    cdsColumns.SetSQL({
        QStringLiteral("select a.attname::varchar as name from pg_attribute a"),
        QStringLiteral("join pg_class c on c.oid = a.attrelid join pg_namespace n on n.oid = c.relnamespace"),
        QStringLiteral("where a.attnum > 0 and not a.attisdropped"),
        QStringLiteral("and (lower(c.relname) = lower(:Tabela) and n.nspname = any (current_schemas(false))"),
        QStringLiteral("     or lower(n.nspname || '.' || c.relname) = lower(:Tabela))"),
        QStringLiteral("order by a.attname"),
    });
    // The cast tells the server the type of the parameter, which it needs to pick the function.
    cdsProcParams.SetSQL({
        QStringLiteral("select PARAMETER_NAME, DATA_TYPE, TYPE_NAME"),
        QStringLiteral("from dbo.sp_procedure_params_rowset(procedure_name => cast(:Procedure_name as varchar))"),
    });
    // These lists are for choosing from, and each is opened by its own method when wanted, not by
    // Open.
    for (TQirClientDataSet *ds : {&cdsProcedures, &cdsProcParams, &cdsTables, &cdsColumns}) {
        ds->ReadOnly = true;
        ds->Tag = -1;
    }
}

void TRapDataModule::Open()
{
    // The lookup copy comes first, so category names can be found as soon as reports are loaded.
    OpenDataSets(QList<TClientDataSet *>{&cdsCategoryLookup, &cdsCategory}, false);
    SyncReports();
    SyncReportDetails();
    OpenHistory();
}

int TRapDataModule::GetNextId(const QString &name)
{
    StoredProc proc(*m_con, QStringLiteral("qir_rep_GetNextId"));
    // Names are cut to 32 characters; the ones used here are shorter, "REPORTCATEGORY" having 14.
    proc.setParam(QStringLiteral("@Nume"), name.left(32));
    proc.execProc();
    // The number comes back in an output parameter, so it can be read only after execProc. A null
    // answer would become 0.
    return proc.param(QStringLiteral("@NextId")).toInt();
}

void TRapDataModule::SetShowAll(bool on)
{
    // Remembered even while the list is closed, for AfterOpen to use; an open list is refiltered
    // without a new query.
    m_showAll = on;
    if (cdsReport.Active())
        cdsReport.SetFiltered(!on);
}

void TRapDataModule::SyncReports()
{
    // Does nothing while m_syncing is set or before the categories are open, since there is no
    // current category to follow.
    if (m_syncing || !cdsCategory.Active())
        return;
    SyncDetailParamsMapped(cdsCategory, cdsReport, {QStringLiteral("REPORTCATEGORYID")},
                           {QStringLiteral("ReportCategoryId")}, false);
    // Called outright, so the details follow even if loading the reports caused no scroll, as with
    // a category that has none.
    SyncReportDetails();
}

void TRapDataModule::SyncReportDetails()
{
    if (!cdsReport.Active())
        return;
    for (TClientDataSet *ds : {static_cast<TClientDataSet *>(&cdsParam), static_cast<TClientDataSet *>(&cdsAction)}) {
        // A parameter or action being typed is left alone, because loading the rows of another
        // report would discard it.
        if (ds->State() == TDataSetState::Edit || ds->State() == TDataSetState::Insert)
            continue;
        SyncDetailParamsMapped(cdsReport, *ds, {QStringLiteral("REPORTID")}, {QStringLiteral("ReportId")}, false);
    }
}

void TRapDataModule::OpenHistory()
{
    // Old entries are deleted before the list is read, for everybody and not just this person. The
    // age counts from the login, not from the run: a report run today in a session begun 11 days
    // ago is removed as well.
    Query purge(*m_con, QStringLiteral("delete from log_report l using log_log ll "
                                       "where ll.Id = l.IdLog and ll.Login_time < localtimestamp - interval '10 days'"));
    purge.exec();
    OpenDataSets(QList<TClientDataSet *>{&cdsHistory}, true);
}

// Makes the report of the current history row current, category first. When it answers false the
// category may already have changed, as the report is looked for only after that move.
bool TRapDataModule::LocateFromHistory()
{
    if (!cdsHistory.Active() || cdsHistory.IsEmpty())
        return false;
    const QVariant category = cdsHistory.FieldByName(QStringLiteral("REPORTCATEGORYID"))->Value();
    const QVariant report = cdsHistory.FieldByName(QStringLiteral("REPORTID"))->Value();
    // A null category means that the logged report no longer matches an existing one.
    if (category.isNull() || !cdsCategory.Locate(QStringLiteral("REPORTCATEGORYID"), {category}))
        return false;
    // The report is searched for in the loaded list only, so the list must be that of the category
    // just found.
    SyncReports();
    return !report.isNull() && cdsReport.Locate(QStringLiteral("REPORTID"), {report});
}

void TRapDataModule::OpenProcedures() { OpenDataSets(QList<TClientDataSet *>{&cdsProcedures}, true); }

void TRapDataModule::OpenProcParams(const QString &procedureName)
{
    // Spaces around a typed name are dropped, since the server would take them as part of the
    // name.
    RefreshQuery(cdsProcParams, {QStringLiteral("Procedure_name")}, {procedureName.trimmed()}, true);
}

void TRapDataModule::OpenTables() { OpenDataSets(QList<TClientDataSet *>{&cdsTables}, true); }

void TRapDataModule::OpenColumns(const QString &table)
{
    RefreshQuery(cdsColumns, {QStringLiteral("Tabela")}, {table.trimmed()}, true);
}

// Returns the script of the current report as text, one line for each row read, taken from the
// first column. A routine that gives no rows yields an empty text.
QString TRapDataModule::ScriptReport()
{
    ReportRoutine routine(*m_con, QStringLiteral("QIR_REP_ScriptReport"));
    routine.setParam(QStringLiteral("@ReportId"), cdsReport.FieldByName(QStringLiteral("REPORTID"))->Value());
    std::vector<std::unique_ptr<Query>> sets = routine.openAll();
    QStringList lines;
    for (size_t i = 0; i < sets.size(); ++i) {
        Query &q = *sets[i];
        for (q.first(); !q.eof(); q.next()) {
            lines << q.value(0).toString();
            // The first result set contributes only its first row, the later ones all of theirs:
            // sets of 3, 2 and 4 rows give 1 + 2 + 4 = 7 lines.
            if (i == 0)
                break;
        }
    }
    return lines.join(QLatin1Char('\n'));
}
