/*
 * Manages saved reports, each with its fields, its named filters and their conditions, and runs
 * the current one. The datasets form a chain: moving in Master rereads the fields, the filters,
 * the conditions of the current filter and the tree of available fields. Scroll guards refuse to
 * leave a report or filter with unsaved details, since that reread would drop them. To run a
 * report, config() collects the rows, BuildStatement turns them into a statement and RunViewReport
 * puts the result into cdsResult.
 */
#include "BOReport.h"

#include "DataSetHelpers.h"
#include "QirException.h"
#include "Session.h"
#include "Util.h"
#include "ViewReportRunner.h"

#include <QScopedValueRollback>

namespace {
QString S(const char *text) { return QString::fromLatin1(text); }

// The value of a field in a row of the dataset's view, without moving its cursor (moving the
// report fields would reread the tree at every row).
QVariant rowValue(const TClientDataSet &ds, int row, const char *field)
{
    return ds.RecordValue(row, ds.FieldIndex(S(field)));
}

// Copies a value from the tree's row; the captions are read-only for the user only.
void copyField(TClientDataSet &to, const char *toField, const TClientDataSet &from, const char *fromField)
{
    TField *f = to.FieldByName(S(toField));
    const bool readOnly = f->ReadOnly();
    f->SetReadOnly(false);
    f->SetValue(from.FieldByName(S(fromField))->Value());
    f->SetReadOnly(readOnly);
}
} // namespace

// The parameter con hides the base method of that name, so the initialisers and the lambdas below
// write this->con(). cdsFilterRow and cdsResult get no connection: the first is created in memory,
// the second is filled when a report runs.
TFBOReport::TFBOReport(Connection *con)
    : TFBOMaster(con),
      cdsReportFields(this, S("cdsReportFields"), &this->con()),
      cdsFilters(this, S("cdsFilters"), &this->con()),
      cdsFilterFields(this, S("cdsFilterFields"), &this->con()),
      cdsFilterRow(this, S("cdsFilterRow")),
      cdsCategories(this, S("cdsCategories"), &this->con()),
      cdsCategoryFilter(this, S("cdsCategoryFilter"), &this->con()),
      cdsAvailable(this, S("cdsAvailable"), &this->con()),
      cdsOperators(this, S("cdsOperators"), &this->con()),
      cdsLinks(this, S("cdsLinks"), &this->con()),
      cdsResult(this, S("cdsResult"))
{
    qMaster.setSql(S("select * from Rep_Report\norder by Name"));
    uMaster.SetSQL(ukInsert, {S("insert into Rep_Report"), S("  (IdReport, Name, IdOperator, IdCategory)"), S("values"),
                              S("  (:IdReport, :Name, :IdOperator, :IdCategory)")});
    // The row is found by :OLD_IdReport, the key before the edit, because the statement also
    // writes IdReport. The other update statements follow the same pattern.
    uMaster.SetSQL(ukModify, {S("update Rep_Report"), S("set"), S("  IdReport = :IdReport,"), S("  Name = :Name,"),
                              S("  IdOperator = :IdOperator,"), S("  IdCategory = :IdCategory"), S("where"),
                              S("  IdReport = :OLD_IdReport")});
    uMaster.SetSQL(ukDelete, {S("delete from Rep_Report"), S("where"), S("  IdReport = :OLD_IdReport")});
    Master.AddField(S("IdReport"), FieldType::Integer)->SetVisible(false);
    Master.AddField(S("Name"), FieldType::Text, 128)->SetDisplayLabel(S("Rapoarte"));
    Master.AddField(S("IdOperator"), FieldType::Integer)->SetVisible(false);
    Master.AddField(S("IdCategory"), FieldType::Integer)->SetVisible(false);
    Filter.FilterFields.append({S("Raport"), S("Name"), FieldType::Text});
    Filter.WarnIfNotFiltered = false;

    // Joins each stored field with its view and link. DBName is the column's database name here
    // and FDBName the view's. IdKey combines field and link, so field 12 under link 5 becomes
    // "12X5" and stays distinct from the same field under another link. The inner joins leave out
    // rows whose field or link no longer exists.
    cdsReportFields.SetSQL({S("select RF.Caption, RF.Aggregate, RF.IdRepField, RF.IdReport, RF.IdField, RF.IdViewLink,"),
                            S("       0 as Tip, V.IdView, V.Name, F.DBName, cast(K.IdViewLink as varchar) as IdViewLinkParent,"),
                            S("       K.IsChildMandatory, K.LinkSQL, F.IdField || 'X' || K.IdViewLink as IdKey,"),
                            S("       K.ParentHistory, V.DBName as FDBName, K.IdMasterLink"),
                            S("from Rep_View V"),
                            S("inner join Rep_ViewLink K on V.IdView = K.IdView"),
                            S("inner join Rep_ViewField F on F.IdView = K.IdView"),
                            S("inner join Rep_ReportField RF on RF.IdField = F.IdField and RF.IdViewLink = K.IdViewLink"),
                            S("where RF.IdReport = :IdReport"),
                            S("order by RF.IdRepField")});
    // Only the columns of Rep_ReportField are written; those joined from views, links and fields
    // serve display and the building of the query.
    cdsReportFields.Update().SetSQL(ukInsert, {S("insert into Rep_ReportField"),
                                               S("  (IdRepField, IdReport, IdField, IdViewLink, Caption, Aggregate)"), S("values"),
                                               S("  (:IdRepField, :IdReport, :IdField, :IdViewLink, :Caption, :Aggregate)")});
    cdsReportFields.Update().SetSQL(ukModify, {S("update Rep_ReportField set"),
                                               S("  IdRepField = :IdRepField, IdReport = :IdReport, IdField = :IdField,"),
                                               S("  IdViewLink = :IdViewLink, Caption = :Caption, Aggregate = :Aggregate"),
                                               S("where"), S("  IdRepField = :OLD_IdRepField")});
    cdsReportFields.Update().SetSQL(ukDelete, {S("delete from Rep_ReportField"), S("where"), S("  IdRepField = :OLD_IdRepField")});
    cdsReportFields.AddField(S("Caption"), FieldType::Text, 128)->SetDisplayLabel(S("Campuri raport"));
    cdsReportFields.AddField(S("Aggregate"), FieldType::Text, 128)->SetDisplayLabel(S("Agregat"));
    // A new row gets its report and key here; AddReportField fills in the rest after Append.
    cdsReportFields.AfterInsert = [this](TClientDataSet &ds) {
        ds.FieldByName(S("IdReport"))->SetValue(Master.FieldByName(S("IdReport"))->Value());
        ds.FieldByName(S("IdRepField"))->SetValue(NewId(this->con(), S("RepField")));
    };

    cdsFilters.SetSQL({S("select * from Rep_Filter"), S("where IdReport = :IdReport"), S("order by Name")});
    cdsFilters.Update().SetSQL(ukInsert, {S("insert into Rep_Filter"), S("  (IdFilter, IdReport, Name, Value)"), S("values"),
                                          S("  (:IdFilter, :IdReport, :Name, :Value)")});
    cdsFilters.Update().SetSQL(ukModify, {S("update Rep_Filter set"),
                                          S("  IdFilter = :IdFilter, IdReport = :IdReport, Name = :Name, Value = :Value"),
                                          S("where"), S("  IdFilter = :OLD_IdFilter")});
    cdsFilters.Update().SetSQL(ukDelete, {S("delete from Rep_Filter"), S("where"), S("  IdFilter = :OLD_IdFilter")});
    cdsFilters.AddField(S("Name"), FieldType::Text, 200)->SetDisplayLabel(S("Filtre salvate"));
    // The new key is set before readFilterFields, which uses the current filter's key to select
    // conditions. The list thus switches from the previous filter's conditions to those of the new
    // one.
    cdsFilters.AfterInsert = [this](TClientDataSet &ds) {
        ds.FieldByName(S("IdFilter"))->SetValue(NewId(this->con(), S("Rep_Filter")));
        ds.FieldByName(S("IdReport"))->SetValue(Master.FieldByName(S("IdReport"))->Value());
        readFilterFields();
    };
    cdsFilters.BeforeScroll = [this](TClientDataSet &) {
        // Both posted but unsaved changes and a row still being edited block the move. Cancelling
        // is exempt, because the changes are being given up anyway.
        if (!FCancelling && cdsFilterFields.Active() && (cdsFilterFields.ChangeCount() > 0 || cdsFilterFields.State() != TDataSetState::Browse))
            RaiseError(S("Nu puteti trece la un alt filtru daca aveti modificari"));
    };
    cdsFilters.AfterScroll = [this](TClientDataSet &) { readFilterFields(); };

    // The shown columns first, in the grid's order.
    cdsFilterFields.SetSQL({S("select F.Caption, O.Name as Operator, RF.FieldValue, RF.IdOperator, RF.IdFilterField, RF.IdField, RF.IdViewLink,"),
                            S("       RF.IdFilter, RF.OrderNr, RF.GroupNr, V.IdView, V.Name, F.DBName,"),
                            S("       cast(coalesce(K.IdViewLink, 0) as varchar) as IdViewLinkParent, K.IsChildMandatory,"),
                            S("       K.LinkSQL, F.IdField || 'X' || K.IdViewLink as IdKey, K.ParentHistory,"),
                            S("       V.DBName as FDBName, F.Type as FieldType"),
                            S("from Rep_View V"),
                            S("inner join Rep_ViewLink K on V.IdView = K.IdView"),
                            S("inner join Rep_ViewField F on F.IdView = K.IdView"),
                            S("inner join Rep_FilterField RF on RF.IdField = F.IdField and RF.IdViewLink = K.IdViewLink"),
                            S("left join Rep_Operator O on O.IdOperator = RF.IdOperator"),
                            S("where RF.IdFilter = :IdFilter"),
                            S("order by RF.OrderNr, RF.IdFilterField")});
    // OrderNr sets the order of the conditions, and IdFilterField settles ties. Ties can arise
    // because new rows are numbered by row count: after one of three conditions is deleted, the
    // next one added can repeat the last number.
    cdsFilterFields.Update().SetSQL(ukInsert, {S("insert into Rep_FilterField"),
                                               S("  (IdFilterField, IdField, IdViewLink, IdFilter, IdOperator, OrderNr, GroupNr, "),
                                               S("   FieldValue)"), S("values"),
                                               S("  (:IdFilterField, :IdField, :IdViewLink, :IdFilter, :IdOperator, :OrderNr, "),
                                               S("   :GroupNr, :FieldValue)")});
    cdsFilterFields.Update().SetSQL(ukModify, {S("update Rep_FilterField set"),
                                               S("  IdFilterField = :IdFilterField, IdField = :IdField, IdViewLink = :IdViewLink,"),
                                               S("  IdFilter = :IdFilter, IdOperator = :IdOperator, OrderNr = :OrderNr,"),
                                               S("  GroupNr = :GroupNr, FieldValue = :FieldValue"),
                                               S("where"), S("  IdFilterField = :OLD_IdFilterField")});
    cdsFilterFields.Update().SetSQL(ukDelete, {S("delete from Rep_FilterField"), S("where"),
                                               S("  IdFilterField = :OLD_IdFilterField")});
    cdsFilterFields.AddField(S("Caption"), FieldType::Text, 128)->SetDisplayLabel(S("Camp"));
    // The grid chooses the operator by its name; the key follows.
    cdsFilterFields.AddField(S("Operator"), FieldType::Text, 128)->OnChange = [this](TField &f) {
        // Searches the whole operator list, so the last match wins if a name occurs twice. An
        // unknown or cleared name leaves id null, which config() later rejects with a message.
        QVariant id;
        for (int row = 0; row < cdsOperators.RecordCount(); ++row)
            if (rowValue(cdsOperators, row, "Name").toString() == f.AsString())
                id = rowValue(cdsOperators, row, "IdOperator");
        f.DataSet().FieldByName(S("IdOperator"))->SetValue(id);
    };
    cdsFilterFields.AddField(S("FieldValue"), FieldType::Text, 4000)->SetDisplayLabel(S("Valoare"));
    cdsFilterFields.AfterInsert = [this](TClientDataSet &ds) {
        ds.FieldByName(S("IdFilterField"))->SetValue(NewId(this->con(), S("Rep_FilterField")));
        ds.FieldByName(S("IdFilter"))->SetValue(cdsFilters.FieldByName(S("IdFilter"))->Value());
        ds.FieldByName(S("OrderNr"))->SetValue(ds.RecordCount());
        ds.FieldByName(S("GroupNr"))->SetValue(0);
    };

    // A single in-memory row that holds the user's choices for the report list; ApplyReportFilter
    // turns it into a filter on Master.
    cdsFilterRow.AddField(S("IdCategory"), FieldType::Integer);
    cdsFilterRow.AddField(S("JustMine"), FieldType::Integer);
    cdsCategories.SetSQL(S("select IdCategory, Name from Rep_Category\norder by Name"));
    // The added row with key -1 stands for all categories, and ApplyReportFilter adds no condition
    // for it.
    cdsCategoryFilter.SetSQL({S("select -1 as IdCategory, ' == Toate categoriile ==' as Name"), S("union all"),
                              S("select IdCategory, Name from "), S("Rep_Category"), S("order by Name")});
    // Delivers the tree of available fields as one list. The first half gives links (Tip 1), the
    // second their visible fields (Tip 0). Keys are text so that both fit one column: link 5 has
    // key "5" and a top link has parent "0", while field 12 below link 5 has key "12X5" and parent
    // "5". A null :IdMasterLink returns all hierarchies, a value just that one. DBName is the
    // view's name in both halves; the column's is in FieldName.
    cdsAvailable.SetSQL({S("select 1 as Tip, K.IdViewLink, V.IdView, V.Name, V.DBName,"),
                         S("       cast(coalesce(K.IdViewLinkParent, 0) as varchar) as IdViewLinkParent,"),
                         S("       K.IsChildMandatory, K.LinkSQL, V.Name as Caption, cast(null as integer) as IdField,"),
                         S("       cast(K.IdViewLink as varchar) as IdKey, K.ParentHistory, cast('' as varchar) as FieldName,"),
                         S("       cast('' as varchar) as FieldType, K.IdMasterLink"),
                         S("from rep_view V"),
                         S("inner join Rep_ViewLink K on V.IdView = K.IdView"),
                         S("where (cast(:IdMasterLink as integer) is null) or (K.IdMasterLink = :IdMasterLink)"),
                         S("union all"),
                         S("select 0 as Tip, K.IdViewLink, V.IdView, V.Name, V.DBName,"),
                         S("       cast(coalesce(K.IdViewLink, 0) as varchar) as IdViewLinkParent,"),
                         S("       K.IsChildMandatory, K.LinkSQL, F.Caption, F.IdField,"),
                         S("       F.IdField || 'X' || K.IdViewLink as IdKey, K.ParentHistory,"),
                         S("       F.DBName as FieldName, F.Type as FieldType, K.IdMasterLink"),
                         S("from rep_view V"),
                         S("inner join Rep_ViewLink K on V.IdView = K.IdView"),
                         S("inner join Rep_ViewField F on F.IdView = K.IdView and F.IsVisible = 1"),
                         S("where (cast(:IdMasterLink as integer) is null) or (K.IdMasterLink = :IdMasterLink)"),
                         S("order by IdKey")});
    cdsAvailable.ReadOnly = true;
    cdsOperators.SetSQL(S("select * from Rep_Operator\norder by Name"));
    // Reads all links, not only those of the current report, and a link without a parent gets
    // parent 0.
    cdsLinks.SetSQL({S("select K.IdViewLink, coalesce(K.IdViewLinkParent, 0) as IdViewLinkParent, K.Alias,"),
                     S("       V.DBName, K.LinkSQL"),
                     S("from Rep_ViewLink K"),
                     S("inner join Rep_View V on V.IdView = K.IdView")});
    for (TClientDataSet *ds : {static_cast<TClientDataSet *>(&cdsFilterRow), static_cast<TClientDataSet *>(&cdsCategories),
                               static_cast<TClientDataSet *>(&cdsCategoryFilter), static_cast<TClientDataSet *>(&cdsAvailable),
                               static_cast<TClientDataSet *>(&cdsOperators), static_cast<TClientDataSet *>(&cdsLinks), &cdsResult})
        ds->Tag = -1;
    cdsResult.ReadOnly = true;

    // A new report needs its key before readDetails, which selects the details by it. IdOperator
    // in this table is the person of the session, the value the "just mine" filter compares,
    // whereas in cdsFilterFields the same name means a comparison operator.
    BOManager.M_OnPutMasterId = [this] {
        Master.FieldByName(S("IdReport"))->SetValue(NewId(this->con(), S("Rep_Report")));
        Master.FieldByName(S("IdOperator"))->SetValue(Session::instance().idPersoana);
        readDetails();
    };
    // A name of blanks alone counts as missing.
    BOManager.M_OnCheckMaster = [this] {
        if (Master.FieldByName(S("Name"))->AsString().trimmed().isEmpty())
            RaiseError(S("Introduceti numele raportului!"));
    };
    // The filter row is created only while it is closed, so a repeated call keeps the chosen
    // category and the "just mine" setting.
    BOManager.OnInitializeDictionary = [this] {
        if (!cdsFilterRow.Active()) {
            cdsFilterRow.CreateDataSet();
            cdsFilterRow.Append();
            cdsFilterRow.FieldByName(S("JustMine"))->SetValue(0);
            cdsFilterRow.Post();
        }
        OpenDataSets({&cdsAvailable, &cdsCategories, &cdsCategoryFilter, &cdsOperators}, true);
    };
    Master.AfterOpen = [this](TClientDataSet &) { readDetails(); };
    Master.AfterScroll = [this](TClientDataSet &) { readDetails(); };
    // Changed fields and filters would be lost by the reread of another report's.
    Master.BeforeScroll = [this](TClientDataSet &) {
        // The check has to come before the scroll, since AfterScroll closes and rereads the detail
        // datasets. Cancelling passes, as in the filters' guard.
        if (!FCancelling && detailsChanged())
            RaiseError(S("Nu puteti trece la un alt raport daca aveti modificari"));
    };
}

void TFBOReport::DataModuleCreate()
{
    // Lookups need their lists before the datasets open.
    cdsCategories.Open();
    cdsCategoryFilter.Open();
    cdsOperators.Open();
    // The lookup field must exist before Master opens below; the test avoids adding it twice.
    if (!Master.FindField(S("Category")))
        Master.AddLookupField(S("Category"), FieldType::Text, 128, S("IdCategory"), &cdsCategories, S("IdCategory"), S("Name"))
            ->SetDisplayLabel(S("Categorie"));
    TFBOMaster::DataModuleCreate();
    Filter.SetNoRecords(false);
    Filter.Active = false;
    // Opening Master triggers AfterOpen and with it readDetails, so the detail datasets already
    // have their fields when the loops below hide the technical ones. FindField lets a name that
    // is not there pass.
    Master.Open();
    for (const char *hidden : {"IdRepField", "IdReport", "IdField", "IdViewLink", "Tip", "IdView", "Name", "DBName", "IdViewLinkParent",
                               "IsChildMandatory", "LinkSQL", "IdKey", "ParentHistory", "FDBName", "IdMasterLink"})
        if (TField *f = cdsReportFields.FindField(S(hidden)))
            f->SetVisible(false);
    // Read-only for typing; copyField lifts this for a moment when a field is added.
    cdsReportFields.FieldByName(S("Caption"))->SetReadOnly(true);
    for (const char *hidden : {"IdFilter", "IdReport", "Value"})
        if (TField *f = cdsFilters.FindField(S(hidden)))
            f->SetVisible(false);
}

// A row still being edited counts as a change even before it is posted. Closed datasets count as
// unchanged, which matters while the details have not been opened yet.
bool TFBOReport::detailsChanged() const
{
    for (const TClientDataSet *ds : {&cdsReportFields, &cdsFilters, &cdsFilterFields})
        if (ds->Active() && (ds->ChangeCount() > 0 || ds->State() != TDataSetState::Browse))
            return true;
    return false;
}

// Rereads everything that hangs on the current report. With no report the id is null, and since
// "IdReport = null" matches nothing in SQL, the lists open empty instead of keeping the previous
// report's rows. Each dataset is closed before its parameter changes, so that the following Open
// runs the query with the new value.
void TFBOReport::readDetails()
{
    const QVariant id = Master.IsEmpty() ? QVariant() : Master.FieldByName(S("IdReport"))->Value();
    cdsReportFields.Close();
    cdsReportFields.SetParamValue(S("IdReport"), id);
    cdsReportFields.Open();
    cdsFilters.Close();
    cdsFilters.SetParamValue(S("IdReport"), id);
    cdsFilters.Open();
    readFilterFields();
    // AddReportField is copying from the current row of cdsAvailable while this flag is set; a
    // reread would close that source halfway. It rereads the tree itself when done.
    if (!m_addingField)
        ReadAvailable();
}

// Shows the conditions of the current filter, or an empty list when there is no filter. The
// display settings are applied after every opening, leaving the caption, operator and value to the
// user.
void TFBOReport::readFilterFields()
{
    const QVariant id = cdsFilters.IsEmpty() ? QVariant() : cdsFilters.FieldByName(S("IdFilter"))->Value();
    cdsFilterFields.Close();
    cdsFilterFields.SetParamValue(S("IdFilter"), id);
    cdsFilterFields.Open();
    for (const char *hidden : {"IdOperator", "IdFilterField", "IdField", "IdViewLink", "IdFilter", "OrderNr", "GroupNr", "IdView",
                               "Name", "DBName", "IdViewLinkParent", "IsChildMandatory", "LinkSQL", "IdKey", "ParentHistory",
                               "FDBName", "FieldType"})
        if (TField *f = cdsFilterFields.FindField(S(hidden)))
            f->SetVisible(false);
    cdsFilterFields.FieldByName(S("Caption"))->SetReadOnly(true);
}

// A report draws its fields from one hierarchy. The first report field decides which: its
// IdMasterLink limits the tree, while a report without fields leaves root null and gets all
// hierarchies offered. The callback runs after the reopening, so a listener finds the new rows in
// place.
void TFBOReport::ReadAvailable()
{
    QVariant root;
    if (cdsReportFields.Active() && !cdsReportFields.IsEmpty())
        root = rowValue(cdsReportFields, 0, "IdMasterLink");
    cdsAvailable.Close();
    cdsAvailable.SetParamValue(S("IdMasterLink"), root);
    cdsAvailable.Open();
    if (OnAvailableChanged)
        OnAvailableChanged();
}

// The base class deals with the cancel first; the details are then read again from the database
// for whichever report is current.
void TFBOReport::DoAfterCancelUpdates()
{
    TFBOMaster::DoAfterCancelUpdates();
    readDetails();
}

// Both -1 and null mean no restriction by category.
void TFBOReport::SetCategory(const QVariant &idCategory)
{
    cdsFilterRow.Edit();
    cdsFilterRow.FieldByName(S("IdCategory"))->SetValue(idCategory);
    cdsFilterRow.Post();
    ApplyReportFilter();
}

void TFBOReport::SetJustMine(bool on)
{
    cdsFilterRow.Edit();
    cdsFilterRow.FieldByName(S("JustMine"))->SetValue(on ? 1 : 0);
    cdsFilterRow.Post();
    ApplyReportFilter();
}

// Combines the conditions that are switched on: "just mine" for person 7 with category 3 gives
// "IdOperator = 7 and IdCategory = 3". With none, filtering is turned off.
void TFBOReport::ApplyReportFilter()
{
    // Numbers only: the condition is built from the session's id and a category id.
    QStringList parts;
    if (cdsFilterRow.FieldByName(S("JustMine"))->AsInteger() == 1)
        parts << S("IdOperator = ") + QString::number(Session::instance().idPersoana);
    const TField *category = cdsFilterRow.FieldByName(S("IdCategory"));
    if (!category->IsNull() && category->AsInteger() != -1)
        parts << S("IdCategory = ") + QString::number(category->AsInteger());
    Master.SetFilter(parts.join(S(" and ")));
    Master.SetFiltered(!parts.isEmpty());
    // The filter can change which report is current or leave none, so the details are read again.
    readDetails();
}

// Adds the tree's current row to the report. Rows with Tip 1 are views, not fields, and are
// ignored, as is a field the report already has.
void TFBOReport::AddReportField()
{
    if (cdsAvailable.IsEmpty() || cdsAvailable.FieldByName(S("Tip"))->AsInteger() == 1)
        return;
    if (Master.IsEmpty())
        RaiseError(S("Adaugati intai un raport."));
    const QVariant idField = cdsAvailable.FieldByName(S("IdField"))->Value();
    const QVariant idLink = cdsAvailable.FieldByName(S("IdViewLink"))->Value();
    // Compares field and link together, because one view can appear under several links and its
    // field may then be used once for each.
    for (int row = 0; row < cdsReportFields.RecordCount(); ++row)
        if (rowValue(cdsReportFields, row, "IdField").toInt() == idField.toInt()
            && rowValue(cdsReportFields, row, "IdViewLink").toInt() == idLink.toInt())
            return;
    // Master must be out of its edit state before a detail row takes over its IdReport.
    Master.CheckBrowseMode();
    {
        // Restores the flag when the block is left, also by an exception; otherwise later calls of
        // readDetails would never refresh the tree.
        QScopedValueRollback<bool> adding(m_addingField, true);
        cdsReportFields.Append();
        for (const char *f : {"IdViewLink", "Name", "Caption", "IdField", "ParentHistory", "IdMasterLink"})
            copyField(cdsReportFields, f, cdsAvailable, f);
        // The names cross over between the two datasets: the column is FieldName in the tree but
        // DBName here, and the view is DBName in the tree but FDBName here.
        copyField(cdsReportFields, "DBName", cdsAvailable, "FieldName");
        copyField(cdsReportFields, "FDBName", cdsAvailable, "DBName");
        cdsReportFields.FieldByName(S("Aggregate"))->SetValue(QString());
        cdsReportFields.Post();
    }
    // Outside the block, with the copying finished. The first field added fixes the hierarchy, so
    // the tree now shrinks to that one.
    ReadAvailable();
}

// Adds the tree's current field as a condition. Unlike AddReportField it allows repeats, so one
// field can carry two conditions, such as a lower and an upper bound. The tree is not reread,
// because only report fields decide its hierarchy.
void TFBOReport::AddFilterField()
{
    if (cdsAvailable.IsEmpty() || cdsAvailable.FieldByName(S("Tip"))->AsInteger() == 1)
        return;
    if (Master.IsEmpty())
        RaiseError(S("Adaugati intai un raport."));
    Master.CheckBrowseMode();
    // A condition needs a filter to belong to, so a report without one gets a filter with a
    // default name. It must come before the append below, which takes its IdFilter.
    if (cdsFilters.IsEmpty()) {
        cdsFilters.Append();
        cdsFilters.FieldByName(S("Name"))->SetValue(S("Filtru"));
        cdsFilters.Post();
    }
    cdsFilterFields.Append();
    for (const char *f : {"IdViewLink", "Name", "Caption", "IdField", "ParentHistory", "FieldType"})
        copyField(cdsFilterFields, f, cdsAvailable, f);
    copyField(cdsFilterFields, "DBName", cdsAvailable, "FieldName");
    copyField(cdsFilterFields, "FDBName", cdsAvailable, "DBName");
    cdsFilterFields.Post();
}

// Collects links, fields and conditions from the datasets into one plain description for the
// builder. It reads by row number and leaves the cursors alone, so no scroll handler fires.
TViewReportConfig TFBOReport::config(bool useSavedFilter)
{
    // Rows still being edited are settled first, so that the loops below see their final values.
    for (TClientDataSet *ds : {static_cast<TClientDataSet *>(&cdsReportFields), static_cast<TClientDataSet *>(&cdsFilters),
                               static_cast<TClientDataSet *>(&cdsFilterFields)})
        ds->CheckBrowseMode();
    TViewReportConfig c;
    OpenDataSets({&cdsLinks}, true);
    for (int row = 0; row < cdsLinks.RecordCount(); ++row) {
        TViewLinkDef l;
        l.id = rowValue(cdsLinks, row, "IdViewLink").toInt();
        l.parentId = rowValue(cdsLinks, row, "IdViewLinkParent").toInt();
        l.alias = rowValue(cdsLinks, row, "Alias").toString();
        l.dbName = rowValue(cdsLinks, row, "DBName").toString();
        l.linkSql = rowValue(cdsLinks, row, "LinkSQL").toString();
        c.links.insert(l.id, l);
    }
    // The braced values are matched by position, here and for the filters below, so their order
    // must follow the members of the target type.
    for (int row = 0; row < cdsReportFields.RecordCount(); ++row)
        c.fields.append({rowValue(cdsReportFields, row, "ParentHistory").toString(), rowValue(cdsReportFields, row, "DBName").toString(),
                         rowValue(cdsReportFields, row, "Caption").toString(), rowValue(cdsReportFields, row, "Aggregate").toString()});
    QHash<int, QString> operands;
    for (int row = 0; row < cdsOperators.RecordCount(); ++row)
        operands.insert(rowValue(cdsOperators, row, "IdOperator").toInt(), rowValue(cdsOperators, row, "Operand").toString());
    for (int row = 0; row < cdsFilterFields.RecordCount(); ++row) {
        const QString caption = rowValue(cdsFilterFields, row, "Caption").toString();
        const QVariant op = rowValue(cdsFilterFields, row, "IdOperator");
        // A condition without an operator stays in the list thanks to the left join in its query,
        // but stops here. The check also applies when the saved filter text is to be used.
        if (op.isNull() || !operands.contains(op.toInt()))
            RaiseError(S("Alegeti operatorul pentru campul \"%1\".").arg(caption));
        c.filters.append({rowValue(cdsFilterFields, row, "ParentHistory").toString(), rowValue(cdsFilterFields, row, "DBName").toString(),
                          caption, operands.value(op.toInt()), rowValue(cdsFilterFields, row, "FieldValue").toString()});
    }
    c.useSavedFilter = useSavedFilter;
    // Without any filter the saved text stays empty, although useSavedFilter is still passed on as
    // asked.
    if (useSavedFilter && !cdsFilters.IsEmpty())
        c.savedFilter = cdsFilters.FieldByName(S("Value"))->AsString();
    return c;
}

// Writes the text of the conditions into the current filter's Value. It passes false to config()
// because the text must come from the conditions, not from an earlier saved text. The row is left
// unposted, so detailsChanged reports it as a change.
void TFBOReport::ComputeFilter()
{
    if (cdsFilters.IsEmpty())
        return;
    const QString text = TViewReportBuilder::FilterText(config(false));
    // Edit comes after config(), whose CheckBrowseMode on cdsFilters would end an edit begun
    // earlier.
    if (cdsFilters.State() == TDataSetState::Browse)
        cdsFilters.Edit();
    cdsFilters.FieldByName(S("Value"))->SetValue(text);
}

// Reads the catalog anew on each call and keeps the result in LastStatement, which stays available
// after the run.
TViewReportStatement TFBOReport::BuildStatement(bool useSavedFilter)
{
    TViewCatalogReader catalog(con());
    LastStatement = TViewReportBuilder(catalog.Catalog()).Build(config(useSavedFilter));
    return LastStatement;
}

// Returns false for an empty statement, without calling beforeRun or touching cdsResult. Otherwise
// beforeRun, if given, sees the finished statement before the query starts. Errors from config(),
// such as a missing operator, reach the caller as exceptions.
bool TFBOReport::RunViewReport(bool useSavedFilter, const std::function<void(const TViewReportStatement &)> &beforeRun)
{
    const TViewReportStatement st = BuildStatement(useSavedFilter);
    if (st.isEmpty())
        return false;
    if (beforeRun)
        beforeRun(st);
    RunViewReportStatement(con(), st, cdsResult);
    return true;
}
