/*
 * Runs the life cycle of a business object: setup, change tracking, saving, cancelling and
 * creation by class name. Construction links queries, providers and client datasets;
 * DataModuleCreate, called once the whole object exists, fills in the write handlers. A save posts
 * open edits, writes the changed datasets through their providers and resolvers inside one
 * transaction, and merges the change logs after the commit. BOManager callbacks let descendants
 * step in around these stages, and flags such as FApplying and FCancelling tell them which one is
 * running.
 */
#include "BO.h"

#include "Abort.h"
#include "Connection.h"
#include "DataMessages.h"
#include "MessageDialog.h"
#include "QirException.h"
#include "Session.h"
#include "Transaction.h"

#include <QHash>

namespace {

const int BOCommandTimeoutSeconds = 30000;

// The data layer tells the user through the program's one dialog.
void installDataMessages()
{
    // The static local runs its lambda once per process, with the first business object; later
    // constructions find the handler in place.
    static const bool installed = [] {
        SetDataMessageHandler([](const QString &message) {
            MessageDialog(message, MsgDlgType::Custom, MsgDlgBtn::OK);
        });
        return true;
    }();
    Q_UNUSED(installed);
}

// Sets a flag for the lifetime of the guard, also when leaving by an exception.
struct FlagGuard
{
    // Guards on the same flag must not nest: the destructor writes false, not the earlier value,
    // so the inner one would clear the flag while the outer still runs.
    explicit FlagGuard(bool &flag) : m_flag(flag) { m_flag = true; }
    ~FlagGuard() { m_flag = false; }
    bool &m_flag;
};

// A function-local static is built on first use, so TBORegistration objects in other source files
// can register during static initialisation, whatever order those files start in.
QHash<QString, TBOFactory> &registry()
{
    static QHash<QString, TBOFactory> r;
    return r;
}

} // namespace

TFBO::TFBO(Connection *con)
    : QObject(nullptr),
      m_con(con ? con : &Session::instance().con()),
      qLocatii(*m_con, QStringLiteral("select * from \n_PunctLucruPropriu \nwhere dbo.fnAppParamGet('LOCATIE-InsideDoc','VAL') = '1'\norder by Nume")),
      pLocatii(this, QStringLiteral("pLocatii")),
      Locatii(this, QStringLiteral("Locatii")),
      qL(*m_con, QStringLiteral("select cast(null as int) as IdLocatie")),
      pL(this, QStringLiteral("pL")),
      L(this, QStringLiteral("L")),
      qOpt(*m_con, QStringLiteral("select cast(null as int) as Optiune01, cast(null as int) as Optiune02, "
                                  "cast(null as int) as Optiune03, cast(null as int) as Optiune04, "
                                  "cast(null as int) as Optiune05, cast(null as Varchar(20)) as Optiune06, "
                                  "cast(null as Varchar(20)) as Optiune07, cast(null as Varchar(20)) as Optiune08, "
                                  "cast(null as Varchar(20)) as Optiune09, cast(null as Varchar(20)) as Optiune10")),
      pOpt(this, QStringLiteral("pOpt")),
      Opt(this, QStringLiteral("Opt")),
      Atasamente(this, QStringLiteral("Atasamente"), m_con)
{
    installDataMessages();

    AddComponent(qLocatii, QStringLiteral("qLocatii"));
    AddComponent(qL, QStringLiteral("qL"));
    AddComponent(qOpt, QStringLiteral("qOpt"));
    pLocatii.SetDataSet(&qLocatii);
    Locatii.SetProvider(&pLocatii);
    Locatii.Tag = -1;

    pL.SetDataSet(&qL);
    L.SetProvider(&pL);
    L.Tag = -1;
    // FIdLocatie follows the field through OnChange, so GetIdLocatie answers without reading the
    // dataset and stays 0 until a location is set.
    L.AddField(QStringLiteral("IdLocatie"), FieldType::Integer)->OnChange = [this](TField &f) {
        FIdLocatie = f.AsInteger();
    };
    L.AddLookupField(QStringLiteral("Locatie"), FieldType::Text, 100, QStringLiteral("IdLocatie"), &Locatii,
                     QStringLiteral("IdSpatiu"), QStringLiteral("Nume"));

    pOpt.SetDataSet(&qOpt);
    Opt.SetProvider(&pOpt);
    Opt.Tag = -1;
    // The names are padded to two digits to match the columns of qOpt: 1 gives Optiune01, an
    // integer, and 6 gives Optiune06, text of 20.
    for (int i = 1; i <= 10; ++i)
        Opt.AddField(QStringLiteral("Optiune%1").arg(i, 2, 10, QLatin1Char('0')),
                     i <= 5 ? FieldType::Integer : FieldType::Text, i <= 5 ? 0 : 20);

    // Attachments stay outside the document's ApplyUpdates and HasChanges; they are written by
    // their own ApplyUpdates call.
    Atasamente.Tag = -1;
    Atasamente.SetSQL(QStringList{QStringLiteral("select * from _Atasamente"), QStringLiteral("where "),
                                  QStringLiteral("IdTipDocument = :IdTipDocument "),
                                  QStringLiteral("and IdSpatiu = :IdSpatiu"), QStringLiteral("and IdDocument = :IdDocument"),
                                  QStringLiteral("order by Link")});
    // The key the server gives comes back, so a later delete of the row finds it.
    Atasamente.Update().InsertSQL = {QStringLiteral("insert into _Atasamente"),
                                     QStringLiteral("  (Link, IdTipDocument, IdSpatiu, IdDocument)"),
                                     QStringLiteral("values"),
                                     QStringLiteral("  (:Link, :IdTipDocument, :IdSpatiu, :IdDocument)"),
                                     QStringLiteral("returning IdAtasament")};
    Atasamente.Update().ModifySQL = {QStringLiteral("update _Atasamente"), QStringLiteral("set"),
                                     QStringLiteral("  Link = :Link,"), QStringLiteral("  IdTipDocument = :IdTipDocument,"),
                                     QStringLiteral("  IdSpatiu = :IdSpatiu,"), QStringLiteral("  IdDocument = :IdDocument"),
                                     QStringLiteral("where"), QStringLiteral("  IdAtasament = :OLD_IdAtasament")};
    Atasamente.Update().DeleteSQL = {QStringLiteral("delete from _Atasamente"), QStringLiteral("where"),
                                     QStringLiteral("  IdAtasament = :OLD_IdAtasament")};
    TField *id = Atasamente.AddField(QStringLiteral("IdAtasament"), FieldType::Integer);
    id->SetReadOnly(true);
    id->SetVisible(false);
    Atasamente.AddField(QStringLiteral("Link"), FieldType::Text, 1000)->SetDisplayWidth(100);
    for (const char *n : {"IdTipDocument", "IdSpatiu", "IdDocument"})
        Atasamente.AddField(QString::fromLatin1(n), FieldType::Integer)->SetVisible(false);
    // A removed attachment is gone at once, whether or not the document is saved; the pending
    // attachment changes are written together, all or none (ApplyUpdates has its own transaction).
    Atasamente.AfterDelete = [](TClientDataSet &ds) { ds.ApplyUpdates(-1); };

    BOManager.BeforeUpdates = [this] { BOManager__BeforeUpdates(); };
}

TFBO::~TFBO() = default;

Connection &TFBO::con() const { return *m_con; }

// Must run after construction, as Create and TBORegistration do: only then do a descendant's own
// providers exist and its overrides take effect. InitializeDictionary comes before wireProviders,
// so handlers it assigns to a provider are kept.
void TFBO::DataModuleCreate()
{
    Opt.Open();
    FCancelling = FApplying = FIsHeadOffice = FNoCancelConfirm = FRefreshing = false;
    FReloadingDictionary = FNoUpdateEvents = false;
    InitializeDictionary();
    wireProviders();
    m_con->setCommandTimeout(BOCommandTimeoutSeconds);
}

void TFBO::wireProviders()
{
    for (TDataSetProvider *p : findChildren<TDataSetProvider *>(Qt::FindDirectChildrenOnly)) {
        // Only empty handlers are filled, so a descendant can give a provider its own. The default
        // rethrows, which ends ApplyUpdates before its commit.
        if (!p->OnUpdateError)
            p->OnUpdateError = [](TDataSetProvider &, TUpdateRecord &, TUpdateKind, std::exception_ptr e) {
                std::rethrow_exception(e);
            };
        if (!p->BeforeUpdateRecord)
            p->BeforeUpdateRecord = [this](TDataSetProvider &prov, TUpdateRecord &rec, TUpdateKind kind, bool &applied) {
                // The resolver is looked up for each record at write time, so a provider without
                // one fails only when it has a change to write.
                TProviderUpdateSQL *u = ResolverOf(prov);
                if (!u)
                    RaiseError(QStringLiteral("Eroare nu exista provider!"));
                u->SetDeltaDataSet(&rec);
                u->Apply(kind);
                u->SetDeltaDataSet(nullptr);
                applied = true;
            };
    }
}

TProviderUpdateSQL *TFBO::ResolverOf(const TDataSetProvider &provider) const
{
    for (TProviderUpdateSQL *u : findChildren<TProviderUpdateSQL *>(Qt::FindDirectChildrenOnly))
        if (u->Provider() == &provider)
            return u;
    return nullptr;
}

// The list is built afresh at each call, since opening or closing a dataset changes it. Qt keeps
// children in construction order, and that is the order of writing: a master declared before its
// detail is written first.
QList<TClientDataSet *> TFBO::TrackedDataSets() const
{
    QList<TClientDataSet *> out;
    for (TClientDataSet *ds : findChildren<TClientDataSet *>(Qt::FindDirectChildrenOnly))
        if (ds->Provider() && ds->Active() && ds->Tag != -1)
            out << ds;
    return out;
}

void TFBO::DoBeforeCancelUpdates() { if (BOManager.BeforeCancelUpdates) BOManager.BeforeCancelUpdates(); }
void TFBO::DoBeforeUpdates() { if (BOManager.BeforeUpdates) BOManager.BeforeUpdates(); }
void TFBO::DoBeforeUpdatesTran() { if (BOManager.BeforeUpdatesTran) BOManager.BeforeUpdatesTran(); }
void TFBO::DoAfterUpdates() { if (BOManager.AfterUpdates) BOManager.AfterUpdates(); }
void TFBO::DoAfterUpdatesTran() { if (BOManager.AfterUpdatesTran) BOManager.AfterUpdatesTran(); }
void TFBO::DoAfterCancelUpdates() { if (BOManager.AfterCancelUpdates) BOManager.AfterCancelUpdates(); }
void TFBO::InitializeDictionary() { if (BOManager.OnInitializeDictionary) BOManager.OnInitializeDictionary(); }

void TFBO::CheckLocatieChange()
{
    if (HasChanges())
        RaiseError(QStringLiteral("Nu puteti modifica locatia deoarece aveti modificari pe document"));
}

// An edit not yet posted counts too: with ChangeCount 0 but a State other than Browse the answer
// is true, so refusals based on it also protect half-typed input.
bool TFBO::HasChanges()
{
    for (TClientDataSet *ds : TrackedDataSets())
        if (ds->ChangeCount() > 0 || ds->State() != TDataSetState::Browse)
            return true;
    return false;
}

void TFBO::PostPendingEdits()
{
    for (TClientDataSet *ds : TrackedDataSets())
        ds->CheckBrowseMode();
}

void TFBO::BOManager__BeforeUpdates() { PostPendingEdits(); }

// BeforeUpdates and AfterUpdates run outside the transaction, the Tran pair inside it. An
// exception from a Tran handler therefore undoes the writes, while one from AfterUpdates comes too
// late to do so. With FNoUpdateEvents set no handler runs, and ApplyDeltas alone posts open edits.
void TFBO::ApplyUpdates()
{
    if (!HasChanges())
        return;
    if (!FNoUpdateEvents)
        DoBeforeUpdates();
    QList<TClientDataSet *> applied;
    {
        Transaction tran(*m_con);
        FlagGuard applying(FApplying);
        if (!FNoUpdateEvents)
            DoBeforeUpdatesTran();
        // The datasets are collected again here, because the handlers above may have opened,
        // closed or changed some.
        applied = ApplyDeltas(TrackedDataSets());
        if (!FNoUpdateEvents)
            DoAfterUpdatesTran();
        tran.commit();
    }
    // Only now is the work on the server for good: a failure up to here keeps every change log.
    MergeChangeLogs(applied);
    if (!FNoUpdateEvents)
        DoAfterUpdates();
}

QList<TClientDataSet *> TFBO::ApplyDeltas(const QList<TClientDataSet *> &datasets)
{
    QList<TClientDataSet *> applied;
    // All datasets are posted before the first is written, so a BeforePost check that refuses a
    // row stops the save before this method sends anything.
    for (TClientDataSet *ds : datasets) {
        ds->CheckBrowseMode();
        if (ds->ChangeCount() > 0)
            applied << ds;
    }
    for (TClientDataSet *ds : applied)
        // An update-error handler that let a record go leaves it (and those after it) unwritten:
        // the save as a whole has failed.
        if (ds->ApplyDelta(0) > 0)
            RaiseError(QStringLiteral("O inregistrare din \"%1\" nu a putut fi salvata; nimic nu a fost salvat. "
                                      "Corectati datele si salvati din nou.")
                           .arg(ds->Name()));
    return applied;
}

void TFBO::MergeChangeLogs(const QList<TClientDataSet *> &applied)
{
    for (auto it = applied.crbegin(); it != applied.crend(); ++it)
        (*it)->MergeChangeLog();
}

// Answering No raises through Abort, so the caller's following steps do not run either.
// FCancelling is set from the question until the end, also during both handlers; the guard clears
// it on the abort.
void TFBO::CancelUpdates()
{
    FlagGuard cancelling(FCancelling);
    if (!FNoCancelConfirm
        && MessageDialog(QStringLiteral("Doriti sa anulati modificarile?"), MsgDlgType::Confirmation,
                         MsgDlgBtn::Yes | MsgDlgBtn::No) != MrResult::Yes)
        Abort();
    DoBeforeCancelUpdates();
    for (TClientDataSet *ds : TrackedDataSets())
        ds->CancelUpdates();
    DoAfterCancelUpdates();
}

void TFBO::RefreshData()
{
    FlagGuard refreshing(FRefreshing);
    if (BOManager.OnRefreshData)
        BOManager.OnRefreshData();
}

void TFBO::FilterData()
{
    FlagGuard refreshing(FRefreshing);
    if (BOManager.OnFilterData)
        BOManager.OnFilterData();
}

// Asks the database for the date so that it does not depend on the clock of the user's machine;
// the time of day is dropped.
QDate TFBO::GetServerDate()
{
    Query q(*m_con, QStringLiteral("select localtimestamp as  sysdate "));
    q.open();
    return q.value(0).toDateTime().date();
}

void TFBO::SetNumberFormats(int decimals)
{
    const QString two = QStringLiteral("###,###,###,##0.00");
    const QString four = QStringLiteral("###,###,###,##0.0000");
    // Every value other than 2 means four decimals: 3 gives the four-decimal formats as well.
    const QString display = decimals == 2 ? two : four;
    const QString other = decimals == 2 ? four : two;
    const QString edit = decimals == 2 ? QStringLiteral("###########0.00") : QStringLiteral("###########0.0000");
    for (TClientDataSet *ds : findChildren<TClientDataSet *>()) {
        for (int i = 0; i < ds->FieldCount(); ++i) {
            TField *f = ds->Fields(i);
            if (f->DataType() != FieldType::Decimal && f->DataType() != FieldType::Float)
                continue;
            const QString &name = f->FieldName();
            auto is = [&](const char *n) { return name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0; };
            if (is("Curs") || is("CursValutarAlocare") || is("CursTransport")) {
                f->SetDisplayFormat(four);
                f->SetEditFormat(QStringLiteral("###########0.0000"));
                continue;
            }
            // Decimal fields of these names are left as they are; a Float field of the same name
            // goes on to the rule below.
            if (f->DataType() == FieldType::Decimal && (is("Cant") || is("CantDoc")))
                continue;
            // Only an empty format or the one of the other setting is replaced, so switching works
            // both ways and a special format survives. With decimals 2, a field showing 0.0000
            // becomes 0.00, while one set to 0.000 stays.
            if (!f->DisplayFormat().isEmpty() && f->DisplayFormat() != other)
                continue;
            f->SetDisplayFormat(display);
            f->SetEditFormat(edit);
        }
        ds->RefreshControls();
    }
}

QString TFBO::GetProviderSQL(TDataSetProvider &provider) const
{
    return provider.DataSet() ? provider.DataSet()->sql() : QString();
}

// A second registration under the same name replaces the first.
void RegisterBOClass(const QString &className, TBOFactory factory) { registry().insert(className, std::move(factory)); }

bool IsBOClassRegistered(const QString &className) { return registry().contains(className); }

std::unique_ptr<TFBO> CreateBO(const QString &className, Connection *con)
{
    auto it = registry().constFind(className);
    if (it == registry().cend())
        RaiseError(QStringLiteral("Nu exista Business Objectul %1!").arg(className));
    // The factory itself must run DataModuleCreate, as the one from TBORegistration does; nothing
    // is added here.
    return (*it)(con);
}

void TFBO::AddComponent(Query &query, const QString &name, bool command)
{
    query.setName(name);
    m_components << Component{name, &query, nullptr, command};
}

QList<TFBO::Component> TFBO::Components() const
{
    // Registered queries come first, then the client datasets with their own SQL, found among the
    // children, which therefore need no AddComponent call.
    QList<Component> list = m_components;
    for (QObject *child : children())
        if (auto *ds = qobject_cast<TQirClientDataSet *>(child))
            list << Component{ds->objectName(), nullptr, ds, false};
    return list;
}
