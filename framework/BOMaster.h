#pragma once

#include "BO.h"
#include "FilterClientDataset.h"

// A business object that edits one table shown as one list. The descendant supplies the SQL of
// qMaster, the statements of uMaster, the filter fields and its event handlers.
class TFBOMaster : public TFBO
{
    Q_OBJECT
public:
    explicit TFBOMaster(Connection *con = nullptr);

    Query qMaster;
    TDataSetProvider pMaster;
    TClientDataSet Master;
    TProviderUpdateSQL uMaster;
    TFilterClientDataset Filter;

    virtual void DoCheckMaster();     // fires M_OnCheckMaster (before a master row is posted)
    virtual void DoPutMasterId();     // fires M_OnPutMasterId (after a master row is inserted)
    virtual void AddMaster();
    virtual void DeleteMaster();
    QString GetFilterText() override;

    // The form's Filtreaza and Reciteste; both refuse while changes are pending.
    void BOManagerFilterData();
    void BOManagerRefreshData();
};

// The refusal of a reread or filter while changes are pending.
QString PendingChangesMessage();
