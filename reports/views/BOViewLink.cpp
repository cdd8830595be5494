/*
 * Keeps the join hierarchies of the report views as rows of rep_viewlink, edited through Master.
 * Each row holds its parent's id, its root's id and a path of ids, so a whole branch can be found
 * by comparing text. Opening or scrolling Master runs ReadFields, which reloads the parent row and
 * the two field lists for the current link. The field methods copy a column name from those lists
 * to the end of the join condition, and the add methods build a row from the view current in
 * cdsViews.
 */
#include "BOViewLink.h"

#include "Abort.h"
#include "DataSetHelpers.h"
#include "MessageDialog.h"
#include "QirException.h"
#include "Session.h"
#include "Util.h"

#include <algorithm>

namespace {
QString S(const char *text) { return QString::fromLatin1(text); }
} // namespace

TFBOViewLink::TFBOViewLink(Connection *con)
    : TFBOMaster(con),
      cdsViews(this, S("cdsViews"), &this->con()),
      cdsParentLink(this, S("cdsParentLink"), &this->con()),
      cdsParentFields(this, S("cdsParentFields"), &this->con()),
      cdsChildFields(this, S("cdsChildFields"), &this->con())
{
    // A root's parent is null in the table but 0 in the dataset: coalesce makes the 0, and the
    // nullif in the insert and update turns it back. Name and DBName belong to rep_view, so the
    // write statements leave them out.
    qMaster.setSql(S("select  K.IdViewLink, V.IdView, V.Name, V.DBName, coalesce(K.IdViewLinkParent, 0) as IdViewLinkParent,\n"
                     "       K.IsChildMandatory, K.LinkSQL, K.ParentHistory, K.Alias, K.IdMasterLink\n"
                     "from rep_view V\n"
                     "inner join Rep_ViewLink K on V.IdView = K.IdView\n"
                     "order by V.Name"));
    uMaster.SetSQL(ukInsert, {S("insert into rep_viewlink"),
                              S("  (IdViewLink, IdView, IdViewLinkParent, IsChildMandatory, LinkSQL, ParentHistory, Alias, IdMasterLink)"),
                              S("values"),
                              S("  (:IdViewLink, :IdView, nullif(:IdViewLinkParent, 0), :IsChildMandatory, :LinkSQL, "),
                              S("   :ParentHistory, :Alias, :IdMasterLink)")});
    uMaster.SetSQL(ukModify, {S("update rep_viewlink"), S("set"), S("  IdViewLink = :IdViewLink,"), S("  IdView = :IdView,"),
                              S("  IdViewLinkParent =  nullif(:IdViewLinkParent, 0),"), S("  IsChildMandatory = :IsChildMandatory,"),
                              S("  LinkSQL = :LinkSQL,"), S("  ParentHistory = :ParentHistory,"), S("  Alias = :Alias,"),
                              S("  IdMasterLink = :IdMasterLink"), S("where"), S("  IdViewLink = :OLD_IdViewLink")});
    uMaster.SetSQL(ukDelete, {S("delete from rep_viewlink"), S("where"), S("  IdViewLink = :OLD_IdViewLink")});
    Master.AddField(S("IdViewLink"), FieldType::Integer)->SetVisible(false);
    Master.AddField(S("IdView"), FieldType::Integer)->SetVisible(false);
    Master.AddField(S("Name"), FieldType::Text, 128);
    Master.AddField(S("DBName"), FieldType::Text, 128);
    Master.AddField(S("IdViewLinkParent"), FieldType::Integer)->SetVisible(false);
    Master.AddField(S("IsChildMandatory"), FieldType::Integer)->SetVisible(false);
    Master.AddField(S("LinkSQL"), FieldType::Text, 1000)->SetDisplayLabel(S("SQL link"));
    Master.AddField(S("ParentHistory"), FieldType::Text, 128)->SetVisible(false);
    Master.AddField(S("Alias"), FieldType::Text, 128);
    Master.AddField(S("IdMasterLink"), FieldType::Integer)->SetVisible(false);
    Filter.FilterFields.append({S("View"), S("V.Name"), FieldType::Text});
    Filter.WarnIfNotFiltered = false;

    cdsViews.SetSQL(S("select * from Rep_View\norder by Name"));
    cdsParentLink.SetSQL({S("select  K.IdViewLink, V.IdView, V.Name, V.DBName, coalesce(K.IdViewLinkParent, 0) as IdViewLinkParent,"),
                          S("       K.IsChildMandatory, K.LinkSQL, K.ParentHistory, K.Alias"),
                          S("from rep_view V"),
                          S("inner join Rep_ViewLink K on V.IdView = K.IdView"),
                          S("where IdViewLink = :IdViewLinkParent")});
    for (TQirClientDataSet *ds : {&cdsParentFields, &cdsChildFields})
        ds->SetSQL({S("select * from Rep_ViewField"), S("where IdView = :IdView"), S("order by Caption")});
    for (TQirClientDataSet *ds : {&cdsViews, &cdsParentLink, &cdsParentFields, &cdsChildFields}) {
        ds->Tag = -1;
        ds->ReadOnly = true;
    }

    // appendLink reads IdViewLink straight after Append, so the id must be given here and not at
    // save time.
    BOManager.M_OnPutMasterId = [this] {
        Master.FieldByName(S("IdViewLink"))->SetValue(NewId(this->con(), S("ViewLink")));
        Master.FieldByName(S("IsChildMandatory"))->SetValue(0);
    };
    BOManager.OnInitializeDictionary = [this] { OpenDataSets({&cdsViews}, true); };
    Master.AfterOpen = [this](TClientDataSet &) { ReadFields(); };
    Master.AfterScroll = [this](TClientDataSet &) { ReadFields(); };
}

// The check stands before the base class's setup, so for a refused person Master is not opened.
void TFBOViewLink::DataModuleCreate()
{
    // The links' conditions and the views' objects shape every user's reports.
    if (Session::instance().idPersoana != 1)
        RaiseError(S("Doar administratorul poate configura legaturile rapoartelor!"));
    TFBOMaster::DataModuleCreate();
    Filter.SetNoRecords(false);
    Master.Open();
}

void TFBOViewLink::DoAfterCancelUpdates()
{
    TFBOMaster::DoAfterCancelUpdates();
    ReadFields();
}

// With no current row the parameters are null; a comparison with null matches nothing, so the
// three datasets open empty instead of keeping the last link's rows.
void TFBOViewLink::ReadFields()
{
    const bool none = Master.IsEmpty();
    cdsParentLink.Close();
    cdsParentLink.SetParamValue(S("IdViewLinkParent"), none ? QVariant() : Master.FieldByName(S("IdViewLinkParent"))->Value());
    cdsParentLink.Open();
    // A parent added in this window is not on the server yet: its row here names its view.
    QVariant parentView = cdsParentLink.IsEmpty() ? QVariant() : cdsParentLink.FieldByName(S("IdView"))->Value();
    const int parentId = none ? 0 : Master.FieldByName(S("IdViewLinkParent"))->AsInteger();
    // Rows are read by index because Locate would move the cursor, fire AfterScroll and start
    // ReadFields again. A root has parent 0 and skips the search.
    for (int row = 0; parentId != 0 && row < Master.RecordCount(); ++row)
        if (Master.RecordValue(row, Master.FieldIndex(S("IdViewLink"))).toInt() == parentId)
            parentView = Master.RecordValue(row, Master.FieldIndex(S("IdView")));
    cdsParentFields.Close();
    cdsParentFields.SetParamValue(S("IdView"), parentView);
    cdsParentFields.Open();
    cdsChildFields.Close();
    cdsChildFields.SetParamValue(S("IdView"), none ? QVariant() : Master.FieldByName(S("IdView"))->Value());
    cdsChildFields.Open();
}

void TFBOViewLink::appendLink(int parentId, const QString &parentHistory, const QVariant &masterLink)
{
    if (cdsViews.IsEmpty())
        RaiseError(S("Alegeti view-ul din lista."));
    const QVariant idView = cdsViews.FieldByName(S("IdView"))->Value();
    const QVariant name = cdsViews.FieldByName(S("Name"))->Value();
    Master.Append();
    const int id = Master.FieldByName(S("IdViewLink"))->AsInteger();
    Master.FieldByName(S("IdView"))->SetValue(idView);
    Master.FieldByName(S("Name"))->SetValue(name);
    Master.FieldByName(S("DBName"))->SetValue(cdsViews.FieldByName(S("DBName"))->Value());
    Master.FieldByName(S("IdViewLinkParent"))->SetValue(parentId);
    // The path is the parent's path plus the new id: a root with id 5 gets ";5" and its child 9
    // gets ";5;9". DeleteLink finds branches by this form.
    Master.FieldByName(S("ParentHistory"))->SetValue(parentHistory + S(";") + QString::number(id));
    // A root is its own master link; a child takes over its parent's, so the links of one
    // hierarchy share one IdMasterLink.
    Master.FieldByName(S("IdMasterLink"))->SetValue(masterLink.isNull() ? QVariant(id) : masterLink);
    // The alias starts as the view's name. The report builder refuses two links with the same
    // alias in one report, so a view linked twice there needs different aliases.
    Master.FieldByName(S("Alias"))->SetValue(name);
    Master.Post();
    // A read started by Append would have come before IdView and IdViewLinkParent were set, so the
    // lists are read again for the finished row.
    ReadFields();
}

void TFBOViewLink::AddRootLink() { appendLink(0, {}, {}); }

void TFBOViewLink::AddChildLink()
{
    if (Master.IsEmpty())
        RaiseError(S("Alegeti legatura parinte din ierarhie."));
    // Ends a pending edit of the parent row before its id, path and root id are read and Append
    // leaves it.
    Master.CheckBrowseMode();
    appendLink(Master.FieldByName(S("IdViewLink"))->AsInteger(), Master.FieldByName(S("ParentHistory"))->AsString(),
               Master.FieldByName(S("IdMasterLink"))->Value());
}

// Adds only the marker and the column, no comparison sign: with "[p].Id = " already typed, picking
// ParentId from the child fields gives "[p].Id = [c].ParentId".
void TFBOViewLink::appendToCondition(const char *marker, TClientDataSet &fields)
{
    if (Master.IsEmpty() || fields.IsEmpty())
        return;
    if (Master.State() == TDataSetState::Browse)
        Master.Edit();
    TField *sql = Master.FieldByName(S("LinkSQL"));
    sql->SetValue(sql->AsString() + S(marker) + fields.FieldByName(S("DBName"))->AsString());
}

void TFBOViewLink::AddParentField() { appendToCondition("[p].", cdsParentFields); }
void TFBOViewLink::AddChildField() { appendToCondition("[c].", cdsChildFields); }

void TFBOViewLink::DeleteLink()
{
    if (MessageDialog(S("Se vor sterge toate inregistrarile legate de ierarhia stearsa!\r\nDoriti sa continuati?"),
                      MsgDlgType::Warning, MsgDlgBtn::Yes | MsgDlgBtn::No) != MrResult::Yes)
        Abort();
    if (Master.IsEmpty())
        return;
    // The descendants go too (the server deletes them with their parent), deepest first, so the
    // list never shows a link whose parent is gone.
    const QString prefix = Master.FieldByName(S("ParentHistory"))->AsString() + S(";");
    QList<QPair<int, int>> doomed;   // depth, id
    const int historyIndex = Master.FieldIndex(S("ParentHistory"));
    const int idIndex = Master.FieldIndex(S("IdViewLink"));
    for (int row = 0; row < Master.RecordCount(); ++row) {
        const QString history = Master.RecordValue(row, historyIndex).toString();
        // The prefix ends in a semicolon: for ";5" it is ";5;", which matches ";5;9" but neither
        // ";50" nor the link's own ";5". The number of semicolons gives the depth, 2 for ";5;9".
        if (history.startsWith(prefix))
            doomed.append({int(history.count(QLatin1Char(';'))), Master.RecordValue(row, idIndex).toInt()});
    }
    std::sort(doomed.begin(), doomed.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    // The id is kept because the deletions below move the cursor away from the chosen link.
    const int own = Master.FieldByName(S("IdViewLink"))->AsInteger();
    // Each link is found again by id, since row numbers shift with every deletion; one that is
    // already gone is passed over.
    for (const auto &d : doomed)
        if (Master.Locate(S("IdViewLink"), {d.second}))
            Master.Delete();
    if (Master.Locate(S("IdViewLink"), {own}))
        Master.Delete();
}
