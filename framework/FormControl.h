#pragma once

#include <QString>
#include <functional>

// The event carrier of a business object. Every handler is optional and takes no arguments:
// it reaches the data through the business object that owns the manager. A handler refuses by
// raising (EQirException with a message, or Abort() silently).
//   __ prefix: any business object; M_: a master row; MD_: the master-detail object.
class TBOManager
{
public:
    using TEvent = std::function<void()>;
    using TBooleanFunction = std::function<bool()>;

    bool IsHeadOffice = false;

    TEvent OnInitializeDictionary;
    TEvent BeforeCancelUpdates;
    TEvent AfterCancelUpdates;
    TEvent BeforeUpdates;          // outside the transaction: post, validate, recompute
    TEvent BeforeUpdatesTran;      // inside, before the changes are written
    TEvent AfterUpdates;           // after commit and merge
    TEvent AfterUpdatesTran;       // inside, after the changes are written
    TEvent OnRefreshData;
    TEvent OnFilterData;
    TEvent M_OnCheckMaster;
    TEvent M_OnPutMasterId;
    TEvent MD_OnCheckDetail;
    TEvent MD_OnEmptyDetail;
    TEvent MD_OnPutDetailId;
    TEvent MD_OnGoToDetail;
    TEvent MD_OnGoToMaster;
    TEvent MD_OnSyncMasterDetail;
    TEvent MD_OnAddMaster;
    TEvent MD_OnAddDetail;
    TEvent MD_OnDeleteDetail;
    TEvent MD_OnModifyDetail;
    TEvent MD_OnCalculValori;
    TBooleanFunction MD_OnCanDeleteDetail;
    TBooleanFunction MD_OnCanInsertDetail;
    TBooleanFunction MD_OnCanModifyDetail;
    TBooleanFunction MD_OnCanViewDetail;
};

// The pairing of a business form with its business object, as the form's design declares it.
struct TBOControl
{
    QString BOClass;                   // registered business-object class, e.g. "TFBORaportD406"
    bool MD_DetailEditable = false;    // lines edited in place
    bool MD_MasterAfterSave = false;   // back to the list after a save
    bool MD_MasterAfterCancel = true;  // back to the list after a cancel
    bool IsHeadOffice = false;
};
