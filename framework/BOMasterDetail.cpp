/*
 * Handles documents made of a master row and its detail lines, switching between a list of masters
 * and one open document. GoToDetail loads the lines of the current master row and turns the update
 * events on; GoToMaster first settles pending changes, then turns them off. While FInDetail is set
 * the master row cannot be left, except when adding or cancelling. Lines are tied to the master by
 * parameter names equal to master field names, and they are recalculated before a save in the
 * detail.
 */
#include "BOMasterDetail.h"

#include "Abort.h"
#include "BOMaster.h"
#include "MessageDialog.h"
#include "ProgramFiles.h"
#include "QirException.h"
#include "Session.h"

#include <QFileInfo>

namespace {
TFBOMasterDetail::TPrintHandler &printHandler()
{
    static TFBOMasterDetail::TPrintHandler h;
    return h;
}

struct FlagGuard
{
    explicit FlagGuard(bool &flag) : m_flag(flag) { m_flag = true; }
    ~FlagGuard() { m_flag = false; }
    bool &m_flag;
};

} // namespace

TFBOMasterDetail::TFBOMasterDetail(Connection *con)
    : TFBO(con),
      qMaster(this->con()),
      qDetail(this->con()),
      pMaster(this, QStringLiteral("pMaster")),
      pDetail(this, QStringLiteral("pDetail")),
      Master(this, QStringLiteral("Master")),
      Detail(this, QStringLiteral("Detail")),
      uMaster(this, QStringLiteral("uMaster")),
      uDetail(this, QStringLiteral("uDetail")),
      Filter(this, QStringLiteral("Filter"))
{
    AddComponent(qMaster, QStringLiteral("qMaster"));
    AddComponent(qDetail, QStringLiteral("qDetail"));
    pMaster.SetDataSet(&qMaster);
    pDetail.SetDataSet(&qDetail);
    pMaster.OnDataRequest = [this](TDataSetProvider &p, const QVariant &) { return QVariant(GetProviderSQL(p)); };
    // DataModuleCreate wires both providers to write through these
    uMaster.SetProvider(&pMaster);
    uDetail.SetProvider(&pDetail);
    Master.SetProvider(&pMaster);
    Detail.SetProvider(&pDetail);

    Master.BeforeInsert = [this](TClientDataSet &) { ListViewHook(); };
    Master.AfterInsert = [this](TClientDataSet &) { DoPutMasterId(); };
    Master.BeforePost = [this](TClientDataSet &) { DoCheckMaster(); };
    // The open document stays the current one.
    Master.BeforeScroll = [this](TClientDataSet &) {
        // Appending a master and cancelling an insert move the cursor themselves, so they must
        // pass.
        if (FInDetail && !FAddingMaster && !FCancelling)
            Abort();
    };
    Detail.AfterInsert = [this](TClientDataSet &) {
        if (BOManager.MD_OnPutDetailId)
            BOManager.MD_OnPutDetailId();
    };
    Detail.BeforePost = [this](TClientDataSet &) { DoCheckDetail(); };

    Filter.SetClientDataSet(&Master);
    Filter.Active = false;
    Filter.WarnIfNotFiltered = false;

    BOManager.OnRefreshData = [this] { BOManagerRefreshData(); };
    BOManager.OnFilterData = [this] { BOManagerFilterData(); };
    BOManager.MD_OnGoToDetail = [this] { BOManager_MD_OnGoToDetail(); };
    BOManager.MD_OnGoToMaster = [this] { BOManager_MD_OnGoToMaster(); };
    BOManager.MD_OnSyncMasterDetail = [this] { BOManager_MD_OnSyncMasterDetail(); };
    BOManager.MD_OnAddMaster = [this] { BOManager_MD_OnAddMaster(); };
    BOManager.MD_OnDeleteDetail = [this] { BOManager_MD_OnDeleteDetail(); };
    // BOManager__BeforeUpdates is not virtual and the base constructor bound its own version, so
    // the handler is assigned again to add the recalculation.
    BOManager.BeforeUpdates = [this] { BOManager__BeforeUpdates(); };
}

void TFBOMasterDetail::DoEmptyDetail() { if (BOManager.MD_OnEmptyDetail) BOManager.MD_OnEmptyDetail(); }
void TFBOMasterDetail::DoCheckMaster() { if (BOManager.M_OnCheckMaster) BOManager.M_OnCheckMaster(); }
void TFBOMasterDetail::DoCheckDetail() { if (BOManager.MD_OnCheckDetail) BOManager.MD_OnCheckDetail(); }
void TFBOMasterDetail::DoPutMasterId() { if (BOManager.M_OnPutMasterId) BOManager.M_OnPutMasterId(); }
void TFBOMasterDetail::SyncMasterDetail() { if (BOManager.MD_OnSyncMasterDetail) BOManager.MD_OnSyncMasterDetail(); }
void TFBOMasterDetail::AddMaster() { if (BOManager.MD_OnAddMaster) BOManager.MD_OnAddMaster(); }
void TFBOMasterDetail::AddDetail() { if (BOManager.MD_OnAddDetail) BOManager.MD_OnAddDetail(); }
void TFBOMasterDetail::DeleteDetail() { if (BOManager.MD_OnDeleteDetail) BOManager.MD_OnDeleteDetail(); }
void TFBOMasterDetail::ModifyDetail() { if (BOManager.MD_OnModifyDetail) BOManager.MD_OnModifyDetail(); }
void TFBOMasterDetail::CalculValori() { if (BOManager.MD_OnCalculValori) BOManager.MD_OnCalculValori(); }

void TFBOMasterDetail::GoToDetail()
{
    // The handler may abort, for instance on an empty master list; the flags are set after it so
    // that a failed switch leaves them as they were.
    if (BOManager.MD_OnGoToDetail)
        BOManager.MD_OnGoToDetail();
    FInDetail = true;
    FNoUpdateEvents = false;
}

void TFBOMasterDetail::GoToMaster()
{
    // The handler runs while FNoUpdateEvents is still false, as GoToDetail left it, so a save made
    // from it posts and recalculates through the events. If the user cancels or the save fails,
    // the exception leaves FInDetail set and the document open.
    if (BOManager.MD_OnGoToMaster)
        BOManager.MD_OnGoToMaster();
    FInDetail = false;
    FNoUpdateEvents = true;
}

// Once a save merges the change log the row no longer counts as inserted, so by default the lines
// of a stored document cannot be changed.
bool TFBOMasterDetail::masterRowIsNew() const { return Master.UpdateStatus() == TUpdateStatus::Inserted; }

bool TFBOMasterDetail::CanDeleteDetail()
{
    // A handler replaces the whole default rule, including the FRang check.
    if (BOManager.MD_OnCanDeleteDetail)
        return BOManager.MD_OnCanDeleteDetail();
    return Detail.Active() && !Detail.IsEmpty() && Master.Active() && masterRowIsNew() && FRang >= 1;
}

bool TFBOMasterDetail::CanInsertDetail()
{
    if (BOManager.MD_OnCanInsertDetail)
        return BOManager.MD_OnCanInsertDetail();
    return Master.Active() && masterRowIsNew() && FRang >= 1;
}

bool TFBOMasterDetail::CanModifyDetail()
{
    if (BOManager.MD_OnCanModifyDetail)
        return BOManager.MD_OnCanModifyDetail();
    return Detail.Active() && !Detail.IsEmpty() && Master.Active() && masterRowIsNew() && FRang >= 1;
}

bool TFBOMasterDetail::CanViewDetail()
{
    if (BOManager.MD_OnCanViewDetail)
        return BOManager.MD_OnCanViewDetail();
    return Master.Active() && !Master.IsEmpty();
}

bool TFBOMasterDetail::IsDocumentEditable()
{
    auto isOne = [this](const char *name) {
        // A missing or null field counts as not set, so a table without these columns is editable.
        const TField *f = Master.FindField(QString::fromLatin1(name));
        return f && !f->IsNull() && f->AsInteger() == 1;
    };
    if (isOne("IsConfirmat"))
        return false;
    return !isOne("IsAnulat");
}

void TFBOMasterDetail::CheckLocatieChange()
{
    TFBO::CheckLocatieChange();
    if (FInDetail)
        RaiseError(QStringLiteral("Nu puteti modifica locatia daca sunteti in detaliul unui document!"));
}

void TFBOMasterDetail::PrintDocument()
{
    const QString folder = ProgramFiles::Shipped(QStringLiteral("Rapoarte"), Session::instance().exeDir) + u'/';
    QString layout = folder + ClassName() + QStringLiteral(".rpt");
    // A layout named after the class wins over one named after the object, which is the fallback
    // when the first file does not exist.
    if (!QFileInfo::exists(layout))
        layout = folder + objectName() + QStringLiteral(".rpt");
    const QStringList values{Master.FieldByName(QStringLiteral("IdSpatiu"))->AsString(),
                             Master.FieldByName(QStringLiteral("IdDocument"))->AsString()};
    if (!printHandler())
        RaiseError(QStringLiteral("Tiparirea documentelor nu este disponibila."));
    printHandler()(layout, {QStringLiteral("@IdSpatiu"), QStringLiteral("@IdDocument")}, values);
}

TFBOMasterDetail::TPrintHandler TFBOMasterDetail::SetPrintHandler(TPrintHandler handler)
{
    // The old handler is returned so that a caller can put it back later; one handler serves all
    // documents.
    TPrintHandler old = printHandler();
    printHandler() = std::move(handler);
    return old;
}

QString TFBOMasterDetail::GetFilterText()
{
    if (Filter.NoRecords())
        return QStringLiteral("Fara inregistrari");
    return Filter.GetFilterDescription();
}

void TFBOMasterDetail::DeleteMaster() { Master.Delete(); }

void TFBOMasterDetail::RecalculateDetails()
{
    if (!Detail.Active())
        return;
    BeforeRecalculate();
    const int recNo = Detail.RecNo();
    Detail.DisableControls();
    try {
        FlagGuard recalculating(FRecalculating);
        Detail.First();
        while (!Detail.Eof()) {
            RecalculateLine();
            Detail.Next();
        }
        // The walk moves the cursor, so the old position is restored within the current row count:
        // 0 becomes 1, and 5 with 3 rows left becomes 3.
        if (Detail.RecordCount() > 0)
            Detail.SetRecNo(std::min(std::max(recNo, 1), Detail.RecordCount()));
    } catch (...) {
        // Both ways out must enable the controls again, as each DisableControls needs its match.
        Detail.EnableControls();
        throw;
    }
    Detail.EnableControls();
}

void TFBOMasterDetail::BOManagerRefreshData()
{
    if (HasChanges())
        RaiseError(PendingChangesMessage());
    Filter.Active = false;
    Master.Close();
    Master.Open();
}

void TFBOMasterDetail::BOManagerFilterData()
{
    if (HasChanges())
        RaiseError(PendingChangesMessage());
    Filter.Execute(true);
}

void TFBOMasterDetail::BOManager_MD_OnGoToDetail()
{
    if (!Master.Active() || Master.IsEmpty())
        Abort();
    SyncMasterDetail();
}

void TFBOMasterDetail::BOManager_MD_OnGoToMaster()
{
    if (!HasChanges())
        return;
    const int answer = MessageDialog(QStringLiteral("Doriti sa salvati modificarile?"), MsgDlgType::Confirmation,
                                     MsgDlgBtn::Yes | MsgDlgBtn::No | MsgDlgBtn::Cancel);
    if (answer == MrResult::Yes) {
        ApplyUpdates();
    } else if (answer == MrResult::No) {
        // The user has just answered No to saving, so CancelUpdates must not ask again.
        FlagGuard noConfirm(FNoCancelConfirm);
        CancelUpdates();
    } else {
        // Cancel, or any other way of closing the dialog, stops the switch through the exception.
        Abort();
    }
}

void TFBOMasterDetail::BOManager_MD_OnSyncMasterDetail()
{
    // The parameters take effect when the query is opened, so Detail is closed first and reopened
    // with the new key.
    Detail.Close();
    TParams &params = Detail.Params();
    for (int i = 0; i < params.Count(); ++i) {
        const TField *f = Master.FindField(params[i].Name);
        if (!f)
            continue;   // a parameter without a master field keeps its value
        params.SetValue(params[i].Name, f->IsNull() ? QVariant() : f->Value());
    }
    Detail.Open();
}

void TFBOMasterDetail::BOManager_MD_OnAddMaster()
{
    if (!Master.Active()) {
        Filter.SetNoRecords(true);
        Filter.Active = false;
        Master.Open();
    }
    // The lines of the previous document are closed before the master row changes beneath them.
    Detail.Close();
    {
        FlagGuard adding(FAddingMaster);
        // AfterInsert fills in the key during this call, so SyncMasterDetail below already opens
        // the lines of the new document. FAddingMaster lets the cursor move even if another
        // document is open.
        Master.Append();
    }
    SyncMasterDetail();
    GoToDetail();
}

void TFBOMasterDetail::BOManager_MD_OnDeleteDetail()
{
    if (Detail.Active() && !Detail.IsEmpty())
        Detail.Delete();
}

void TFBOMasterDetail::BOManager__BeforeUpdates()
{
    // Posting comes first so that the recalculation works on the values just typed. Rows it leaves
    // in edit mode are posted by ApplyDeltas afterwards.
    TFBO::BOManager__BeforeUpdates();
    RecalculateDetails();
}
