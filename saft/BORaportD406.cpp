/*
 * Builds the data side of a D406 declaration: the datasets over the saft schema, their write
 * statements, and the operations that fill, check and show them. Master holds the declarations,
 * and its Id406 and dates become parameters of the other datasets and of the server procedures.
 * Header, mapping and tax table fills run at once on the object's own connection; ledger, invoice,
 * payment and full fills run in a TOpenThread on a duplicate connection while a timer reads their
 * log. A tab's datasets are opened when that tab is synchronised, and the company's details follow
 * the Companie row.
 */
#include "BORaportD406.h"

#include "Abort.h"
#include "Connection.h"
#include "D406SaftSource.h"
#include "DataSetHelpers.h"
#include "DbError.h"
#include "MessageDialog.h"
#include "QirException.h"
#include "Session.h"
#include "StoredProc.h"
#include "Transaction.h"
#include "Util.h"

#include <QCoreApplication>
#include <QMutex>
#include <QRegularExpression>
#include <QScopedValueRollback>
#include <QSet>

namespace {

// The text FillEmptyCities writes into a partner's missing city; its 11 characters fit the 35 of
// the City field.
const QString kNecompletat = QStringLiteral("Necompletat");

// The dates of a declaration are built as midnight UTC, so two values for the same day compare
// equal and no change to or from daylight saving time can move one to a neighbouring day.
QDateTime Midnight(const QDate &d) { return QDateTime(d, QTime(0, 0), Qt::UTC); }

// Holds a flag at true for the length of a scope and clears it on every way out, an exception
// included. It clears to false instead of restoring the earlier value, so two guards must not be
// nested on one flag; MasterDataStartChange returns before creating one when the flag is already
// set.
struct GuardFlag
{
    explicit GuardFlag(bool &f) : flag(f) { flag = true; }
    ~GuardFlag() { flag = false; }
    bool &flag;
};

// Redrawing suspended for a walk over a dataset, restored also on failure.
struct ControlsOff
{
    explicit ControlsOff(TClientDataSet &d) : ds(d) { ds.DisableControls(); }
    ~ControlsOff() { ds.EnableControls(); }
    TClientDataSet &ds;
};

// Guards runningThreads(). A static inside a function is created on first use, and C++ guarantees
// that two threads arriving together still get the same single mutex.
QMutex &threadsLock()
{
    static QMutex m;
    return m;
}
// The TOpenThread objects that exist, each from its constructor to its destructor, whether still
// running or finished. The set does not own them. Read or change it only while holding
// threadsLock().
QSet<TOpenThread *> &runningThreads()
{
    static QSet<TOpenThread *> s;
    return s;
}

// The partner identifier of a ledger line's customer or supplier: the type-5 form with the
// partner key as fallback, else the number as stored.
QString PartnerIdSql(const char *alias)
{
    // arg replaces all four occurrences of the marker, so alias "c" gives c.IdPartnerType,
    // c.RegistrationNumber and c.IdPartener. When a left join found no partner, the type is null,
    // the else branch is taken and the identifier is null as well.
    return QStringLiteral("case when %1.IdPartnerType = 5 then saft.fnD406_PartnerId(5, %1.RegistrationNumber, null, "
                          "%1.IdPartener, true) else %1.RegistrationNumber end")
        .arg(QLatin1String(alias));
}

// One statement text serves both sales and purchases, so their column lists stay alike. They
// differ in the table, in its key column, in the name given to the partner's number (CustomerID or
// SupplierID) and in SourceId_1, which only purchases have.
QString InvoiceSql(bool purchases)
{
    const QString table = purchases ? QStringLiteral("saft.d406_PurchaseInvoiceDetail")
                                    : QStringLiteral("saft.d406_SaleInvoiceDetail");
    const QString key = purchases ? QStringLiteral("Id406PurchaseInvoiceDetail") : QStringLiteral("Id406SaleInvoiceDetail");
    // TransactionID joins the two document keys: IdSpatiu 3 and IdDocument 120 give "3;120".
    // "order by 2" means this second column of the select list, so a column inserted before it
    // would change the sorting. The order is that of text, not of numbers. All markers are filled
    // in one arg call, so text put in for one of them is not searched for the next.
    return QStringLiteral(
               "select i.Id406, cast(i.IdSpatiu as varchar(20)) || ';' || cast(i.IdDocument as varchar(20)) as TransactionID, "
               "i.Id406 as Id406_1, i.%2, i.IdSpatiu, i.IdDocument, i.IdPartener, i.IdElemDocument, i.IdProdus, "
               "i.IdAccountingNote, i.IdAccountingnoteDetail, i.InvoiceNo, i.AccountID, i.Period, i.PeriodYear, i.InvoiceDate, "
               "i.InvoiceType, i.SelfBillingIndicator, i.SourceID, i.GLPostingDate, i.ReceiptNumbers, i.LineNumber, "
               "i.DetailAccountID, i.GoodsServicesID, i.ProductCode, i.ProductDescription, i.Quantity, i.InvoiceUOM, "
               "i.UOMtoUOMBaseConversionFactor, i.UnitPrice, i.TaxPointDate, i.Description, i.InvoiceLineAmount_Amount, "
               "i.InvoiceLineAmount_CurrencyCode, i.InvoiceLineAmount_CurrencyAmount, i.InvoiceLineAmount_ExchangeRate, "
               "i.DebitCreditIndicator, i.TaxInfo_TaxType, i.TaxInfo_TaxCode, i.TaxInfo_TaxPercentage, i.TaxInfo_TaxBase, "
               "i.TaxInfo_TaxAmount_Amount, i.TaxInfo_TaxAmount_CurrencyCode, i.TaxInfo_TaxAmount_CurrencyAmount, "
               "i.TaxInfo_TaxAmount_ExchangeRate, i.TaxInfo_TaxExemptionReason, i.TaxInfo_TaxDeclarationPeriod, "
               "p.RegNumberXML as %3, a.City, a.CountryCode as Country, p.Name as Partener, %4i.Source, i.Error "
               "from %1 i "
               "left join saft.d406_Parteneri p on p.IdPartener = i.IdPartener and p.Id406 = i.Id406 "
               "left join saft.d406_Adrese a on a.IdPartener = p.IdPartener "
               "where i.Id406 = :Id406 order by 2, i.IdElemDocument")
        .arg(table, key, purchases ? QStringLiteral("SupplierID") : QStringLiteral("CustomerID"),
             purchases ? QStringLiteral("i.SourceID as SourceId_1, ") : QString());
}

QString TotalsSql(const QString &table)
{
    // The case yields 1 or 0 and multiplies the line's amount, so the lines D 100, D 50 and C 150
    // give a debit of 150 and a credit of 150. Entries are counted by distinct accounting note, so
    // several lines of one note count once. Without any lines the count is 0 but both sums are
    // null.
    return QStringLiteral("select count(distinct IdAccountingNote) as NumberOfEntries, "
                          "sum(case when DebitCreditIndicator = 'D' then 1 else 0 end * InvoiceLineAmount_Amount) as TotalDebit, "
                          "sum(case when DebitCreditIndicator = 'C' then 1 else 0 end * InvoiceLineAmount_Amount) as TotalCredit "
                          "from %1 where Id406 = :Id406")
        .arg(table);
}

// Does what ReadOnlyView does and also sets Tag to -1. The dataset is only prepared here; opening
// it is left to the handlers and the tab synchronisation.
void Dictionary(TQirClientDataSet &ds, Connection &con, const QString &sql)
{
    ds.SetConnection(&con);
    ds.SetSQL(sql);
    ds.Tag = -1;
    ds.ReadOnly = true;
}

void ReadOnlyView(TQirClientDataSet &ds, Connection &con, const QString &sql)
{
    ds.SetConnection(&con);
    ds.SetSQL(sql);
    ds.ReadOnly = true;
}

// Each kind of change gets its own statement list. An empty list means there is no statement for
// that kind, as the mapping datasets have it for inserts.
void Editable(TQirClientDataSet &ds, Connection &con, const QString &sql, const QStringList &insert,
              const QStringList &modify, const QStringList &del)
{
    ds.SetConnection(&con);
    ds.SetSQL(sql);
    ds.Update().SetSQL(ukInsert, insert);
    ds.Update().SetSQL(ukModify, modify);
    ds.Update().SetSQL(ukDelete, del);
}

// insert into <table> (a, b) values (:a, :b) / update <table> set a = :a where key = :OLD_key
QStringList InsertSql(const QString &table, const QStringList &cols)
{
    // Columns and parameters are built from the same list, so the nth parameter belongs to the nth
    // column and bears its name, the name of the dataset field that supplies the value. An empty
    // list would give an invalid statement.
    QStringList params;
    for (const QString &c : cols)
        params << QLatin1Char(':') + c;
    return {QStringLiteral("insert into %1 (%2) values (%3)").arg(table, cols.join(QStringLiteral(", ")),
                                                                  params.join(QStringLiteral(", ")))};
}
QStringList UpdateSql(const QString &table, const QStringList &cols, const QStringList &keys)
{
    // A key column may also stand among the changed ones: ":Id406" is then the new value and
    // ":OLD_Id406" the value by which the stored row is found. The keys id406 and Symbol give
    // "id406 = :OLD_id406 and Symbol = :OLD_Symbol". With no keys the where would be left empty,
    // and the server would refuse the statement instead of changing every row.
    QStringList sets, where;
    for (const QString &c : cols)
        sets << QStringLiteral("%1 = :%1").arg(c);
    for (const QString &k : keys)
        where << QStringLiteral("%1 = :OLD_%1").arg(k);
    return {QStringLiteral("update %1 set %2 where %3").arg(table, sets.join(QStringLiteral(", ")),
                                                            where.join(QStringLiteral(" and ")))};
}
QStringList DeleteSql(const QString &table, const QStringList &keys)
{
    // As in UpdateSql, the row is found by the key values it had when it was read, so a key edited
    // before the deletion does not matter.
    QStringList where;
    for (const QString &k : keys)
        where << QStringLiteral("%1 = :OLD_%1").arg(k);
    return {QStringLiteral("delete from %1 where %2").arg(table, where.join(QStringLiteral(" and ")))};
}

// The columns written for Header, on insert and on update alike. Error is left out on purpose of
// the list's use: what the server validation stored there must not be overwritten by an edit made
// in the window.
const QStringList kHeaderCols{
    QStringLiteral("Id406"), QStringLiteral("IdHeader"), QStringLiteral("AuditFileVersion"),
    QStringLiteral("AuditFileCountry"), QStringLiteral("AuditFileRegion"), QStringLiteral("AuditFileDateCreated"),
    QStringLiteral("SoftwareCompanyName"), QStringLiteral("SoftwareID"), QStringLiteral("SoftwareVersion"),
    QStringLiteral("DefaultCurrencyCode"), QStringLiteral("TaxReportingJurisdiction"), QStringLiteral("CompanyEntity"),
    QStringLiteral("SelectionStartDate"), QStringLiteral("SelectionEndDate"), QStringLiteral("PeriodStart"),
    QStringLiteral("PeriodStartYear"), QStringLiteral("PeriodEnd"), QStringLiteral("PeriodEndYear"),
    QStringLiteral("DocumentType"), QStringLiteral("OtherCriteria"), QStringLiteral("HeaderComment"),
    QStringLiteral("SegmentIndex"), QStringLiteral("TotalSegmentsInSequence"), QStringLiteral("TaxAccountingBasis"),
    QStringLiteral("TaxEntity")};

} // namespace

// ---------------------------------------------------------------------------------------------
TOpenThread::TOpenThread(std::unique_ptr<Connection> con, const QString &procedure, const QVariantMap &params)
    : m_con(std::move(con)), m_procedure(procedure), m_params(params)
{
    {
        // Registered in the constructor and not in run, so WaitForAll also finds a thread that was
        // started but has not reached run yet. The inner block releases the lock before anything
        // else is done.
        QMutexLocker lock(&threadsLock());
        runningThreads().insert(this);
    }
    // The thread object belongs to the thread that created it, so the deletion is carried out by
    // that thread's event loop once run has returned. No caller has to delete it.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

TOpenThread::~TOpenThread()
{
    // Destroying a QThread that is still running ends the program, so the destructor first blocks
    // until run has returned. It waits before taking the lock, so other threads can be registered
    // or removed in the meantime.
    wait();
    QMutexLocker lock(&threadsLock());
    runningThreads().remove(this);
}

// Blocks the caller until the threads registered at the moment of the call have finished.
// DataModuleCreate connects it to the end of the application, so a fill on the server is not cut
// off halfway.
void TOpenThread::WaitForAll()
{
    // The set is copied under the lock and waited on without it. A fill can take long, and the
    // constructor and destructor of every TOpenThread need the same lock.
    QList<TOpenThread *> threads;
    {
        QMutexLocker lock(&threadsLock());
        threads = runningThreads().values();
    }
    for (TOpenThread *t : threads)
        t->wait();
}

void TOpenThread::run()
{
    // run works in the worker thread and uses only the thread's own connection, procedure name and
    // parameters. An exception leaving it would end the program, so each one is turned into the
    // failed signal, whose receiver shows the text.
    try {
        m_con->open();
        StoredProc proc(*m_con, m_procedure);
        for (auto it = m_params.cbegin(); it != m_params.cend(); ++it)
            proc.setParam(it.key(), it.value());
        proc.execProc();
    } catch (const std::exception &e) {
        emit failed(QString::fromUtf8(e.what()));
    } catch (...) {
        emit failed(QStringLiteral("Eroare necunoscuta la %1").arg(m_procedure));
    }
    // Placed after the catch blocks, so the connection is closed after success and failure alike,
    // in the same thread that opened it. The finished signal comes later, when run has returned,
    // and it also comes after a failure.
    m_con->close();
}

// ---------------------------------------------------------------------------------------------
int TFBORaportD406::LogPollInterval = 3000;

// Prepares the statements, fields, lookups and event handlers of all datasets; the body opens none
// of them. Master is opened later by DataModuleCreate, the dictionaries by InitializeDictionary
// and the others as their tabs are synchronised.
TFBORaportD406::TFBORaportD406(Connection *c)
    : TFBOMasterDetail(c),
      qD406State(this, QStringLiteral("qD406State")),
      AddressType(this, QStringLiteral("AddressType")),
      DicCountry(this, QStringLiteral("DicCountry")),
      DicRegion(this, QStringLiteral("DicRegion")),
      DicAccount(this, QStringLiteral("DicAccount")),
      DicUM(this, QStringLiteral("DicUM")),
      DicLocalitati(this, QStringLiteral("DicLocalitati")),
      DicPartnerType(this, QStringLiteral("DicPartnerType")),
      qDicTaxType(this, QStringLiteral("qDicTaxType")),
      qDicTaxCode(this, QStringLiteral("qDicTaxCode")),
      Companie(this, QStringLiteral("Companie")),
      Header(this, QStringLiteral("Header")),
      Adrese(this, QStringLiteral("Adrese")),
      Contacte(this, QStringLiteral("Contacte")),
      Persoane(this, QStringLiteral("Persoane")),
      TaxRegistration(this, QStringLiteral("TaxRegistration")),
      ConturiBanci(this, QStringLiteral("ConturiBanci")),
      GLAccounts(this, QStringLiteral("GLAccounts")),
      qGL(this, QStringLiteral("qGL")),
      PartnersBalance(this, QStringLiteral("PartnersBalance")),
      PartnersData(this, QStringLiteral("PartnersData")),
      SaleInvoice(this, QStringLiteral("SaleInvoice")),
      qTotalSales(this, QStringLiteral("qTotalSales")),
      PurchaseInvoice(this, QStringLiteral("PurchaseInvoice")),
      qTotalPurchase(this, QStringLiteral("qTotalPurchase")),
      Payment(this, QStringLiteral("Payment")),
      qPaymentHeader(this, QStringLiteral("qPaymentHeader")),
      TaxTable(this, QStringLiteral("TaxTable")),
      UOMTable(this, QStringLiteral("UOMTable")),
      Products(this, QStringLiteral("Products")),
      qGLEntries(con()),
      pGLEntries(this, QStringLiteral("pGLEntries")),
      GLEntries(this, QStringLiteral("GLEntries")),
      uGLEntries(this, QStringLiteral("uGLEntries")),
      FilterGL(this, QStringLiteral("FilterGL")),
      MAPCountry(this, QStringLiteral("MAPCountry")),
      MAPRegion(this, QStringLiteral("MAPRegion")),
      MAPAccountChart(this, QStringLiteral("MAPAccountChart")),
      MAPUM(this, QStringLiteral("MAPUM")),
      qGetLog(con(), QStringLiteral("select * from saft.d406_Log where LogId = :LogId and id > :LastId order by id"))
{
    Connection &c0 = con();

    // --- Declarations
    qMaster.setSql(QStringLiteral("select * from saft.d406 d order by DataStart desc"));
    // The insert and the update are both built from this list, so a column added here is written
    // by both. A lookup such as StateLk must stay out of it, as the table has no such column.
    const QStringList masterCols{QStringLiteral("Id406"), QStringLiteral("IdLocatie"), QStringLiteral("IdOperator"),
                                 QStringLiteral("DataStart"), QStringLiteral("DataEnd"), QStringLiteral("DataGenerare"),
                                 QStringLiteral("State")};
    uMaster.SetSQL(ukInsert, InsertSql(QStringLiteral("saft.d406"), masterCols));
    uMaster.SetSQL(ukModify, UpdateSql(QStringLiteral("saft.d406"), masterCols, {QStringLiteral("Id406")}));
    uMaster.SetSQL(ukDelete, DeleteSql(QStringLiteral("saft.d406"), {QStringLiteral("Id406")}));
    // The fields are created before the dataset is opened, because the labels, the date formats
    // and the OnChange handler of DataStart are attached to them in this constructor.
    Master.AddField(QStringLiteral("Id406"), FieldType::Integer);
    Master.AddField(QStringLiteral("IdLocatie"), FieldType::Integer);
    Master.AddField(QStringLiteral("IdOperator"), FieldType::Integer);
    Master.AddField(QStringLiteral("DataStart"), FieldType::DateTime)->SetDisplayLabel(QStringLiteral("Data Start"));
    Master.AddField(QStringLiteral("DataEnd"), FieldType::DateTime)->SetDisplayLabel(QStringLiteral("Data End"));
    Master.AddField(QStringLiteral("DataGenerare"), FieldType::DateTime)->SetDisplayLabel(QStringLiteral("Data Generare"));
    Master.AddField(QStringLiteral("State"), FieldType::Integer);
    // State keeps the number, and this field shows the text found for it in qD406State: 0 shows
    // "Draft", 1 "Validat" and -1 "Anulat".
    Master.AddLookupField(QStringLiteral("StateLk"), FieldType::Text, 100, QStringLiteral("State"), &qD406State,
                          QStringLiteral("State"), QStringLiteral("StateName"))
        ->SetDisplayLabel(QStringLiteral("State"));
    for (const char *f : {"DataStart", "DataEnd", "DataGenerare"})
        Master.FieldByName(QLatin1String(f))->SetDisplayFormat(QStringLiteral("dd/MM/yyyy"));

    qDetail.setSql(QStringLiteral("select * from saft.d406_Parteneri where Id406 = :Id406 and IsSupplier = 1 order by Name"));
    const QStringList partnerCols{QStringLiteral("Id406"), QStringLiteral("IdPartener"),
                                  QStringLiteral("RegistrationNumber"), QStringLiteral("isSelf"),
                                  QStringLiteral("IsSupplier"), QStringLiteral("IsCustomer"), QStringLiteral("Name"),
                                  QStringLiteral("TaxRegistrationNumber")};
    uDetail.SetSQL(ukInsert, InsertSql(QStringLiteral("saft.d406_Parteneri"), partnerCols));
    uDetail.SetSQL(ukModify, UpdateSql(QStringLiteral("saft.d406_Parteneri"), partnerCols, {QStringLiteral("IdPartener")}));
    uDetail.SetSQL(ukDelete, DeleteSql(QStringLiteral("saft.d406_Parteneri"), {QStringLiteral("IdPartener")}));

    // --- Dictionaries
    Dictionary(qD406State, c0,
               QStringLiteral("select 0 as State, cast('Draft' as varchar(100)) as StateName union all "
                              "select 1 as State, cast('Validat' as varchar(100)) as StateName union all "
                              "select -1 as State, cast('Anulat' as varchar(100)) as StateName"));
    Dictionary(AddressType, c0,
               QStringLiteral("select di.Nume, di.IdDictionaryItem from saft.DictionaryItem di inner join saft.Dictionary d "
                              "on d.IdDictionary = di.IdDictionary where d.Code = 'AddType' order by di.Nume"));
    Dictionary(DicCountry, c0, QStringLiteral("select * from saft.d406_Dic_Country order by Name"));
    Dictionary(DicRegion, c0, QStringLiteral("select Code, Name from saft.d406_Dic_Regions"));
    // The mapping of accounts takes its lookup text from this list, so a symbol outside the SOCCOM
    // chart, or one without IsLast = 1, finds no text there.
    Dictionary(DicAccount, c0,
               QStringLiteral("select * from saft.d406_Dic_AccountChart where AccountChartType = 'SOCCOM' and IsLast = 1 "
                              "order by AccountSymbol"));
    Dictionary(DicUM, c0, QStringLiteral("select * from saft.d406_Dic_MeasuringUnit order by NameRO"));
    Dictionary(DicLocalitati, c0, QStringLiteral("select * from saft.d406_Dic_Localitati order by Localitate"));
    Dictionary(DicPartnerType, c0, QStringLiteral("select * from saft.d406_Dic_PartnerType order by 1"));
    Dictionary(qDicTaxType, c0, QStringLiteral("select * from saft.d406_Dic_TaxType order by 1"));
    Dictionary(qDicTaxCode, c0, QStringLiteral("select * from saft.d406_Dic_TaxCode order by 1"));

    // --- Company block
    const QStringList companyCols{QStringLiteral("Id406"), QStringLiteral("IdPartener"),
                                  QStringLiteral("RegistrationNumber"), QStringLiteral("isSelf"),
                                  QStringLiteral("IsSupplier"), QStringLiteral("IsCustomer"), QStringLiteral("Name")};
    // The company itself is a row of the partner table, told apart by isSelf = 1. Detail reads the
    // same table by IsSupplier = 1 and PartnersData by IsSelf = 0, so these flags decide in which
    // list a row appears.
    Editable(Companie, c0, QStringLiteral("select * from saft.D406_Parteneri where isSelf = 1 and Id406 = :Id406"),
             InsertSql(QStringLiteral("saft.D406_Parteneri"), companyCols),
             UpdateSql(QStringLiteral("saft.D406_Parteneri"), companyCols, {QStringLiteral("IdPartener")}),
             DeleteSql(QStringLiteral("saft.D406_Parteneri"), {QStringLiteral("IdPartener")}));
    Editable(Header, c0, QStringLiteral("select * from saft.d406_Header where Id406 = :Id406"),
             InsertSql(QStringLiteral("saft.d406_Header"), kHeaderCols),
             UpdateSql(QStringLiteral("saft.d406_Header"), kHeaderCols, {QStringLiteral("IdHeader")}),
             DeleteSql(QStringLiteral("saft.d406_Header"), {QStringLiteral("IdHeader")}));
    // The server validation's findings: shown first by the window, written only by the server.
    Header.AddField(QStringLiteral("Error"), FieldType::Text, 2000)->SetReadOnly(true);
    const QStringList addressCols{QStringLiteral("Id406"), QStringLiteral("IdPartener"), QStringLiteral("IdAdresa"),
                                  QStringLiteral("StreetName"), QStringLiteral("Number"),
                                  QStringLiteral("AdditionalAddressDetail"), QStringLiteral("Building"),
                                  QStringLiteral("City"), QStringLiteral("PostalCode"), QStringLiteral("Region"),
                                  QStringLiteral("CountryCode"), QStringLiteral("IdTipAdresa")};
    // An insert also writes IdERP, IsDefault and Error. The update leaves these three out, so
    // editing an address keeps what the server holds in them.
    Editable(Adrese, c0, QStringLiteral("select * from saft.d406_Adrese where IdPartener = :IdPartener"),
             InsertSql(QStringLiteral("saft.d406_Adrese"),
                       addressCols + QStringList{QStringLiteral("IdERP"), QStringLiteral("IsDefault"), QStringLiteral("Error")}),
             UpdateSql(QStringLiteral("saft.d406_Adrese"), addressCols, {QStringLiteral("IdAdresa")}),
             DeleteSql(QStringLiteral("saft.d406_Adrese"), {QStringLiteral("IdAdresa")}));
    Adrese.AddLookupField(QStringLiteral("AddressTypeLK"), FieldType::Text, 200, QStringLiteral("IdTipAdresa"),
                          &AddressType, QStringLiteral("IdDictionaryItem"), QStringLiteral("Nume"))
        ->SetDisplayLabel(QStringLiteral("AddressType"));
    const QStringList contactCols{QStringLiteral("Id406"), QStringLiteral("IdPartener"), QStringLiteral("IdContact"),
                                  QStringLiteral("Telephone"), QStringLiteral("Fax"), QStringLiteral("Email"),
                                  QStringLiteral("Website"), QStringLiteral("IdERP"), QStringLiteral("Error")};
    Editable(Contacte, c0, QStringLiteral("select * from saft.d406_Contacts where IdPartener = :IdPartener"),
             InsertSql(QStringLiteral("saft.d406_Contacts"), contactCols),
             UpdateSql(QStringLiteral("saft.d406_Contacts"), contactCols, {QStringLiteral("IdContact")}),
             DeleteSql(QStringLiteral("saft.d406_Contacts"), {QStringLiteral("IdContact")}));
    const QStringList personCols{QStringLiteral("IdPersoana"), QStringLiteral("IdTitlu"), QStringLiteral("FirstName"),
                                 QStringLiteral("LastName"), QStringLiteral("Initials"), QStringLiteral("LastNamePrefix"),
                                 QStringLiteral("BirthName"), QStringLiteral("IdApelativ"), QStringLiteral("OtherTitles"),
                                 QStringLiteral("IdContact")};
    // The persons of all the company's contacts are read at once, through the contact that ties
    // them to the partner. ApplyPersonFilter then narrows them to the current contact without
    // another query. Selecting p.* keeps the contact's columns out of the rows.
    Editable(Persoane, c0,
             QStringLiteral("select p.* from saft.d406_Persoane p inner join saft.d406_Contacts c on c.IdContact = p.IdContact "
                            "where c.IdPartener = :IdPartener"),
             InsertSql(QStringLiteral("saft.d406_Persoane"), personCols),
             UpdateSql(QStringLiteral("saft.d406_Persoane"), personCols, {QStringLiteral("IdPersoana")}),
             DeleteSql(QStringLiteral("saft.d406_Persoane"), {QStringLiteral("IdPersoana")}));
    const QStringList taxRegCols{QStringLiteral("Id406"), QStringLiteral("IdPartener"),
                                 QStringLiteral("IdTaxRegistration"), QStringLiteral("TaxRegistrationNumber"),
                                 QStringLiteral("TaxType"), QStringLiteral("TaxNumber"), QStringLiteral("TaxAuthority"),
                                 QStringLiteral("TaxVerificationDate")};
    Editable(TaxRegistration, c0,
             QStringLiteral("select * from saft.d406_HeaderTaxRegistration where IdPartener = :IdPartener"),
             InsertSql(QStringLiteral("saft.d406_HeaderTaxRegistration"), taxRegCols),
             UpdateSql(QStringLiteral("saft.d406_HeaderTaxRegistration"), taxRegCols, {QStringLiteral("IdTaxRegistration")}),
             DeleteSql(QStringLiteral("saft.d406_HeaderTaxRegistration"), {QStringLiteral("IdTaxRegistration")}));
    const QStringList bankCols{QStringLiteral("id406"), QStringLiteral("IdPartener"), QStringLiteral("IdContBanca"),
                               QStringLiteral("IBANNumber"), QStringLiteral("BankAccountNumber"),
                               QStringLiteral("BankAccountName"), QStringLiteral("SortCode"),
                               QStringLiteral("NotInReport"), QStringLiteral("Error"), QStringLiteral("IdERP")};
    // Unlike the company's other details, the bank accounts are selected by Id406 as well as by
    // IdPartener, so the Companie row has to supply both values.
    Editable(ConturiBanci, c0,
             QStringLiteral("select * from saft.d406_BankAccount where IdPartener = :IdPartener and Id406 = :Id406"),
             InsertSql(QStringLiteral("saft.d406_BankAccount"), bankCols),
             UpdateSql(QStringLiteral("saft.d406_BankAccount"), bankCols, {QStringLiteral("IdContBanca")}),
             DeleteSql(QStringLiteral("saft.d406_BankAccount"), {QStringLiteral("IdContBanca")}));
    ConturiBanci.AddField(QStringLiteral("NotInReport"), FieldType::Integer)->SetDisplayLabel(QStringLiteral("Nu se raporteaza"));

    // --- Ledger
    ReadOnlyView(GLAccounts, c0,
                 QStringLiteral("select * from saft.d406m_GeneralLedgerAccounts where Id406 = :Id406 order by AccountID"));
    // One row for each journal, with the ledger's totals repeated on each of them; they must not
    // be added up over the rows. The inner join gives no row for a ledger that has no journal.
    ReadOnlyView(qGL, c0,
                 QStringLiteral("select gl.Id406, gl.Id406GL, gl.NumberOfEntries, gl.TotalDebit, gl.TotalCredit, gl.Error, "
                                "j.Id406 as Id406_1, j.Id406GL as Id406GL_1, j.IdJournal, j.JournalID, j.Description, j.Type "
                                "from saft.d406GL gl inner join saft.d406GL_Journal j on j.Id406GL = gl.Id406GL "
                                "where gl.Id406 = :Id406"));
    // One row for each combination of ledger line, tax entry and analysis: a line with one tax
    // entry and three analyses appears three times, so Amount cannot be summed over the rows. The
    // tax entry is an inner join and thus required, while analyses and partners may be missing.
    // Column names that repeat across the tables get a suffix such as _1 or _2, which keeps every
    // field name distinct. The order keeps the lines of one transaction together.
    qGLEntries.setSql(
        QStringLiteral(
            "select jt.Id406, jt.IdJournal, jt.IdJournalTransaction, jt.TransactionID, jt.Period, jt.PeriodYear, "
            "jt.TransactionDate, jt.SourceID, jt.TransactionType, jt.Description, jt.BatchID, jt.SystemEntryDate, "
            "jt.GLPostingDate, jt.IdClient, jt.IdFurnizor, %1 as CustomerID, c.Name as Customer, %2 as SupplierID, "
            "f.Name as Supplier, jt.SystemID, jt.Error, "
            "jtr.Id406 as Id406_1, jtr.IdJournalTransaction as IdJournalTransaction_1, jtr.IdJournalTransactionLine, "
            "jtr.RecordID, jtr.Id406M_GeneralLedgerAccounts, jtr.Amount, jtr.CurrencyCode, jtr.CurrencyAmount, "
            "jtr.ExchangeRate, jtr.IdFurnizor as IdFurnizor_1, jtr.IdClient as IdClient_1, jtr.Description as Description_1, "
            "jtr.IsDebit, jtr.SourceDocumentID, jtr.Error as Error_1, ac.AccountID, "
            "tx.Id406 as Id406_2, tx.IdJournalTransactionLine as IdJournalTransactionLine_1, "
            "tx.IdJournalTransactionLineTaxInformation, tx.TaxType, tx.TaxCode, tx.TaxPercentage, tx.TaxBase, "
            "tx.TaxBaseDescription, tx.TaxExemptionReason, tx.TaxDeclarationPeriod, tx.Amount as Amount_1, "
            "tx.CurrencyCode as CurrencyCode_1, tx.CurrencyAmount as CurrencyAmount_1, tx.ExchangeRate as ExchangeRate_1, "
            "tx.Error as Error_2, a.Id406 as Id406_3, a.IdJournalTransactionLine as IdJournalTransactionLine_2, "
            "a.IdJournalTransactionLineAnalysisType, a.AnalysisType, a.AnalysisTypeDescription, a.AnalysisID, "
            "a.AnalysisIDDescription, a.Error as Error_3 "
            "from saft.d406GL_JournalTransaction jt "
            "inner join saft.d406GL_JournalTransactionLine jtr on jtr.IdJournalTransaction = jt.IdJournalTransaction "
            "inner join saft.d406M_GeneralLedgerAccounts ac on ac.Id406M_GeneralLedgerAccounts = jtr.Id406M_GeneralLedgerAccounts "
            "and ac.Id406 = jtr.Id406 "
            "inner join saft.d406GL_JournalTransactionLineTaxInformation tx on tx.IdJournalTransactionLine = jtr.IdJournalTransactionLine "
            "left join saft.d406GL_JournalTransactionLineAnalysisType a on a.IdJournalTransactionLine = jtr.IdJournalTransactionLine "
            "left join saft.d406_Parteneri c on c.IdPartener = jt.IdClient and c.Id406 = jt.Id406 "
            "left join saft.d406_Parteneri f on f.IdPartener = jt.IdFurnizor and f.Id406 = jt.Id406 "
            "where jt.Id406 = :Id406 "
            "order by jt.IdJournalTransaction, jtr.IdJournalTransactionLine")
            .arg(PartnerIdSql("c"), PartnerIdSql("f")));
    AddComponent(qGLEntries, QStringLiteral("qGLEntries"));
    AddComponent(qGetLog, QStringLiteral("qGetLog"));
    pGLEntries.SetDataSet(&qGLEntries);
    // The text is read from qGLEntries when the request arrives, not stored at setup, so a
    // statement changed in the meantime is the one answered with.
    pGLEntries.OnDataRequest = [this](TDataSetProvider &, const QVariant &) { return QVariant(qGLEntries.sql()); };
    // Entries are not edited: nothing to write, errors raised again.
    uGLEntries.SetProvider(&pGLEntries);
    // The record arrives by reference for this call only, so its pointer is taken back from
    // uGLEntries as soon as Apply has returned. Setting applied reports the record as dealt with.
    pGLEntries.BeforeUpdateRecord = [this](TDataSetProvider &, TUpdateRecord &rec, TUpdateKind kind, bool &applied) {
        uGLEntries.SetDeltaDataSet(&rec);
        uGLEntries.Apply(kind);
        uGLEntries.SetDeltaDataSet(nullptr);
        applied = true;
    };
    pGLEntries.OnUpdateError = [](TDataSetProvider &, TUpdateRecord &, TUpdateKind, std::exception_ptr e) {
        std::rethrow_exception(e);
    };
    GLEntries.SetProvider(&pGLEntries);
    GLEntries.ReadOnly = true;
    FilterGL.SetClientDataSet(&GLEntries);
    FilterGL.Active = true;
    FilterGL.WarnIfNotFiltered = false;
    // The condition names the column through the alias jt, so this text and the alias in the
    // statement of qGLEntries have to be changed together.
    FilterGL.FilterFields.append({QStringLiteral("PostingDate"), QStringLiteral("jt.GLPostingDate"), FieldType::DateTime});

    // --- Partners
    const QStringList balanceCols{QStringLiteral("Id406"), QStringLiteral("IdPartener"),
                                  QStringLiteral("SelfBillingIndicator"), QStringLiteral("AccountID"),
                                  QStringLiteral("OpeningDebitBalance"), QStringLiteral("OpeningCreditBalance"),
                                  QStringLiteral("ClosingDebitBalance"), QStringLiteral("ClosingCreditBalance"),
                                  QStringLiteral("IsSupplier")};
    // Partener is read through the join for display only. It is missing from balanceCols because
    // it belongs to another table than the one written.
    Editable(PartnersBalance, c0,
             QStringLiteral("select f.Name as Partener, p.* from saft.d406m_Partners p inner join saft.d406_Parteneri f "
                            "on f.IdPartener = p.IdPartener and f.Id406 = p.Id406 where p.Id406 = :Id406 order by IsSupplier"),
             InsertSql(QStringLiteral("saft.d406m_Partners"), balanceCols),
             UpdateSql(QStringLiteral("saft.d406m_Partners"), balanceCols, {QStringLiteral("Id406"), QStringLiteral("IdPartener")}),
             DeleteSql(QStringLiteral("saft.d406m_Partners"), {QStringLiteral("Id406"), QStringLiteral("IdPartener")}));
    PartnersBalance.ReadOnly = true;

    // A row here spans three tables, so its update is a list of statements. The last one first
    // updates the partner's bank account; upd holds a row if one was found, and the insert runs
    // only when upd is empty. A partner without an account thus gets a new one, and a partner with
    // one keeps that row with the new number. A null IBAN does neither, so the stored number
    // stays. The casts state the types the parameters have in that statement.
    PartnersData.SetConnection(&c0);
    // The inner joins leave out a partner that has no address or whose address type is not in the
    // dictionary, while a missing bank account only leaves IBANNumber null. RegNumberXML and
    // NameXML are computed by the server from the stored values, so they show an edit only after
    // the data is read again.
    PartnersData.SetSQL(QStringLiteral(
        "select saft.fnD406_PartnerId(p.IdPartnerType, p.RegistrationNumber, a.CountryCode, p.IdPartener, false) as RegNumberXML, "
        "p.Id406, p.IdPartener, p.RegistrationNumber, p.isSelf, p.IsSupplier, p.IsCustomer, p.Name, p.IdERP, "
        "a.IdAdresa, a.StreetName, a.Number, a.AdditionalAddressDetail, a.Building, a.City, a.City as CityEditabil, "
        "a.PostalCode, a.Region, "
        "a.CountryCode, a.IdTipAdresa, a.IdERP as IdERP_1, a.IsDefault, saft.fnEscapeforXML(p.Name) as NameXML, "
        "p.IdPartnerType, b.IBANNumber, b.IdContBanca, p.Error "
        "from saft.d406_Parteneri p "
        "inner join saft.d406_Adrese a on a.IdPartener = p.IdPartener and a.Id406 = p.Id406 "
        "inner join saft.DictionaryItem ta on ta.IdDictionaryItem = a.IdTipAdresa "
        "left join saft.d406_BankAccount b on b.IdPartener = p.IdPartener "
        "where p.Id406 = :Id406 and p.IsSelf = 0 order by p.Name"));
    // One changed row: the partner, its address, then its IBAN (updated, or added when it has none).
    PartnersData.Update().SetSQL(
        ukModify,
        {QStringLiteral("update saft.d406_Parteneri set RegistrationNumber = :RegistrationNumber, Name = :Name, "
                        "IdPartnerType = :IdPartnerType where Id406 = :OLD_Id406 and IdPartener = :OLD_IdPartener"),
         QStringLiteral("!"),
         QStringLiteral("update saft.d406_Adrese set StreetName = :StreetName, Number = :Number, "
                        "AdditionalAddressDetail = :AdditionalAddressDetail, Building = :Building, City = :City, "
                        "PostalCode = :PostalCode, Region = :Region, CountryCode = :CountryCode where IdAdresa = :OLD_IdAdresa"),
         QStringLiteral("!"),
         QStringLiteral("with upd as (update saft.d406_BankAccount set IBANNumber = cast(:IBANNumber as varchar) "
                        "where id406 = cast(:OLD_Id406 as integer) and IdPartener = cast(:OLD_IdPartener as integer) "
                        "and cast(:IBANNumber as varchar) is not null returning 1) "
                        "insert into saft.d406_BankAccount (id406, IdPartener, IBANNumber, BankAccountNumber) "
                        "select cast(:OLD_Id406 as integer), cast(:OLD_IdPartener as integer), cast(:IBANNumber as varchar), "
                        "cast(:IBANNumber as varchar) where cast(:IBANNumber as varchar) is not null "
                        "and not exists (select 1 from upd)"),
         QStringLiteral("!")});
    PartnersData.AddLookupField(QStringLiteral("Judet"), FieldType::Text, 100, QStringLiteral("Region"), &DicRegion,
                                QStringLiteral("Code"), QStringLiteral("Name"));
    PartnersData.AddLookupField(QStringLiteral("Tara"), FieldType::Text, 100, QStringLiteral("CountryCode"), &DicCountry,
                                QStringLiteral("Code"), QStringLiteral("Name"));
    PartnersData.AddLookupField(QStringLiteral("PartnerType"), FieldType::Text, 1000, QStringLiteral("IdPartnerType"),
                                &DicPartnerType, QStringLiteral("IdPartnerType"), QStringLiteral("Descriere"));
    // The next fields are computed or are keys. The update statement finds its rows by the old
    // IdPartener and IdAdresa, and none of these columns is written, so they are closed to
    // editing.
    PartnersData.AddField(QStringLiteral("RegNumberXML"), FieldType::Text, 4000)->SetReadOnly(true);
    PartnersData.AddField(QStringLiteral("IdPartener"), FieldType::Integer)->SetReadOnly(true);
    PartnersData.AddField(QStringLiteral("IdAdresa"), FieldType::Integer)->SetReadOnly(true);
    PartnersData.AddField(QStringLiteral("IdContBanca"), FieldType::Integer)->SetReadOnly(true);
    PartnersData.AddField(QStringLiteral("NameXML"), FieldType::Text)->SetReadOnly(true);
    // City twice: chosen from the list of localities, or typed freely; both are the one column.
    PartnersData.AddField(QStringLiteral("City"), FieldType::Text, 35);
    // Has the same length as City, so a value copied from one field to the other fits.
    PartnersData.AddField(QStringLiteral("CityEditabil"), FieldType::Text, 35)->SetDisplayLabel(QStringLiteral("City (editabil)"));
    // Makes the handler for one direction: mirror("CityEditabil") copies a change of City into the
    // other field. The update statement writes only City, so a name typed into CityEditabil
    // reaches the server through this copy. The pointer may be kept because it refers to a string
    // literal, which lives as long as the program.
    const auto mirror = [this](const char *to) {
        return [this, to](TField &from) {
            static bool copying = false;   // the copy's own change must not copy back
            if (copying)
                return;
            // Both handlers come from the same lambda and therefore share its static flag. When
            // City changes, the flag goes up, CityEditabil is set, and its own handler returns at
            // once. The rollback lowers the flag again even if SetValue throws.
            const QScopedValueRollback<bool> guard(copying, true);
            PartnersData.FieldByName(QLatin1String(to))->SetValue(from.Value());
        };
    };
    PartnersData.FieldByName(QStringLiteral("City"))->OnChange = mirror("CityEditabil");
    PartnersData.FieldByName(QStringLiteral("CityEditabil"))->OnChange = mirror("City");

    // --- Invoices, payments, tax table, units
    ReadOnlyView(SaleInvoice, c0, InvoiceSql(false));
    ReadOnlyView(PurchaseInvoice, c0, InvoiceSql(true));
    Dictionary(qTotalSales, c0, TotalsSql(QStringLiteral("saft.d406_SaleInvoiceDetail")));
    Dictionary(qTotalPurchase, c0, TotalsSql(QStringLiteral("saft.d406_PurchaseInvoiceDetail")));
    // The partner's number is turned into text for the comparison, not the line's text into a
    // number, so a line value that is not numeric simply finds no partner. The coalesce then shows
    // the value as stored: "15" can match partner 15 and show its RegNumberXML, while "X15"
    // matches none and stays "X15".
    ReadOnlyView(Payment, c0,
                 QStringLiteral("select coalesce(c.RegNumberXML, d.Line_CustomerId) as CustomerID, "
                                "coalesce(s.RegNumberXML, d.Line_SupplierId) as SupplierID, d.*, "
                                "t.Id406PaymentDetailTaxInformation, t.IdDocument, t.TaxInfo_TaxType, t.TaxInfo_TaxCode, "
                                "t.TaxInfo_TaxPercentage, t.TaxInfo_TaxBase, t.TaxInfo_TaxAmount_Amount, "
                                "t.TaxInfo_TaxAmount_CurrencyCode, t.TaxInfo_TaxAmount_CurrencyAmount, "
                                "t.TaxInfo_TaxAmount_ExchangeRate, t.TaxInfo_TaxExemptionReason, t.TaxInfo_TaxDeclarationPeriod "
                                "from saft.d406_PaymentDetail d "
                                "left join saft.d406_Parteneri c on c.IdPartener::text = d.Line_CustomerID and c.Id406 = d.Id406 "
                                "left join saft.d406_Parteneri s on s.IdPartener::text = d.Line_SupplierID and s.Id406 = d.Id406 "
                                "left join saft.d406_PaymentDetailTaxInformation t on t.Id406PaymentDetail = d.Id406PaymentDetail "
                                "where d.Id406 = :Id406"));
    // An indicator other than 'D', null included, counts as credit here, whereas TotalsSql takes
    // only 'C' as credit. Lines of D 200 and C 80 give 200 and 80.
    Dictionary(qPaymentHeader, c0,
               QStringLiteral("select count(distinct TransactionID) as NumberOfEntries, "
                              "sum(case when Line_DebitCreditIndicator = 'D' then 1 else 0 end * Line_PaymentLineAmount_Amount) as TotalDebit, "
                              "sum(case when Line_DebitCreditIndicator = 'D' then 0 else 1 end * Line_PaymentLineAmount_Amount) as TotalCredit "
                              "from saft.d406_PaymentDetail where Id406 = :Id406"));
    // Every tax type and code the file uses, from the ledger, the invoices and the payments.
    ReadOnlyView(TaxTable, c0, QStringLiteral("select * from saft.fnD406_TaxTable(:Id406)"));
    // union, unlike union all, drops repeats, so a unit used in both purchases and sales is listed
    // once.
    Dictionary(UOMTable, c0,
               QStringLiteral("select distinct InvoiceUOM as UnitOfMeasure from saft.d406_PurchaseInvoiceDetail where Id406 = :Id406 "
                              "union select distinct InvoiceUOM from saft.d406_SaleInvoiceDetail where Id406 = :Id406"));

    ReadOnlyView(Products, c0, QStringLiteral("select * from saft.d406_Products where Id406 = :Id406 order by ProductCode"));

    // --- Mappings
    Editable(MAPCountry, c0, QStringLiteral("select * from saft.d406_ERP_Country order by NumeERP"), {},
             {QStringLiteral("update saft.d406_ERP_Country set CodeD406 = :CodeD406 where CodeERP = :OLD_CodeERP")},
             DeleteSql(QStringLiteral("saft.d406_ERP_Country"), {QStringLiteral("CodeERP")}));
    MAPCountry.AddLookupField(QStringLiteral("Cod406LK"), FieldType::Text, 100, QStringLiteral("CodeD406"), &DicCountry,
                              QStringLiteral("Code"), QStringLiteral("Name"));
    // The insert and delete lists are empty, so only the code a region is mapped to can be
    // written; regions cannot be added or removed through this dataset.
    Editable(MAPRegion, c0, QStringLiteral("select * from saft.d406_ERP_Region order by Name"), {},
             {QStringLiteral("update saft.d406_ERP_Region set CodeD406 = :CodeD406 where Code = :OLD_Code")}, {});
    MAPRegion.AddLookupField(QStringLiteral("Region406"), FieldType::Text, 100, QStringLiteral("CodeD406"), &DicRegion,
                             QStringLiteral("Code"), QStringLiteral("Name"));
    const QStringList chartCols{QStringLiteral("id406"), QStringLiteral("Name"), QStringLiteral("CreationDate"),
                                QStringLiteral("Symbol"), QStringLiteral("SymbolParent"), QStringLiteral("IsSupp"),
                                QStringLiteral("IsCust"), QStringLiteral("SymbolD406")};
    // An account is found by id406 and Symbol together, so the same symbol in another declaration
    // keeps its own mapping. The other mapping tables are read without Id406 and are common to all
    // declarations.
    Editable(MAPAccountChart, c0, QStringLiteral("select * from saft.d406_ERP_AccountChart where Id406 = :Id406 order by Symbol"),
             InsertSql(QStringLiteral("saft.d406_ERP_AccountChart"), chartCols),
             UpdateSql(QStringLiteral("saft.d406_ERP_AccountChart"),
                       chartCols + QStringList{QStringLiteral("type"), QStringLiteral("TaxType"), QStringLiteral("TaxCode")},
                       {QStringLiteral("id406"), QStringLiteral("Symbol")}),
             DeleteSql(QStringLiteral("saft.d406_ERP_AccountChart"), {QStringLiteral("id406"), QStringLiteral("Symbol")}));
    MAPAccountChart.AddLookupField(QStringLiteral("Account406"), FieldType::Text, 500, QStringLiteral("SymbolD406"),
                                   &DicAccount, QStringLiteral("AccountSymbol"), QStringLiteral("RomanianDescription"));
    MAPAccountChart.AddField(QStringLiteral("type"), FieldType::Text, 1)->SetDisplayLabel(QStringLiteral("Type"));
    Editable(MAPUM, c0, QStringLiteral("select * from saft.d406_ERP_UM order by Name"), {},
             {QStringLiteral("update saft.d406_ERP_UM set CodeD406 = :CodeD406 where Name = :OLD_Name")}, {});
    MAPUM.AddLookupField(QStringLiteral("UM406"), FieldType::Text, 400, QStringLiteral("CodeD406"), &DicUM,
                         QStringLiteral("Code"), QStringLiteral("NameRO"));

    // --- Events
    BOManager.OnInitializeDictionary = [this] {
        BusyCursor busy;
        // The lookup fields of Master, the addresses, the partners and the mappings read their
        // texts from these datasets, so they have to be open before those texts can be shown.
        OpenDataSets(QList<TClientDataSet *>{&AddressType, &DicCountry, &DicRegion, &DicAccount, &DicUM, &qD406State,
                                             &DicLocalitati, &DicPartnerType, &qDicTaxType, &qDicTaxCode},
                     true);
    };
    // Gives a new declaration its identity: a number from the D406 counter, the location, the
    // current user and state 0, which qD406State shows as "Draft". OnMasterChanged is called last,
    // when all four values are in place.
    BOManager.M_OnPutMasterId = [this] {
        Master.FieldByName(QStringLiteral("Id406"))->SetValue(NewIdFor(QStringLiteral("D406")));
        Master.FieldByName(QStringLiteral("IdLocatie"))->SetValue(GetIdLocatie());
        Master.FieldByName(QStringLiteral("IdOperator"))->SetValue(Session::instance().idPersoana);
        Master.FieldByName(QStringLiteral("State"))->SetValue(0);
        if (OnMasterChanged)
            OnMasterChanged();
    };
    // The details are synchronised before OnMasterChanged is called, so its receiver already finds
    // them on the new declaration.
    BOManager.MD_OnSyncMasterDetail = [this] {
        BOManager_MD_OnSyncMasterDetail();
        if (OnMasterChanged)
            OnMasterChanged();
    };
    // The id has to come first: MasterAfterInsert may go on to the header and mapping fills, and
    // both send Id406 to the server.
    Master.AfterInsert = [this](TClientDataSet &) {
        DoPutMasterId();
        MasterAfterInsert();
    };
    Master.FieldByName(QStringLiteral("DataStart"))->OnChange = [this](TField &) { MasterDataStartChange(); };
    Detail.AfterInsert = [this](TClientDataSet &) {
        Detail.FieldByName(QStringLiteral("Id406"))->SetValue(MasterValue(QStringLiteral("Id406")));
    };
    Header.AfterInsert = [this](TClientDataSet &) { HeaderAfterInsert(); };
    // isSelf = 1 is the condition by which Companie reads its row back, so without it the new row
    // would be gone after reopening. IsSupplier = 0 keeps the company out of the supplier list of
    // Detail.
    Companie.AfterInsert = [this](TClientDataSet &) {
        Companie.FieldByName(QStringLiteral("Id406"))->SetValue(MasterValue(QStringLiteral("Id406")));
        const int id = NewIdFor(QStringLiteral("Partener"));
        Companie.FieldByName(QStringLiteral("IdPartener"))->SetValue(id);
        Companie.FieldByName(QStringLiteral("isSelf"))->SetValue(1);
        Companie.FieldByName(QStringLiteral("IsSupplier"))->SetValue(0);
        Companie.FieldByName(QStringLiteral("IsCustomer"))->SetValue(0);
        EditIfBrowse(Header);
        Header.FieldByName(QStringLiteral("IdCompany"))->SetValue(id);
    };
    // The common start of a row that belongs to the company: the declaration's id, the company's
    // IdPartener and a new number from the named counter. IdPartener is taken from the current
    // Companie row, so that row must exist first. The last argument allows for the bank accounts,
    // whose column is spelled id406.
    auto companyChild = [this](TClientDataSet &ds, const char *key, const char *counter, const char *id406 = "Id406") {
        ds.FieldByName(QLatin1String(id406))->SetValue(MasterValue(QStringLiteral("Id406")));
        ds.FieldByName(QStringLiteral("IdPartener"))->SetValue(Companie.FieldByName(QStringLiteral("IdPartener"))->Value());
        ds.FieldByName(QLatin1String(key))->SetValue(NewIdFor(QLatin1String(counter)));
    };
    // These handlers run long after the constructor has ended, so they capture companyChild by
    // value; a reference to the local variable would be left dangling.
    Adrese.AfterInsert = [=](TClientDataSet &ds) { companyChild(ds, "IdAdresa", "Adresa"); };
    Contacte.AfterInsert = [=](TClientDataSet &ds) { companyChild(ds, "IdContact", "Contact"); };
    TaxRegistration.AfterInsert = [=](TClientDataSet &ds) { companyChild(ds, "IdTaxRegistration", "TaxRegistration"); };
    ConturiBanci.AfterInsert = [=](TClientDataSet &ds) { companyChild(ds, "IdContBanca", "ContBanca", "id406"); };
    // Contacts and persons may be opened in either order, so the filter is set again when either
    // of them opens and whenever another contact becomes current.
    Contacte.AfterScroll = [this](TClientDataSet &) { ApplyPersonFilter(); };
    Contacte.AfterOpen = [this](TClientDataSet &) { ApplyPersonFilter(); };
    Persoane.AfterOpen = [this](TClientDataSet &) { ApplyPersonFilter(); };
    // Refuses the new person before its row exists when there is no contact to attach it to.
    // AfterInsert can then take IdContact from the current contact.
    Persoane.BeforeInsert = [this](TClientDataSet &) {
        const TField *f = Contacte.Active() ? Contacte.FindField(QStringLiteral("Id406")) : nullptr;
        if (!f || f->IsNull())
            RaiseError(QStringLiteral("Alegeti mai intai contactul!"));
    };
    Persoane.AfterInsert = [this](TClientDataSet &) {
        Persoane.FieldByName(QStringLiteral("IdContact"))->SetValue(Contacte.FieldByName(QStringLiteral("IdContact"))->Value());
        Persoane.FieldByName(QStringLiteral("IdPersoana"))->SetValue(NewIdFor(QStringLiteral("Persoana")));
    };

    // Only the interval is set here. StartRefresh starts the timer, and the end of the worker
    // thread stops it.
    Timer1.setInterval(LogPollInterval);
    connect(&Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

TFBORaportD406::~TFBORaportD406()
{
    // A fill still running goes on alone: its signals die with this object.
    Timer1.stop();
    // The thread is neither deleted nor waited for at this point: it deletes itself after
    // finishing, and WaitForAll waits for it if the application ends first.
    if (m_thread)
        m_thread->disconnect(this);
}

void TFBORaportD406::DataModuleCreate()
{
    TFBOMasterDetail::DataModuleCreate();
    DateChangeGuard = false;
    // The flag is shared by all instances, so the hook is connected only once. It has no receiver
    // object, so it outlives the instance that made it. If no application object exists yet, the
    // flag stays false and a later instance tries again.
    static bool quitHooked = false;
    if (!quitHooked && QCoreApplication::instance()) {
        quitHooked = true;
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { TOpenThread::WaitForAll(); });
    }
    Master.Open();
}

void TFBORaportD406::InitializeDictionary()
{
    if (BOManager.OnInitializeDictionary)
        BOManager.OnInitializeDictionary();
}

int TFBORaportD406::NewIdFor(const QString &counter) { return NewId(con(), counter); }

QVariant TFBORaportD406::MasterValue(const QString &field) const
{
    // Reads the current row, so Master has to be on the intended declaration. A null field is
    // returned as an empty QVariant.
    const TField *f = Master.FieldByName(field);
    return f->IsNull() ? QVariant() : f->Value();
}

// --- Progress -------------------------------------------------------------------------------
void TFBORaportD406::ShowProgress(int position, const QString &text, bool enableOk)
{
    // Without a window m_view is null and the progress is dropped, which lets the same operations
    // run with nobody watching.
    if (m_view)
        m_view->ShowProgress(position, text, enableOk);
}

void TFBORaportD406::ShowProgressError(const QString &text, bool enableOk)
{
    if (m_view)
        m_view->ShowProgressError(text, enableOk);
}

void TFBORaportD406::CloseProgress()
{
    if (m_view)
        m_view->CloseProgress();
}

// --- Opening without a window -----------------------------------------------------------------
bool TFBORaportD406::OpenDeclaration(int id406)
{
    // An open Master is used as it is and not read again. If no row has the id, the method returns
    // false before any detail is synchronised.
    if (!Master.Active())
        Master.Open();
    if (!Master.Locate(QStringLiteral("Id406"), {id406}))
        return false;
    SyncMasterDetail();
    SyncHeaderTabs();
    return true;
}

bool TFBORaportD406::OpenDeclarationForPeriod(const QDate &start)
{
    if (!Master.Active())
        Master.Open();
    // Compares whole days, and declarations start on the first of a month, so 1 March finds the
    // declaration for March while 15 March finds none. If several start on the same day, the first
    // in the order of Master is taken. When nothing matches, Master is left at its end.
    for (Master.First(); !Master.Eof(); Master.Next()) {
        const TField *f = Master.FieldByName(QStringLiteral("DataStart"));
        if (!f->IsNull() && f->AsDateTime().date() == start)
            return OpenDeclaration(Master.FieldByName(QStringLiteral("Id406"))->AsInteger());
    }
    return false;
}

namespace {
// The writer's source over this declaration, whose server validation is the object's own.
class BOSource : public D406SaftSource
{
public:
    BOSource(TFBORaportD406 &bo, int id406) : D406SaftSource(bo.con(), id406), m_bo(bo) {}
    // With false the success message is not shown, but validation errors still arrive as an
    // exception, so the caller cannot take a failed validation for a good one.
    void validateData() override { m_bo.ValidateData(false); }

private:
    // Not owned: the source returned by XmlSource must be gone before the business object is
    // destroyed.
    TFBORaportD406 &m_bo;
};
} // namespace

std::unique_ptr<D406XmlSource> TFBORaportD406::XmlSource()
{
    if (!Master.Active() || Master.IsEmpty())
        RaiseError(QStringLiteral("Alegeti o declaratie!"));
    // The id is fixed at this moment, but the validation works on the current row of Master.
    // Master should therefore stay on the same declaration as long as the source is in use.
    return std::make_unique<BOSource>(*this, Master.FieldByName(QStringLiteral("Id406"))->AsInteger());
}

// --- New declaration and period rule ------------------------------------------------------------
void TFBORaportD406::MasterAfterInsert()
{
    // Setting DataStart also runs MasterDataStartChange, which fills in DataEnd, so both dates are
    // there before RefreshHeader checks the period.
    SetNextPeriodStart();
    // The very first declaration waits for the user's start date; the refreshes come from the
    // buttons then.
    if (Master.FieldByName(QStringLiteral("DataStart"))->IsNull())
        return;
    // Each call asks its own question. The header goes first because, once confirmed, it also
    // saves the new declaration, and the mapping procedure then finds it on the server.
    RefreshHeader();
    RefreshMappings();
}

void TFBORaportD406::SetNextPeriodStart()
{
    // The latest start among all stored declarations, whatever their state, plus one month: 1
    // December gives 1 January of the next year. With no declarations max is null, DataStart stays
    // empty, and MasterAfterInsert stops there.
    Query q(con(), QStringLiteral("select max(DataStart) + interval '1 month' as DataStart from saft.d406"));
    q.open();
    if (!q.eof() && !q.isNull(0))
        Master.FieldByName(QStringLiteral("DataStart"))->SetValue(q.value(0));
}

void TFBORaportD406::MasterDataStartChange()
{
    if (DateChangeGuard)
        return;
    // Writing DataStart below calls this handler again; the raised flag makes that inner call
    // return at once.
    GuardFlag guard(DateChangeGuard);
    TField *start = Master.FieldByName(QStringLiteral("DataStart"));
    if (start->IsNull())
        return;
    // Any day stands for its whole month: 15 March becomes 1 March, and DataEnd becomes 31 March.
    // The comparison includes the time, so 1 March at 10:00 is also set back to midnight. DataEnd
    // is written on every change of the start, so an end chosen earlier is replaced.
    const QDate d = start->AsDateTime().date();
    const QDate first = FirstDayOfMonth(d);
    if (start->AsDateTime() != Midnight(first))
        start->SetValue(Midnight(first));
    Master.FieldByName(QStringLiteral("DataEnd"))->SetValue(Midnight(LastDayOfMonth(first)));
}

// Requires whole months but not a single one: 1 March to 31 March passes, and so does 1 January to
// 31 March. DataEnd can be edited apart from DataStart, so the rule applied by
// MasterDataStartChange is not enough, and the dates are checked again before the header is
// written.
void TFBORaportD406::CheckPeriod() const
{
    const TField *start = Master.FieldByName(QStringLiteral("DataStart"));
    const TField *end = Master.FieldByName(QStringLiteral("DataEnd"));
    if (start->IsNull())
        RaiseError(QStringLiteral("Alegeti data de inceput"));
    if (end->IsNull())
        RaiseError(QStringLiteral("Alegeti data de sfarsit"));
    const QDateTime s = start->AsDateTime();
    const QDateTime e = end->AsDateTime();
    if (e <= s)
        RaiseError(QStringLiteral("Data de inceput trebuie sa fie mai mica decat data de sfarsit"));
    if (s.date().day() != 1)
        RaiseError(QStringLiteral("Data de inceput trebuie sa fie data de inceput de luna"));
    // The end is compared with the last day of its own month, which covers months of 28 to 31
    // days. The time must be midnight, the form in which MasterDataStartChange writes it.
    if (e.date() != LastDayOfMonth(e.date()) || e.time() != QTime(0, 0))
        RaiseError(QStringLiteral("Data de sfarsit trebuie sa fie data de sfarsit de luna"));
}

void TFBORaportD406::SetFieldValues(TClientDataSet &ds, const QStringList &names, const QVariantList &values, bool strict)
{
    // Names and values are paired by position. If there are fewer values than names, value(i)
    // gives an empty QVariant instead of reading past the end. A field the dataset lacks raises an
    // error when strict is set and is skipped otherwise. The dataset goes into edit mode only
    // after a field was found, so a call that matches nothing leaves it untouched.
    for (int i = 0; i < names.size(); ++i) {
        TField *f = ds.FindField(names[i]);
        if (!f) {
            if (strict)
                RaiseError(QStringLiteral("Nu exista campul %1").arg(names[i]));
            continue;
        }
        EditIfBrowse(ds);
        f->SetValue(values.value(i));
    }
}

void TFBORaportD406::HeaderAfterInsert()
{
    Header.FieldByName(QStringLiteral("Id406"))->SetValue(MasterValue(QStringLiteral("Id406")));
    Header.FieldByName(QStringLiteral("IdHeader"))->SetValue(NewIdFor(QStringLiteral("D406Header")));
    // Both dates must be filled in before a header row is added, since the period months and years
    // below are derived from them. RefreshHeader sees to this with CheckPeriod.
    const QDateTime start = Master.FieldByName(QStringLiteral("DataStart"))->AsDateTime();
    const QDateTime end = Master.FieldByName(QStringLiteral("DataEnd"))->AsDateTime();
    // The two lists run in parallel, 22 names and 22 values, so an entry added to one needs its
    // partner at the same place in the other. A period from 1 January to 31 March gives
    // PeriodStart 1 and PeriodEnd 3, each with its year. Strict mode makes a misspelled or missing
    // column fail here instead of leaving a gap in the header.
    SetFieldValues(Header,
                   {QStringLiteral("AuditFileVersion"), QStringLiteral("AuditFileCountry"), QStringLiteral("AuditFileRegion"),
                    QStringLiteral("AuditFileDateCreated"), QStringLiteral("SoftwareCompanyName"), QStringLiteral("SoftwareID"),
                    QStringLiteral("SoftwareVersion"), QStringLiteral("DefaultCurrencyCode"),
                    QStringLiteral("TaxReportingJurisdiction"), QStringLiteral("CompanyEntity"),
                    QStringLiteral("SelectionStartDate"), QStringLiteral("SelectionEndDate"), QStringLiteral("PeriodStart"),
                    QStringLiteral("PeriodStartYear"), QStringLiteral("PeriodEnd"), QStringLiteral("PeriodEndYear"),
                    QStringLiteral("TaxAccountingBasis"), QStringLiteral("TaxEntity"), QStringLiteral("SegmentIndex"),
                    QStringLiteral("TotalSegmentsInSequence"), QStringLiteral("HeaderComment"),
                    QStringLiteral("OtherCriteria")},
                   {QStringLiteral("1.0"), QStringLiteral("RO"), QStringLiteral("RO-B"), Midnight(GetServerDate()),
                    QStringLiteral("SC VANTORA SOFT SRL"), QStringLiteral("QIRCONT RAPORTARE"), QStringLiteral("1.0"),
                    QStringLiteral("RON"), QStringLiteral("Romania"), QString(""), start, end, start.date().month(),
                    start.date().year(), end.date().month(), end.date().year(), QStringLiteral("A"),
                    QStringLiteral("Company"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("L"), QString("")},
                   true);
}

// --- Header, mappings -----------------------------------------------------------------------
void TFBORaportD406::CheckNoRefreshRunning() const
{
    if (RefreshRunning())
        RaiseError(QStringLiteral("Se readuc datele declaratiei. Asteptati terminarea operatiei in curs."));
}

void TFBORaportD406::ProcedureParams(StoredProc &proc, bool withLog) const
{
    // The parameters for procedures that run at once on the object's own connection. An empty date
    // is passed as a null that still has the type QDate, so the parameter keeps its type.
    // WorkerParams builds the same set for the worker thread, so the two have to be kept alike.
    proc.setParam(QStringLiteral("@Id406"), MasterValue(QStringLiteral("Id406")));
    const TField *s = Master.FieldByName(QStringLiteral("DataStart"));
    const TField *e = Master.FieldByName(QStringLiteral("DataEnd"));
    proc.setParam(QStringLiteral("@StartDate"), s->IsNull() ? QVariant(QMetaType::fromType<QDate>()) : QVariant(s->AsDateTime().date()));
    proc.setParam(QStringLiteral("@EndDate"), e->IsNull() ? QVariant(QMetaType::fromType<QDate>()) : QVariant(e->AsDateTime().date()));
    proc.setParam(QStringLiteral("@IdPersoana"), Session::instance().idPersoana);
    if (withLog)
        proc.setParam(QStringLiteral("@LogId"), CurrentLogId.toString(QUuid::WithBraces).toUpper());
}

void TFBORaportD406::RefreshHeader()
{
    if (MessageDialog(QStringLiteral("Doriti sa readuceti datele din header?"), MsgDlgType::Confirmation,
                      MsgDlgBtn::Yes | MsgDlgBtn::No) != MrResult::Yes)
        return;
    // Both checks come before the first change, so a refused refresh leaves the declaration and
    // its header as they were.
    CheckNoRefreshRunning();
    CheckPeriod();
    PostIfEditing(Master);
    // The declaration, its new header and the server's fill commit together: a failure half
    // way keeps the old header on the server and these changes pending, for another try.
    QList<TClientDataSet *> written;
    {
        Transaction tran(con());
        // The declaration is written first: a new one is not on the server yet, and both the
        // header and the fill procedure refer to it by Id406.
        written = ApplyDeltas({&Master});
        // Header may still show another declaration; it is brought to the current one before its
        // row is deleted.
        SyncDetailParams(Master, Header, false, false);
        if (!Header.IsEmpty() && !Header.FieldByName(QStringLiteral("Id406"))->IsNull())
            Header.Delete();
        // Append runs HeaderAfterInsert, which takes a new IdHeader and fills in the default
        // values and the period.
        Header.Append();
        Header.Post();
        // Sends the deletion of the old header and the new row together. The procedure below runs
        // on the same connection, so it sees these rows although they are not committed yet.
        written += ApplyDeltas({&Header});
        StoredProc sp(con(), QStringLiteral("saft.spD406_FillData_Header"));
        sp.setParam(QStringLiteral("@Id406"), MasterValue(QStringLiteral("Id406")));
        sp.execProc();
        tran.commit();
    }
    // The sent changes are marked as saved only after the commit. If anything above throws, this
    // line is not reached and they remain pending in the datasets.
    MergeChangeLogs(written);
    BusyCursor busy;
    // Reopened by force, because Id406 is the same but the server has changed the rows. Companie
    // has to be current before the next loop, whose datasets take their parameters from it.
    for (TClientDataSet *ds : {&Companie, &Header})
        ReopenFromMaster(*ds, true);
    for (TClientDataSet *ds : QList<TClientDataSet *>{&Adrese, &Contacte, &Persoane, &TaxRegistration, &ConturiBanci})
        SyncDetailParams(Companie, *ds, true, false);
}

void TFBORaportD406::RefreshMappings()
{
    if (MessageDialog(QStringLiteral("Doriti sa aduceti datele pentru mapare? Se vor aduce diferentele."),
                      MsgDlgType::Confirmation, MsgDlgBtn::Yes | MsgDlgBtn::No) != MrResult::Yes)
        return;
    CheckNoRefreshRunning();
    StoredProc sp(con(), QStringLiteral("saft.spD406_FillData_Mappings"));
    ProcedureParams(sp, false);
    sp.execProc();
    // All four datasets are closed, but only the tab on display is read again; the others are
    // opened when their tab is shown. Without a window the countries, tab 0, are taken.
    CloseDataSets({&MAPCountry, &MAPRegion, &MAPUM, &MAPAccountChart});
    SyncMappingTab(ActiveMappingTab ? ActiveMappingTab() : 0);
}

// --- Fills on a worker thread -------------------------------------------------------------------
QVariantMap TFBORaportD406::WorkerParams() const
{
    // Called in the object's own thread before the worker starts. The worker gets finished values
    // and has no need to touch Master, which belongs to this thread. The log id is written with
    // braces and in upper case, the same text by which Timer1Timer looks for the rows.
    const TField *s = Master.FieldByName(QStringLiteral("DataStart"));
    const TField *e = Master.FieldByName(QStringLiteral("DataEnd"));
    return {{QStringLiteral("@Id406"), MasterValue(QStringLiteral("Id406"))},
            {QStringLiteral("@StartDate"), s->IsNull() ? QVariant(QMetaType::fromType<QDate>()) : QVariant(s->AsDateTime().date())},
            {QStringLiteral("@EndDate"), e->IsNull() ? QVariant(QMetaType::fromType<QDate>()) : QVariant(e->AsDateTime().date())},
            {QStringLiteral("@IdPersoana"), Session::instance().idPersoana},
            {QStringLiteral("@LogId"), CurrentLogId.toString(QUuid::WithBraces).toUpper()}};
}

// Starts the fill and returns without waiting for it. Everything after that arrives through
// signals: failed shows the error, finished leads to RefreshDone, and refreshFinished tells the
// outside that the reload is over. If the question is answered with no, none of this happens and
// no signal follows.
void TFBORaportD406::StartRefresh(const QString &question, const QString &procedure, Done done)
{
    if (MessageDialog(question, MsgDlgType::Confirmation, MsgDlgBtn::Yes | MsgDlgBtn::No) != MrResult::Yes)
        return;
    // One fill at a time: a second one would mix its log and its data with the first's.
    CheckNoRefreshRunning();
    if (!Master.Active() || Master.IsEmpty())
        RaiseError(QStringLiteral("Alegeti o declaratie!"));
    // The new id separates this run's log rows from those of earlier runs. It must be set before
    // WorkerParams, which passes it to the procedure.
    CurrentLogId = QUuid::createUuid();
    const QVariantMap params = WorkerParams();
    ShowProgress(0, QStringLiteral("Start refresh"), false);
    ShowProgress(10, QStringLiteral("Asteptati fara a edita declaratia!!"), false);
    Timer1.setInterval(LogPollInterval);
    Timer1.start();
    // The worker gets a connection of its own, so this object's connection stays free for reading
    // the log while the procedure runs. The other side of this is that the procedure sees only
    // committed data, not the changes still pending in the datasets.
    auto *t = new TOpenThread(con().duplicate(), procedure, params);
    m_thread = t;
    // The signals are connected before the thread starts, so none is missed. As this object is the
    // receiver, Qt delivers them in its thread, where the lambdas may use the datasets and the
    // window. The connections end with the object.
    connect(t, &TOpenThread::failed, this, [this](const QString &text) { ShowProgressError(text, true); });
    // Comes after a failure too, so the reload takes place in both cases. The lambda captures only
    // done and not the thread, which deletes itself after this signal.
    connect(t, &QThread::finished, this, [this, done] {
        Timer1.stop();
        // A last look at the log a while after the end, for rows written at the very end.
        QTimer::singleShot(LogPollInterval, this, [this, done] { RefreshDone(done); });
    });
    t->start();
}

void TFBORaportD406::RefreshDone(Done done)
{
    try {
        // Reads the remaining log rows first, so they are shown before the messages about the
        // reload.
        Timer1Timer();
        switch (done) {
        case Done::GL:
            ShowProgress(70, QStringLiteral("Finished filling data"), false);
            // The tab on display is read again at once by SyncDataTab, the others when they are
            // next shown. The unforced call is enough for these datasets, since a closed one is
            // opened anew even though Id406 is unchanged.
            CloseDataSets({&qGL, &GLAccounts, &GLEntries, &PartnersBalance, &PartnersData});
            ShowProgress(80, QStringLiteral("Refresh data"), false);
            SyncDataTab(ActiveDataTab ? ActiveDataTab() : 0, false);
            break;
        case Done::Invoices:
            ShowProgress(70, QStringLiteral("Finished filling data"), false);
            CloseDataSets({&SaleInvoice, &PurchaseInvoice, &Products, &TaxTable});
            ShowProgress(80, QStringLiteral("Refresh data"), false);
            SyncDataTab(ActiveDataTab ? ActiveDataTab() : 0, false);
            break;
        case Done::Payments:
            ShowProgress(70, QStringLiteral("Finished filling data"), false);
            ShowProgress(80, QStringLiteral("Refresh data"), false);
            // Tab 7 holds the payments. It is read again by force, whichever tab is on display, so
            // nothing has to be closed beforehand.
            SyncDataTab(7, true);
            break;
        case Done::All:
            SyncDataTab(ActiveDataTab ? ActiveDataTab() : 0, false);
            break;
        }
    } catch (const std::exception &e) {
        // This code is called from a timer, and Qt does not support exceptions that leave an event
        // handler, so the error is shown in the progress window instead.
        ShowProgressError(QString::fromUtf8(e.what()), true);
    }
    // Reached after an error as well and passes enableOk as true, so the user is not left in front
    // of a progress window that cannot be closed.
    ShowProgress(100, QStringLiteral("Final"), true);
    // The thread is forgotten before the signal goes out, so a receiver of refreshFinished finds
    // the object done with this fill.
    m_thread.clear();
    emit refreshFinished();
}

void TFBORaportD406::RefreshGLData()
{
    // Raises an error while any account is unmapped, so the question is not even asked and no fill
    // starts. RefreshInvoices relies on the same check.
    CheckAccountMapping();
    StartRefresh(QStringLiteral("Doriti sa readuceti datele din note contabile?"),
                 QStringLiteral("saft.spD406_FillData_Journal"), Done::GL);
}

void TFBORaportD406::RefreshInvoices()
{
    CheckAccountMapping();
    StartRefresh(QStringLiteral("Doriti sa readuceti facturile? Verificati daca ati adus inainte GL"),
                 QStringLiteral("saft.spD406_FillData_Invoices"), Done::Invoices);
}

void TFBORaportD406::RefreshPayments()
{
    StartRefresh(QStringLiteral("Doriti sa readuceti platile? Verificati daca ati adus inainte GL"),
                 QStringLiteral("saft.spD406_FillData_Payments"), Done::Payments);
}

void TFBORaportD406::RefreshAllData()
{
    StartRefresh(QStringLiteral("Doriti sa readuceti toate datele? \\n\\r ATENTIE ... datele existente se vor sterge!"),
                 QStringLiteral("saft.spD406_FillData"), Done::All);
}

void TFBORaportD406::RefreshTaxTable()
{
    // This procedure runs on the object's own connection and is waited for, so there is no thread
    // or timer to follow. The tab is reloaded by force because Id406 is still the same.
    CheckNoRefreshRunning();
    StoredProc sp(con(), QStringLiteral("saft.spD406_FillData_TaxTable"));
    ProcedureParams(sp, true);
    sp.execProc();
    SyncDataTab(8, true);
}

void TFBORaportD406::Timer1Timer()
{
    // Called by the timer during a fill and once more by RefreshDone. Each call asks only for rows
    // of the current run with an id above the last one shown: after rows 41 and 42 the next query
    // starts above 42.
    qGetLog.close();
    qGetLog.setParamValue(QStringLiteral("LogId"), CurrentLogId.toString(QUuid::WithBraces).toUpper());
    qGetLog.setParamValue(QStringLiteral("LastId"), LastLogId);
    qGetLog.open();
    const int text = qGetLog.fieldIndex(QStringLiteral("LogText"));
    const int id = qGetLog.fieldIndex(QStringLiteral("id"));
    for (; !qGetLog.eof(); qGetLog.next()) {
        // The position stays at 20 for every row, since the log supplies texts but no measure of
        // how far the fill has come. RefreshDone moves it on.
        ShowProgress(20, qGetLog.value(text).toString(), false);
        LastLogId = std::max(LastLogId, qGetLog.value(id).toLongLong());
    }
    qGetLog.close();
}

// --- Validation and state ----------------------------------------------------------------------
void TFBORaportD406::ValidateData(bool showSuccess)
{
    CheckNoRefreshRunning();
    EditIfBrowse(Master);
    Master.FieldByName(QStringLiteral("DataGenerare"))->SetValue(Midnight(GetServerDate()));
    // The procedure checks what is stored on the server, so the generation date and all pending
    // edits are saved before it is called.
    ApplyUpdates();
    StoredProc sp(con(), QStringLiteral("saft.spD406_Validation"));
    sp.setParam(QStringLiteral("@Id406"), MasterValue(QStringLiteral("Id406")));
    sp.execProc();
    // The procedure leaves its findings in the Error column of the header, so the row is read
    // again by force before that column is looked at.
    ReopenFromMaster(Header, true);
    // The bank accounts take their parameters from the Companie row, so Companie has to be open
    // before they are read again.
    if (!Companie.Active())
        ReopenFromMaster(Companie, false);
    SyncDetailParams(Companie, ConturiBanci, true, false);
    const TField *err = Header.FindField(QStringLiteral("Error"));
    // A null or empty Error means the validation passed. Any text raises an error, which also
    // reaches a caller that asked for no success message, as the source made by XmlSource does.
    if (err && !err->IsNull() && !err->AsString().isEmpty())
        RaiseError(QStringLiteral("Aveti erori de validare!"));
    if (showSuccess)
        MessageDialog(QStringLiteral("Fara erori de validare preliminara!"), MsgDlgType::Confirmation, MsgDlgBtn::OK);
}

void TFBORaportD406::MarkValidated()
{
    // Sets state 1, shown as "Validat", and saves it. No validation runs here, so the caller has
    // to call ValidateData first.
    EditIfBrowse(Master);
    Master.FieldByName(QStringLiteral("State"))->SetValue(1);
    Master.Post();
    ApplyUpdates();
}

// --- Synchronisation of the tabs -----------------------------------------------------------------
void TFBORaportD406::ReopenFromMaster(TClientDataSet &ds, bool forced)
{
    // With forced set the rows are read again although Id406 has not changed; this is needed after
    // a server procedure has rewritten them.
    SyncDetailParams(Master, ds, forced, false);
}

void TFBORaportD406::SyncHeaderTabs()
{
    // Header and Companie depend on Master, and the datasets in the loop depend on Companie, so
    // the company must be in place before its details are synchronised.
    ReopenFromMaster(Header, false);
    ReopenFromMaster(Companie, false);
    for (TClientDataSet *ds : QList<TClientDataSet *>{&TaxRegistration, &Adrese, &Contacte, &Persoane, &ConturiBanci})
        SyncDetailParams(Companie, *ds, false, false);
}

void TFBORaportD406::ApplyPersonFilter()
{
    if (!Persoane.Active())
        return;
    const TField *idContact = Contacte.Active() ? Contacte.FindField(QStringLiteral("IdContact")) : nullptr;
    // Without a current contact the condition " 1 = 0 " hides every person. Leaving the filter off
    // instead would show the persons of all contacts together. With contact 7 as the current one
    // the filter is "IdContact = 7".
    Persoane.SetFilter(!idContact || Contacte.IsEmpty() || idContact->IsNull()
                           ? QStringLiteral(" 1 = 0 ")
                           : QStringLiteral("IdContact = %1").arg(idContact->AsLargeInt()));
    Persoane.SetFiltered(true);
}

void TFBORaportD406::SyncDataTab(int tab, bool forced)
{
    // The tab numbers are shared with ActiveDataTab and with the fixed calls for the partners (4),
    // the payments (7) and the tax table (8), so they have to be renumbered together. A number not
    // listed, such as 0, opens nothing.
    switch (tab) {
    case 1: ReopenFromMaster(GLAccounts, forced); break;
    case 2: {
        ReopenFromMaster(qGL, forced);
        const QVariant id = MasterValue(QStringLiteral("Id406"));
        const TParam *p = GLEntries.Params().FindParam(QStringLiteral("Id406"));
        // The ledger entries are opened through their filter and not by ReopenFromMaster, so the
        // test for stale data is made here: read again if forced, if closed, or if the parameter
        // still holds another declaration. The parameters must be set before the filter opens the
        // dataset.
        if (forced || !GLEntries.Active() || !p || p->Value != id) {
            FieldsToParams(Master, GLEntries);
            FilterGL.Execute(false);
        }
        break;
    }
    case 3: ReopenFromMaster(PartnersBalance, forced); break;
    case 4: ReopenFromMaster(PartnersData, forced); break;
    case 5:
        ReopenFromMaster(SaleInvoice, forced);
        ReopenFromMaster(qTotalSales, forced);
        break;
    case 6:
        ReopenFromMaster(PurchaseInvoice, forced);
        ReopenFromMaster(qTotalPurchase, forced);
        break;
    case 7:
        ReopenFromMaster(qPaymentHeader, forced);
        ReopenFromMaster(Payment, forced);
        break;
    case 8: ReopenFromMaster(TaxTable, forced); break;
    case 9: ReopenFromMaster(Products, forced); break;
    default: break;
    }
}

void TFBORaportD406::SyncMappingTab(int tab)
{
    // Countries, regions and units are common to all declarations and only need to be open. The
    // chart of accounts is kept per declaration, so it follows the current row of Master.
    switch (tab) {
    case 0: OpenDataSets(QList<TClientDataSet *>{&MAPCountry}, false); break;
    case 1: OpenDataSets(QList<TClientDataSet *>{&MAPRegion}, false); break;
    case 2: ReopenFromMaster(MAPAccountChart, false); break;
    case 3: OpenDataSets(QList<TClientDataSet *>{&MAPUM}, false); break;
    default: break;
    }
}

void TFBORaportD406::CheckAccountMapping()
{
    // Opens the chart of accounts for the current declaration, whichever tab is on display, so the
    // check does not depend on what the user has looked at.
    SyncMappingTab(2);
    ControlsOff off(MAPAccountChart);
    for (MAPAccountChart.First(); !MAPAccountChart.Eof(); MAPAccountChart.Next()) {
        const TField *f = MAPAccountChart.FieldByName(QStringLiteral("SymbolD406"));
        // A symbol made up of spaces counts as unmapped too. The loop stops at the first such
        // account, and a chart without rows passes.
        if (f->IsNull() || f->AsString().trimmed().isEmpty()) {
            // Called before the error is raised, so the window can bring up the mapping tab while
            // the dataset still stands on the unmapped account.
            if (OnShowAccountMapping)
                OnShowAccountMapping();
            RaiseError(QStringLiteral("Aveti conturi nemapate"));
        }
    }
}

void TFBORaportD406::FillEmptyCities()
{
    if (MessageDialog(QStringLiteral("Doriti sa puneti localitatea necunoscuta"), MsgDlgType::Confirmation,
                      MsgDlgBtn::Yes | MsgDlgBtn::No) != MrResult::Yes)
        return;
    // Makes sure the partners of the current declaration are loaded; rows already open for it are
    // kept, along with their pending edits.
    SyncDataTab(4, false);
    {
        // The block ends before the closing message, so the controls are active again when the
        // dialog appears.
        ControlsOff off(PartnersData);
        for (PartnersData.First(); !PartnersData.Eof(); PartnersData.Next()) {
            TField *city = PartnersData.FieldByName(QStringLiteral("City"));
            if (city->IsNull() || city->AsString().isEmpty()) {
                // Each row is posted on its own before Next moves on. Setting City also fills
                // CityEditabil through the handler from the constructor. The changes are made in
                // the dataset; this method does not send them to the server.
                PartnersData.Edit();
                city->SetValue(kNecompletat);
                PartnersData.Post();
            }
        }
    }
    MessageDialog(QStringLiteral("S-au completat localitatile lipsa cu \"Necompletat\""), MsgDlgType::Information,
                  MsgDlgBtn::OK);
}

void TFBORaportD406::SpellFieldNames(TClientDataSet &ds) const
{
    // PostgreSQL turns unquoted names into lower case, so a column written as DataStart comes back
    // as "datastart". This method finds the spelling used in the statements and puts it into the
    // display label; the field name itself is not changed.
    QString text;
    if (auto *q = qobject_cast<TQirClientDataSet *>(&ds)) {
        text = q->GetSQL().join(QLatin1Char(' '));
        // A "select *" names no columns, so the insert and update texts are searched as well; they
        // list them in their mixed spelling.
        for (TUpdateKind k : {ukInsert, ukModify})
            text += QLatin1Char(' ') + q->Update().SQL(k).join(QLatin1Char(' '));
    } else if (&ds == &GLEntries) {
        text = qGLEntries.sql();
    }
    for (int i = 0; i < ds.FieldCount(); ++i) {
        TField *f = ds.Fields(i);
        const QString name = f->FieldName();
        // Skips fields that already have a label of their own and fields whose name contains a
        // capital letter, so labels set in the constructor are kept.
        if (f->DisplayLabel() != name || name != name.toLower())
            continue;
        // The word boundaries keep "name" from being found inside "NameXML", and escape makes any
        // special character in a field name count as plain text.
        const QRegularExpression word(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(name)),
                                      QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch m = word.match(text);
        // The first occurrence in the text decides. If it is itself in lower case, or the name
        // does not occur at all, the label stays as it was.
        if (m.hasMatch() && m.captured(0) != name)
            f->SetDisplayLabel(m.captured(0));
    }
}
