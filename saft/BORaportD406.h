#pragma once

#include "BOMasterDetail.h"
#include "D406XmlSource.h"
#include "FilterClientDataset.h"
#include "QirClientDataSet.h"

#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <functional>
#include <memory>

class Connection;
class D406SaftSource;
class StoredProc;

// Where the D406 operations report their steps; the progress log window implements it, the
// command line may print. ShowProgressError adds a line in red.
class TD406ProgressView : public D406Progress
{
public:
    virtual void ShowProgressError(const QString &text, bool enableOk) = 0;
};

// Runs one long fill procedure on a connection of its own (the user-interface thread keeps the
// shared one), in autocommit so the procedure's log rows are seen while it runs. It deletes
// itself when it ends; a failure is reported by failed() before finished().
class TOpenThread : public QThread
{
    Q_OBJECT
public:
    TOpenThread(std::unique_ptr<Connection> con, const QString &procedure, const QVariantMap &params);
    ~TOpenThread() override;
    const QString &Procedure() const { return m_procedure; }

    // Threads still running when the application quits are waited for, not destroyed.
    static void WaitForAll();

signals:
    void failed(const QString &text);

protected:
    void run() override;

private:
    std::unique_ptr<Connection> m_con;
    QString m_procedure;
    QVariantMap m_params;
};

// The D406 declarations: the list of declarations (Master), the company block of the current one,
// the review and mapping datasets, the fills with their progress log, validation and the state.
class TFBORaportD406 : public TFBOMasterDetail, public D406Progress
{
    Q_OBJECT
public:
    explicit TFBORaportD406(Connection *con = nullptr);
    ~TFBORaportD406() override;

    // Poll interval of the fill log, and the wait before the last poll after a fill ended.
    static int LogPollInterval;

    // Dictionaries (outside save and cancel).
    TQirClientDataSet qD406State, AddressType, DicCountry, DicRegion, DicAccount, DicUM, DicLocalitati,
        DicPartnerType, qDicTaxType, qDicTaxCode;
    // Company block of the current declaration.
    TQirClientDataSet Companie, Header, Adrese, Contacte, Persoane, TaxRegistration, ConturiBanci;
    // Review.
    TQirClientDataSet GLAccounts, qGL, PartnersBalance, PartnersData, SaleInvoice, qTotalSales, PurchaseInvoice,
        qTotalPurchase, Payment, qPaymentHeader, TaxTable, UOMTable, Products;
    Query qGLEntries;
    TDataSetProvider pGLEntries;
    TClientDataSet GLEntries;
    TProviderUpdateSQL uGLEntries;
    TFilterClientDataset FilterGL;
    // Mappings.
    TQirClientDataSet MAPCountry, MAPRegion, MAPAccountChart, MAPUM;
    Query qGetLog;
    QTimer Timer1;

    // Run state.
    QUuid CurrentLogId;
    qint64 LastLogId = 0;
    bool DateChangeGuard = false;

    // Set by the window: the current declaration changed; show the account mapping tab.
    std::function<void()> OnMasterChanged;
    std::function<void()> OnShowAccountMapping;
    // The active data and mapping tab of the window (0 without one).
    std::function<int()> ActiveDataTab;
    std::function<int()> ActiveMappingTab;

    void DataModuleCreate() override;
    void InitializeDictionary() override;

    // Where the progress goes (not owned; none: nowhere).
    void SetProgressView(TD406ProgressView *view) { m_view = view; }
    void ShowProgress(int position, const QString &text, bool enableOk) override;
    void ShowProgressError(const QString &text, bool enableOk);
    void CloseProgress() override;

    // Opens the list and stands on a declaration, without a window; false when there is none.
    bool OpenDeclaration(int id406);
    bool OpenDeclarationForPeriod(const QDate &start);
    // The declaration as the SAF-T writer reads it (validation through ValidateData(false)).
    std::unique_ptr<D406XmlSource> XmlSource();

    void RefreshHeader();
    void RefreshMappings();
    void RefreshGLData();
    void RefreshInvoices();
    void RefreshPayments();
    void RefreshTaxTable();
    void RefreshAllData();
    void ValidateData(bool showSuccess);
    void MarkValidated();
    void SyncHeaderTabs();
    void SyncDataTab(int tab, bool forced);
    void SyncMappingTab(int tab);
    void CheckAccountMapping();
    void FillEmptyCities();

    // Column titles as the SQL spells them (the server answers names in lower case).
    void SpellFieldNames(TClientDataSet &ds) const;

    // A fill is running on a worker thread.
    bool RefreshRunning() const { return !m_thread.isNull(); }
    void Timer1Timer();
    // The period checks made before a header refresh; raise EQirException.
    void CheckPeriod() const;

signals:
    // A worker fill ended and its completion steps ran (for windows and tests).
    void refreshFinished();

private:
    enum class Done { GL, Invoices, Payments, All };
    void MasterAfterInsert();
    void MasterDataStartChange();
    void SetNextPeriodStart();
    void HeaderAfterInsert();
    void SetFieldValues(TClientDataSet &ds, const QStringList &names, const QVariantList &values, bool strict);
    void StartRefresh(const QString &question, const QString &procedure, Done done);
    void RefreshDone(Done done);
    void ProcedureParams(StoredProc &proc, bool withLog) const;
    QVariantMap WorkerParams() const;
    void CheckNoRefreshRunning() const;
    void ReopenFromMaster(TClientDataSet &ds, bool forced);
    void ApplyPersonFilter();
    int NewIdFor(const QString &counter);
    QVariant MasterValue(const QString &field) const;

    TD406ProgressView *m_view = nullptr;
    QPointer<TOpenThread> m_thread;
};
