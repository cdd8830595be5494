#pragma once

#include "BO.h"
#include "FilterClientDataset.h"

// A business object for documents with lines: the list of documents (Master) and the lines of
// the current one (Detail), whose parameters are named like master fields. The list view and the
// document view are told apart by FInDetail; a save from the document view fires the update
// events, a save from the list after visiting a document does not (FNoUpdateEvents).
class TFBOMasterDetail : public TFBO
{
    Q_OBJECT
public:
    explicit TFBOMasterDetail(Connection *con = nullptr);

    Query qMaster;
    Query qDetail;
    TDataSetProvider pMaster;
    TDataSetProvider pDetail;
    TClientDataSet Master;
    TClientDataSet Detail;
    TProviderUpdateSQL uMaster;
    TProviderUpdateSQL uDetail;
    TFilterClientDataset Filter;

    bool FInDetail = false;
    bool FAddingMaster = false;
    bool FRecalculating = false;

    virtual void DoEmptyDetail();
    virtual void DoCheckMaster();
    virtual void DoCheckDetail();
    virtual void DoPutMasterId();
    virtual void RecalculateDetails();
    virtual void RecalculateLine() {}
    virtual void BeforeRecalculate() {}
    virtual void GoToDetail();
    virtual void GoToMaster();
    virtual void SyncMasterDetail();
    virtual void AddMaster();
    virtual void BeforeDetailView() {}
    virtual void AddDetail();
    virtual void DeleteDetail();
    virtual void ModifyDetail();
    virtual bool CanDeleteDetail();
    virtual bool CanInsertDetail();
    virtual bool CanModifyDetail();
    virtual bool CanViewDetail();
    virtual void CalculValori();
    virtual void PrepareDetailView() {}
    virtual void ListViewHook() {}
    virtual bool IsDocumentEditable();
    virtual void NotaContabila() {}
    virtual void ModelContare() {}
    virtual void DeleteMaster();
    void CheckLocatieChange() override;
    void PrintDocument() override;
    QString GetFilterText() override;

    // The default handlers the manager comes wired with.
    void BOManagerRefreshData();
    void BOManagerFilterData();
    void BOManager_MD_OnGoToDetail();
    void BOManager_MD_OnGoToMaster();
    void BOManager_MD_OnSyncMasterDetail();
    void BOManager_MD_OnAddMaster();
    void BOManager_MD_OnDeleteDetail();
    void BOManager__BeforeUpdates();

    // Previews the document's layout; the report printing installs itself here
    // (layout file, parameters "@IdSpatiu" and "@IdDocument").
    using TPrintHandler = std::function<void(const QString &layoutFile, const QStringList &names,
                                             const QStringList &values)>;
    static TPrintHandler SetPrintHandler(TPrintHandler handler);

private:
    bool masterRowIsNew() const;
};
