/*
 * Maintains the database objects open to reports (Master) and the columns offered from each
 * (Detail). The usual path is OpenObjects, a choice of a row in cdsObjects, then
 * ApplyPickedObject, which writes the object's name on the view and adds a Detail row per column.
 * Hooks set in the constructor give new rows their keys and refuse a view that lacks a name or an
 * object.
 */
#include "BOViews.h"

#include "QirException.h"
#include "Session.h"
#include "Util.h"
#include "ViewReportRunner.h"

namespace {
QString S(const char *text) { return QString::fromLatin1(text); }
} // namespace

TFBOViews::TFBOViews(Connection *con)
    : TFBOMasterDetail(con),
      cdsObjects(this, S("cdsObjects"), &this->con()),
      cdsColumns(this, S("cdsColumns"), &this->con())
{
    qMaster.setSql(S("select * from Rep_View\norder by Name"));
    qDetail.setSql(S("select * from Rep_ViewField\nwhere IdView = :IdView\norder by Caption"));
    uMaster.SetSQL(ukInsert, {S("insert into Rep_View"), S("  (IdView, Name, DBName)"), S("values"), S("  (:IdView, :Name, :DBName)")});
    uMaster.SetSQL(ukModify, {S("update Rep_View"), S("set"), S("  IdView = :IdView,"), S("  Name = :Name,"), S("  DBName = :DBName"),
                              S("where"), S("  IdView = :OLD_IdView")});
    uMaster.SetSQL(ukDelete, {S("delete from Rep_View"), S("where"), S("  IdView = :OLD_IdView")});
    uDetail.SetSQL(ukInsert, {S("insert into Rep_ViewField"), S("  (IdField, IdView, DBName, IsVisible, Caption, Type)"), S("values"),
                              S("  (:IdField, :IdView, :DBName, :IsVisible, :Caption, :Type)")});
    uDetail.SetSQL(ukModify, {S("update Rep_ViewField"), S("set"), S("  IdField = :IdField,"), S("  IdView = :IdView,"),
                              S("  DBName = :DBName,"), S("  IsVisible = :IsVisible,"), S("  Caption = :Caption,"), S("  Type = :Type"),
                              S("where"), S("  IdField = :OLD_IdField")});
    uDetail.SetSQL(ukDelete, {S("delete from Rep_ViewField"), S("where"), S("  IdField = :OLD_IdField")});
    Master.AddField(S("IdView"), FieldType::Integer)->SetVisible(false);
    Master.AddField(S("Name"), FieldType::Text, 128)->SetDisplayLabel(S("View"));
    Master.AddField(S("DBName"), FieldType::Text, 128);
    Detail.AddField(S("IdField"), FieldType::Integer)->SetVisible(false);
    Detail.AddField(S("IdView"), FieldType::Integer)->SetVisible(false);
    Detail.AddField(S("Caption"), FieldType::Text, 128);
    Detail.AddField(S("DBName"), FieldType::Text, 128);
    Detail.AddField(S("IsVisible"), FieldType::Integer)->SetDisplayLabel(S("Vizibil"));
    Detail.AddField(S("Type"), FieldType::Text, 128)->SetDisplayLabel(S("Tip camp"));
    Filter.FilterFields.append({S("View"), S("Name"), FieldType::Text});

    // Only what the report role may read is offered: anything else would fail at run time.
    cdsObjects.SetSQL({S("select c.oid::bigint as id, case c.relkind when 'v' then 'V' else 'U' end as xtype,"),
                       S("       case when pg_table_is_visible(c.oid) then c.relname::text"),
                       S("            else n.nspname || '.' || c.relname end as Name"),
                       S("from pg_class c"),
                       S("join pg_namespace n on n.oid = c.relnamespace"),
                       S("where c.relkind in ('r', 'v', 'm', 'p', 'f') and has_table_privilege(:Role, c.oid, 'SELECT')"),
                       S("order by Name")});
    // An oid is unsigned and can exceed a signed 32-bit integer, hence the 64-bit field. V marks
    // plain views only; materialized views and partitioned or foreign tables show as U, like
    // ordinary tables. Name carries the schema only when the object is not visible on the search
    // path, as in sales.orders.
    cdsObjects.AddField(S("id"), FieldType::LargeInt)->SetVisible(false);
    cdsObjects.AddField(S("xtype"), FieldType::Text, 1)->SetDisplayLabel(S("Tip"));
    cdsObjects.AddField(S("Name"), FieldType::Text, 128)->SetDisplayLabel(S("Nume"));
    // format_type without a modifier gives the bare type, so a varchar(50) column reads as
    // character varying. System columns (attnum not above 0) and dropped columns are left out.
    cdsColumns.SetSQL({S("select a.attname::text as name, format_type(a.atttypid, null) as type"),
                       S("from pg_attribute a"),
                       S("where a.attrelid = cast(:id as bigint)::oid and a.attnum > 0 and not a.attisdropped"),
                       S("order by a.attname")});
    for (TClientDataSet *ds : {static_cast<TClientDataSet *>(&cdsObjects), static_cast<TClientDataSet *>(&cdsColumns)}) {
        ds->Tag = -1;
        ds->ReadOnly = true;
    }

    BOManager.M_OnPutMasterId = [this] { Master.FieldByName(S("IdView"))->SetValue(NewId(this->con(), S("RepView"))); };
    // The texts are trimmed for the test, so a name of spaces alone is refused too; when both are
    // missing, the object is reported first.
    BOManager.M_OnCheckMaster = [this] {
        if (Master.FieldByName(S("DBName"))->AsString().trimmed().isEmpty())
            RaiseError(S("Introduceti numele obiectului din baza de date!"));
        if (Master.FieldByName(S("Name"))->AsString().trimmed().isEmpty())
            RaiseError(S("Introduceti numele view-ului"));
    };
    // Ties the field to the current view and makes it visible by default. ApplyPickedObject leaves
    // these three values to this hook.
    BOManager.MD_OnPutDetailId = [this] {
        Detail.FieldByName(S("IdView"))->SetValue(Master.FieldByName(S("IdView"))->Value());
        Detail.FieldByName(S("IdField"))->SetValue(NewId(this->con(), S("RepField")));
        Detail.FieldByName(S("IsVisible"))->SetValue(1);
    };
    BOManager.MD_OnAddDetail = [this] { Detail.Append(); };
    // Deleting and changing need a current field, while inserting needs only a current view; all
    // three also need FRang of at least 1.
    BOManager.MD_OnCanDeleteDetail = [this] { return Detail.Active() && !Detail.IsEmpty() && FRang >= 1; };
    BOManager.MD_OnCanInsertDetail = [this] { return Master.Active() && !Master.IsEmpty() && FRang >= 1; };
    BOManager.MD_OnCanModifyDetail = [this] { return Detail.Active() && !Detail.IsEmpty() && FRang >= 1; };
}

// Anyone but person 1 is turned away before the base class's setup, so the list is not even read.
void TFBOViews::DataModuleCreate()
{
    // The links' conditions and the views' objects shape every user's reports.
    if (Session::instance().idPersoana != 1)
        RaiseError(S("Doar administratorul poate configura view-urile rapoartelor!"));
    TFBOMasterDetail::DataModuleCreate();
    Filter.SetNoRecords(false);
    Master.Open();
}

void TFBOViews::OpenObjects()
{
    // Reopened on every call, so new tables and rights show up. The privilege test is made for the
    // report role, not for the connected user, whose rights may differ.
    cdsObjects.Close();
    cdsObjects.SetParamValue(S("Role"), QString::fromLatin1(ReportReaderRole));
    cdsObjects.Open();
}

void TFBOViews::ApplyPickedObject()
{
    if (cdsObjects.IsEmpty())
        return;
    if (Master.State() == TDataSetState::Browse)
        Master.Edit();
    Master.FieldByName(S("DBName"))->SetValue(cdsObjects.FieldByName(S("Name"))->Value());
    cdsColumns.Close();
    // The columns are looked up by oid, not by name, so objects with the same name in different
    // schemas are not mixed up.
    cdsColumns.SetParamValue(S("id"), cdsObjects.FieldByName(S("id"))->Value());
    cdsColumns.Open();
    for (cdsColumns.First(); !cdsColumns.Eof(); cdsColumns.Next()) {
        Detail.Append();
        Detail.FieldByName(S("DBName"))->SetValue(cdsColumns.FieldByName(S("name"))->Value());
        // The column's name serves as the first caption, which can be changed later without
        // touching DBName.
        Detail.FieldByName(S("Caption"))->SetValue(cdsColumns.FieldByName(S("name"))->Value());
        Detail.FieldByName(S("Type"))->SetValue(cdsColumns.FieldByName(S("type"))->Value());
        Detail.Post();
    }
}
