#pragma once

#include "ClientDataSet.h"
#include "DataSetProvider.h"
#include "FormControl.h"
#include "ProviderUpdateSQL.h"
#include "QirClientDataSet.h"
#include "Query.h"

#include <QDate>
#include <QObject>
#include <functional>
#include <memory>

class Connection;

// The business object: owns the datasets of one kind of document or dictionary, the SQL that
// reads and writes them and their rules, and runs without any window.
//
// A descendant declares its datasets, providers and resolvers as members whose owner is the
// object (construction order is the component order in which changes are written):
//
//     class TFBODictionar : public TFBOMaster {
//         Q_OBJECT
//     public:
//         explicit TFBODictionar(Connection *con = nullptr) : TFBOMaster(con) {
//             qMaster.setSql("select * from _ElemDictionar order by Nume");
//             uMaster.SetSQL(ukInsert, {"insert into _ElemDictionar (IdElem, Nume) values (:IdElem, :Nume)"});
//             BOManager.M_OnPutMasterId = [this] { Master.FieldByName("IdElem")->SetValue(NewId(con(), "Dictionar")); };
//         }
//         void DataModuleCreate() override { TFBOMaster::DataModuleCreate(); Filter.SetNoRecords(false); Master.Open(); }
//     };
//
// Create it with TFBO::Create<T>() or CreateBO("TFBODictionar") (which also run DataModuleCreate).
// A form calls ApplyUpdates, CancelUpdates, RefreshData, FilterData, HasChanges and the master /
// master-detail operations; errors come back as exceptions (EQirException, DbError, EAbort).
//
// Tracked datasets (saved, cancelled, counted by HasChanges): client datasets owned directly by
// the object that have a provider, are open and whose Tag is not -1.
class TFBO : public QObject
{
    Q_OBJECT
    Connection *m_con;                // first: every query below is made on it

public:
    // con: the connection of every dataset of the object; the session's when null.
    explicit TFBO(Connection *con = nullptr);
    ~TFBO() override;

    template <class T, class... Args>
    static std::unique_ptr<T> Create(Args &&...args)
    {
        auto bo = std::make_unique<T>(std::forward<Args>(args)...);
        bo->DataModuleCreate();
        return bo;
    }

    Connection &con() const;
    virtual QString ClassName() const { return QString::fromLatin1(metaObject()->className()); }

    TBOManager BOManager;

    // Components of every business object.
    Query qLocatii;
    TDataSetProvider pLocatii;
    TClientDataSet Locatii;           // own work points, the lookup list of L.Locatie (Tag -1)
    Query qL;
    TDataSetProvider pL;
    TClientDataSet L;                 // the current location (Tag -1)
    Query qOpt;
    TDataSetProvider pOpt;
    TClientDataSet Opt;               // one row of option values, Optiune01..10 (Tag -1)
    TQirClientDataSet Atasamente;     // attachments of the document (Tag -1)

    // State
    int FIdLocatie = 0;
    bool FCancelling = false;
    bool FApplying = false;
    int FRang = 0;                    // the user's right for the window; > 0 may add, modify, delete
    bool FIsHeadOffice = false;
    bool FNoCancelConfirm = false;
    bool FRefreshing = false;
    bool FReloadingDictionary = false;
    bool FNoUpdateEvents = false;

    // Creation: opens Opt, clears the flags, InitializeDictionary, wires the providers, sets
    // date edit masks. Descendants extend it (calling the base first).
    virtual void DataModuleCreate();

    virtual void DoBeforeCancelUpdates();
    virtual void DoBeforeUpdates();
    virtual void DoBeforeUpdatesTran();
    virtual void DoAfterUpdates();
    virtual void DoAfterUpdatesTran();
    virtual void CheckLocatieChange();
    virtual void CancelUpdates();
    virtual void DoAfterCancelUpdates();
    virtual void RefreshData();
    virtual void FilterData();
    virtual bool HasChanges();
    virtual void PrintDocument() {}
    virtual void InitializeDictionary();
    virtual QString GetFilterText() { return {}; }

    // Writes every tracked change in one transaction; on failure rolls back, keeps the change
    // logs and raises the error again.
    void ApplyUpdates();
    int GetIdLocatie() const { return FIdLocatie; }
    QDate GetServerDate();
    void SetNumberFormats(int decimals);
    QString GetProviderSQL(TDataSetProvider &provider) const;

    // The queries, commands and stored procedures of the object and its client datasets with
    // their own SQL, in declaration order, for the developer help.
    struct Component
    {
        QString name;
        Query *query = nullptr;                  // a query, command or stored procedure
        TQirClientDataSet *dataSet = nullptr;    // or a client dataset with its own SQL
        bool command = false;                    // a query run without rows
    };
    QList<Component> Components() const;
    // Names a query and lists it among the components.
    void AddComponent(Query &query, const QString &name, bool command = false);

    // The tracked datasets in component order.
    QList<TClientDataSet *> TrackedDataSets() const;
    // The default handler of __BeforeUpdates: posts pending edits.
    void BOManager__BeforeUpdates();

protected:
    // Finds the resolver of the provider among the object's components.
    TProviderUpdateSQL *ResolverOf(const TDataSetProvider &provider) const;
    // Inside the caller's transaction: posts the datasets and writes the change logs of those
    // that have changes, in order; a record left unwritten raises. Answers the written ones, to
    // merge with MergeChangeLogs after the commit (never before: a failure until then keeps them).
    QList<TClientDataSet *> ApplyDeltas(const QList<TClientDataSet *> &datasets);
    static void MergeChangeLogs(const QList<TClientDataSet *> &applied);

private:
    QList<Component> m_components;
    void wireProviders();
    void PostPendingEdits();
};

// Business-object classes by name, for the forms' pairing.
using TBOFactory = std::function<std::unique_ptr<TFBO>(Connection *)>;
void RegisterBOClass(const QString &className, TBOFactory factory);
bool IsBOClassRegistered(const QString &className);
// Creates and initialises an object of the named class; "Nu exista Business Objectul <name>!"
// when none is registered.
std::unique_ptr<TFBO> CreateBO(const QString &className, Connection *con = nullptr);

// Registers T under its class name, at start-up: static TBORegistration<TFBODictionar> r("TFBODictionar");
template <class T>
struct TBORegistration
{
    explicit TBORegistration(const QString &className)
    {
        RegisterBOClass(className, [](Connection *con) {
            std::unique_ptr<TFBO> bo = std::make_unique<T>(con);
            bo->DataModuleCreate();
            return bo;
        });
    }
};
