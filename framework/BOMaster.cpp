/*
 * Gives a one-table business object its wiring: rows flow from qMaster through pMaster into Master
 * and back through uMaster. Inserting and posting a row fire the descendant's handlers for key and
 * check, and rereading or filtering is refused while HasChanges is true, because both load the
 * rows anew.
 */
#include "BOMaster.h"

#include "QirException.h"

QString PendingChangesMessage()
{
    return QStringLiteral("Nu puteti recitii datele deoarece aveti modificari facute.\n\r"
                          " Inainte de a reciti salvati sau anulati modificarile!");
}

// The query uses this->con(), since the parameter con may be null while the base has already
// chosen a connection.
TFBOMaster::TFBOMaster(Connection *con)
    : TFBO(con),
      qMaster(this->con()),
      pMaster(this, QStringLiteral("pMaster")),
      Master(this, QStringLiteral("Master")),
      uMaster(this, QStringLiteral("uMaster")),
      Filter(this, QStringLiteral("Filter"))
{
    AddComponent(qMaster, QStringLiteral("qMaster"));
    pMaster.SetDataSet(&qMaster);
    pMaster.OnDataRequest = [this](TDataSetProvider &p, const QVariant &) { return QVariant(GetProviderSQL(p)); };
    uMaster.SetProvider(&pMaster);   // DataModuleCreate wires pMaster to write through it
    Master.SetProvider(&pMaster);
    Master.AfterInsert = [this](TClientDataSet &) { DoPutMasterId(); };
    Master.BeforePost = [this](TClientDataSet &) { DoCheckMaster(); };
    Filter.SetClientDataSet(&Master);
    Filter.Active = false;
    Filter.WarnIfNotFiltered = true;
    BOManager.OnRefreshData = [this] { BOManagerRefreshData(); };
    BOManager.OnFilterData = [this] { BOManagerFilterData(); };
}

void TFBOMaster::DoCheckMaster() { if (BOManager.M_OnCheckMaster) BOManager.M_OnCheckMaster(); }
void TFBOMaster::DoPutMasterId() { if (BOManager.M_OnPutMasterId) BOManager.M_OnPutMasterId(); }

void TFBOMaster::AddMaster()
{
    if (BOManager.MD_OnAddMaster)
        BOManager.MD_OnAddMaster();
    if (!Master.Active()) {
        // A closed list is opened without records, so adding a row does not first load the table.
        Filter.SetNoRecords(true);
        Filter.Active = false;
        Master.Open();
    }
    Master.Append();
}

void TFBOMaster::DeleteMaster() { Master.Delete(); }

QString TFBOMaster::GetFilterText()
{
    if (Filter.NoRecords())
        return QStringLiteral("Fara inregistrari");
    return Filter.GetFilterDescription();
}

void TFBOMaster::BOManagerFilterData()
{
    if (HasChanges())
        RaiseError(PendingChangesMessage());
    Filter.Execute(true);
}

void TFBOMaster::BOManagerRefreshData()
{
    if (HasChanges())
        RaiseError(PendingChangesMessage());
    // Switching the filter off first makes the reread bring back the full list.
    Filter.Active = false;
    Master.Close();
    Master.Open();
}
