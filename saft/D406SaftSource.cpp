#include "D406SaftSource.h"

#include "Connection.h"
#include "Query.h"
#include "QirException.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

const char *const D406SaftSource::DefaultFallbackIban = "RO49AAAA1B31007593840000";

namespace {

const char *const SqlHeader = "select * from saft.d406_Header where Id406 = :Id406";
const char *const SqlCompany = "select * from saft.d406_Parteneri where isSelf = 1 and Id406 = :Id406";
const char *const SqlAddresses =
    "select a.*, t.Nume as AddressTypeLK from saft.d406_Adrese a "
    "left join saft.DictionaryItem t on t.IdDictionaryItem = a.IdTipAdresa "
    "where a.IdPartener = :IdPartener order by a.IdAdresa";
const char *const SqlContacts = "select * from saft.d406_Contacts where IdPartener = :IdPartener order by IdContact";
const char *const SqlPersons = "select * from saft.d406_Persoane where IdContact = :IdContact order by IdPersoana";
const char *const SqlTaxRegistrations =
    "select * from saft.d406_HeaderTaxRegistration where IdPartener = :IdPartener order by IdTaxRegistration";
const char *const SqlBankAccounts =
    "select * from saft.d406_BankAccount where IdPartener = :IdPartener and Id406 = :Id406 order by IdContBanca";

// Accounts summed per D406 account; a Bifunctional account shows only its net side. The
// nomenclature keeps each version of an account: its description is the current version's.
const char *const SqlAccounts =
    "with g as ("
    " select m.AccountID, m.GroupingCategory, m.GroupingCode, m.AccountType, m.AccountCreationDate,"
    "  d.RomanianDescription as AccountDescription,"
    "  sum(m.OpeningDebitBalance) as od, sum(m.OpeningCreditBalance) as oc,"
    "  sum(m.ClosingDebitBalance) as cd, sum(m.ClosingCreditBalance) as cc"
    " from saft.d406m_GeneralLedgerAccounts m"
    " left join saft.d406_Dic_AccountChart d on upper(d.AccountSymbol) = upper(m.AccountID) and d.AccountChartType = 'SOCCOM'"
    "  and d.IsLast = 1"
    " where m.Id406 = :Id406"
    " group by m.AccountID, m.GroupingCategory, m.GroupingCode, m.AccountType, m.AccountCreationDate, d.RomanianDescription)"
    " select AccountID, AccountDescription, GroupingCategory, GroupingCode, AccountType, AccountCreationDate,"
    "  case when AccountType = 'Bifunctional' then case when od - oc > 0 then od - oc else 0.0 end else od end as OpeningDebitBalance,"
    "  case when AccountType = 'Bifunctional' then case when od - oc > 0 then 0.0 else oc - od end else oc end as OpeningCreditBalance,"
    "  case when AccountType = 'Bifunctional' then case when cd - cc > 0 then cd - cc else 0.0 end else cd end as ClosingDebitBalance,"
    "  case when AccountType = 'Bifunctional' then case when cd - cc > 0 then 0.0 else cc - cd end else cc end as ClosingCreditBalance"
    " from g order by AccountID";

const char *const SqlPartners =
    "select p.IdPartner406, p.AccountID, p.OpeningDebitBalance, p.OpeningCreditBalance, p.ClosingDebitBalance,"
    " p.ClosingCreditBalance, pp.RegistrationNumber, pp.Name, a.CountryCode,"
    " case when a.Region like 'RO-%' then a.Region else 'RO-' || a.Region end as Region,"
    " a.PostalCode, a.City, a.Building, a.AdditionalAddressDetail, a.Number, a.StreetName,"
    " coalesce(b.IBANNumber, cast(:FallbackIBAN as varchar)) as IBANNumber, d.Nume as AddressType,"
    " saft.fnD406_PartnerId(pp.IdPartnerType, pp.RegistrationNumber, a.CountryCode, pp.IdPartener, true) as RegNumberXML,"
    " saft.fnEscapeforXML(pp.Name) as NameXML"
    " from saft.d406m_Partners p"
    " join saft.d406_Parteneri pp on pp.IdPartener = p.IdPartener and pp.Id406 = p.Id406"
    // one address and one bank account each: a partner the user gave two is still listed once
    " join lateral (select * from saft.d406_Adrese a where a.IdPartener = pp.IdPartener"
    "  order by a.IsDefault desc nulls last, a.IdAdresa limit 1) a on true"
    " left join lateral (select b.IBANNumber from saft.d406_BankAccount b where b.IdPartener = p.IdPartener"
    "  and b.id406 = p.Id406 order by b.IdContBanca limit 1) b on true"
    " join saft.DictionaryItem d on d.IdDictionaryItem = a.IdTipAdresa"
    " where p.IsSupplier = :IsSupplier and p.Id406 = :Id406"
    " order by p.IdPartner406";

const char *const SqlTaxTable = "select * from saft.fnD406_TaxTable(:Id406)";

// The setting "D406ScrieProduse" = "0" keeps the element empty, as files were before products.
const char *const SqlProducts =
    "select * from saft.d406_Products where Id406 = :Id406"
    " and coalesce(dbo.fnAppParamGet('D406ScrieProduse', 'VAL'), '1') <> '0' order by ProductCode";

const char *const SqlUnits =
    "select distinct InvoiceUOM as UnitOfMeasure from saft.d406_PurchaseInvoiceDetail where Id406 = :Id406"
    " union select distinct InvoiceUOM from saft.d406_SaleInvoiceDetail where Id406 = :Id406 order by 1";

const char *const SqlPrepare = "select ChunkNr from saft.fnD406_GLXMLPrepare(:Id406)";

const char *const SqlLedgerTotals =
    "select gl.Id406, gl.Id406GL, gl.NumberOfEntries, gl.TotalDebit, gl.TotalCredit, gl.Error, j.Id406 as Id406_1,"
    " j.Id406GL as Id406GL_1, j.IdJournal, j.JournalID, j.Description, j.Type"
    " from saft.d406GL gl join saft.d406GL_Journal j on j.Id406GL = gl.Id406GL where gl.Id406 = :Id406"
    " order by j.IdJournal";

// Only the columns the file is written from: the rest would be sent and parsed for nothing.
const char *const SqlLedgerChunk =
    "select TransactionID, Period, PeriodYear, TransactionDate, Description, SystemEntryDate, GLPostingDate,"
    " CustomerID, SupplierID, SystemID, RecordID, AccountID, SourceDocumentID, TransactionLine_Description, IsDebit,"
    " Amount, CurrencyCode, CurrencyAmount, ExchangeRate, TaxType, TaxCode, TaxInfo_Amount, TaxInfo_CurrencyCode,"
    " TaxInfo_CurrencyAmount, TaxInfo_ExchangeRate"
    " from saft.d406GL_XML where Id406 = :Id406 and Chunk = :ChunkNr"
    " order by IdJournalTransaction, IdJournalTransactionLine";

// Invoice lines: %1 is the line table, %2 its key, %3 the partner column of the file. Only the
// columns the file is written from.
const char *const SqlInvoices =
    "select i.InvoiceNo, cast(i.IdSpatiu as varchar(20)) || ';' || cast(i.IdDocument as varchar(20)) as TransactionID,"
    " i.AccountID, i.InvoiceDate, i.InvoiceType, i.SelfBillingIndicator, i.GLPostingDate, i.LineNumber,"
    " i.GoodsServicesID, i.ProductCode, i.ProductDescription, i.Quantity, i.InvoiceUOM, i.UnitPrice, i.TaxPointDate,"
    " i.Description, i.InvoiceLineAmount_Amount, i.InvoiceLineAmount_CurrencyCode, i.InvoiceLineAmount_CurrencyAmount,"
    " i.InvoiceLineAmount_ExchangeRate, i.DebitCreditIndicator, i.TaxInfo_TaxType, i.TaxInfo_TaxCode,"
    " i.TaxInfo_TaxPercentage, i.TaxInfo_TaxBase, i.TaxInfo_TaxAmount_Amount, i.TaxInfo_TaxAmount_CurrencyCode,"
    " i.TaxInfo_TaxAmount_CurrencyAmount, i.TaxInfo_TaxAmount_ExchangeRate, i.TaxInfo_TaxDeclarationPeriod,"
    " p.RegNumberXML as %3, a.City, a.CountryCode as Country"
    " from saft.%1 i"
    " left join saft.d406_Parteneri p on p.IdPartener = i.IdPartener and p.Id406 = i.Id406"
    // the partner's default address, once for every line
    " left join (select distinct on (a.IdPartener) a.IdPartener, a.City, a.CountryCode from saft.d406_Adrese a"
    "  where a.Id406 = :Id406 order by a.IdPartener, a.IsDefault desc, a.IdAdresa) a on a.IdPartener = p.IdPartener"
    " where i.Id406 = :Id406 order by 2, i.IdElemDocument, i.%2";

const char *const SqlInvoiceTotals =
    "select count(distinct IdAccountingNote) as NumberOfEntries,"
    " sum(case when DebitCreditIndicator = 'D' then 1 else 0 end * InvoiceLineAmount_Amount) as TotalDebit,"
    " sum(case when DebitCreditIndicator = 'C' then 1 else 0 end * InvoiceLineAmount_Amount) as TotalCredit"
    " from saft.%1 where Id406 = :Id406";

const char *const SqlPayments =
    "select coalesce(c.RegNumberXML, d.Line_CustomerId) as CustomerID, coalesce(s.RegNumberXML, d.Line_SupplierId) as SupplierID,"
    " d.*, t.*"
    " from saft.d406_PaymentDetail d"
    " left join saft.d406_Parteneri c on c.IdPartener::text = d.Line_CustomerId and c.Id406 = d.Id406"
    " left join saft.d406_Parteneri s on s.IdPartener::text = d.Line_SupplierId and s.Id406 = d.Id406"
    " left join saft.d406_PaymentDetailTaxInformation t on t.Id406PaymentDetail = d.Id406PaymentDetail"
    " where d.Id406 = :Id406"
    " order by d.TransactionID, d.Id406PaymentDetail, t.Id406PaymentDetailTaxInformation";

const char *const SqlPaymentTotals =
    "select count(distinct TransactionID) as NumberOfEntries,"
    " sum(case when Line_DebitCreditIndicator = 'D' then 1 else 0 end * Line_PaymentLineAmount_Amount) as TotalDebit,"
    " sum(case when Line_DebitCreditIndicator = 'D' then 0 else 1 end * Line_PaymentLineAmount_Amount) as TotalCredit"
    " from saft.d406_PaymentDetail where Id406 = :Id406";

} // namespace

struct D406SaftSource::Queries
{
    explicit Queries(Connection &c)
        : header(c, SqlHeader), company(c, SqlCompany), addresses(c, SqlAddresses), contacts(c, SqlContacts),
          persons(c, SqlPersons), taxRegistrations(c, SqlTaxRegistrations), bankAccounts(c, SqlBankAccounts),
          accounts(c, SqlAccounts), partners(c, SqlPartners), taxTable(c, SqlTaxTable), units(c, SqlUnits),
          products(c, SqlProducts),
          prepare(c, SqlPrepare), ledgerTotals(c, SqlLedgerTotals), ledgerChunk(c, SqlLedgerChunk),
          salesTotals(c, QString::fromLatin1(SqlInvoiceTotals).arg(QLatin1StringView("d406_SaleInvoiceDetail"))),
          sales(c, QString::fromLatin1(SqlInvoices).arg(QLatin1StringView("d406_SaleInvoiceDetail"),
                                                        QLatin1StringView("Id406SaleInvoiceDetail"),
                                                        QLatin1StringView("CustomerID"))),
          purchaseTotals(c, QString::fromLatin1(SqlInvoiceTotals).arg(QLatin1StringView("d406_PurchaseInvoiceDetail"))),
          purchases(c, QString::fromLatin1(SqlInvoices).arg(QLatin1StringView("d406_PurchaseInvoiceDetail"),
                                                            QLatin1StringView("Id406PurchaseInvoiceDetail"),
                                                            QLatin1StringView("SupplierID"))),
          paymentTotals(c, SqlPaymentTotals), payments(c, SqlPayments), none(c)
    {
        // The long lists are streamed so memory does not grow with the declaration. A ledger
        // chunk is small: it comes in one answer, cheaper than row by row.
        for (Query *q : {&sales, &purchases, &payments})
            q->setForwardOnly(true);
    }

    Query header, company, addresses, contacts, persons, taxRegistrations, bankAccounts;
    Query accounts, partners, taxTable, units, products;
    Query prepare, ledgerTotals, ledgerChunk;
    Query salesTotals, sales, purchaseTotals, purchases, paymentTotals, payments;
    Query none;   // never opened: a list without lines
};

// The server answers the ledger's chunks and then the documents' lines on a connection of its
// own while the writer formats what came before, so reading and writing overlap. Each part is one
// answer of the server (a chunk, or a block of lines fetched through a cursor): no copy for every
// line. A few parts at most wait in memory.
class D406SaftSource::ChunkReader
{
public:
    ChunkReader(std::unique_ptr<Connection> con, int id406, qint64 chunks, QList<QString> documents)
        : m_con(std::move(con)), m_id406(id406), m_chunks(chunks), m_documents(std::move(documents)),
          m_thread([this] { run(); })
    {
    }

    ~ChunkReader()
    {
        {
            // An export that ends early (failed, or its file refused) does not wait for the
            // server to finish a sort or a lock wait nobody will read: the running statement is
            // cancelled, again while the reader is still at work (it may have just started one).
            std::unique_lock lock(m_mutex);
            m_stop = true;
            m_changed.notify_all();
            while (!m_done) {
                if (m_canceller)
                    m_canceller->cancel();
                m_changed.wait_for(lock, std::chrono::milliseconds(200));
            }
        }
        m_thread.join();
    }

    // The parts of a list in order: ledger chunks are list 0, the documents 1, 2, ...; nullptr
    // after a document list's last part. Raises what the reading raised.
    std::unique_ptr<Query> next(int list)
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return !m_ready.empty() || m_error || m_done; });
            if (m_ready.empty()) {
                if (m_error)
                    std::rethrow_exception(m_error);
                RaiseError(QStringLiteral("Eroare interna: nu mai sunt linii de citit."));
            }
            Part p = std::move(m_ready.front());
            m_ready.pop_front();
            m_changed.notify_all();
            if (p.list == list)
                return std::move(p.rows);
            if (p.list > list)
                RaiseError(QStringLiteral("Eroare interna: liniile declaratiei s-au citit in alta ordine."));
            // what is left of a list the writer has done with
        }
    }

private:
    // Enough to keep the server busy while the master files are written (a chunk is well under
    // a megabyte).
    static constexpr size_t Ahead = 24;
    static constexpr int FetchRows = 2000;

    struct Part
    {
        int list;
        std::unique_ptr<Query> rows;
    };

    bool stopping()
    {
        std::lock_guard lock(m_mutex);
        return m_stop;
    }

    bool waitForRoom()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_stop || m_ready.size() < Ahead; });
        return !m_stop;
    }

    void push(int list, std::unique_ptr<Query> rows)
    {
        std::lock_guard lock(m_mutex);
        m_ready.push_back({list, std::move(rows)});
        m_changed.notify_all();
    }

    std::unique_ptr<Query> fetch(int d)
    {
        auto q = std::make_unique<Query>(*m_con, QStringLiteral("fetch forward %1 from d406_lines%2").arg(FetchRows).arg(d));
        q->open();
        return q;
    }

    bool readDocuments()
    {
        // One read-only transaction holds the cursors; the export's lock keeps the rows as they are.
        // Each list's first block is fetched at once, so the server sorts every list while the
        // ledger is still being written.
        m_con->beginTransaction();
        std::vector<std::unique_ptr<Query>> first;
        for (int d = 0; d < m_documents.size(); ++d) {
            if (stopping())
                return false;
            Query declare(*m_con, QStringLiteral("declare d406_lines%1 no scroll cursor for ").arg(d) + m_documents.at(d));
            declare.setParamValue(QStringLiteral("Id406"), m_id406);
            declare.exec();
            first.push_back(fetch(d));
        }
        for (int d = 0; d < m_documents.size(); ++d) {
            std::unique_ptr<Query> q = std::move(first[size_t(d)]);
            for (;;) {
                if (!waitForRoom())
                    return false;
                const bool more = q->recordCount() == FetchRows;
                if (!q->eof())
                    push(d + 1, std::move(q));
                if (!more)
                    break;
                q = fetch(d);
            }
            push(d + 1, nullptr);
            if (stopping())
                return false;
            m_con->execute(QStringLiteral("close d406_lines%1").arg(d));
        }
        m_con->commitTransaction();
        return true;
    }

    void run()
    {
        try {
            m_con->open();
            {
                std::lock_guard lock(m_mutex);
                m_canceller = std::make_unique<QueryCanceller>(*m_con);
            }
            bool going = true;
            for (qint64 i = 1; going && i <= m_chunks; ++i) {
                going = waitForRoom();
                if (!going)
                    break;
                auto q = std::make_unique<Query>(*m_con, QString::fromLatin1(SqlLedgerChunk));
                q->setParamValue(QStringLiteral("Id406"), m_id406);
                q->setParamValue(QStringLiteral("ChunkNr"), i);
                q->open();
                push(0, std::move(q));
            }
            if (going && !m_documents.isEmpty())
                readDocuments();
        } catch (...) {
            std::lock_guard lock(m_mutex);
            m_error = std::current_exception();
        }
        finish();
    }

    void finish()
    {
        try {
            m_con->close();
        } catch (...) {
        }
        std::lock_guard lock(m_mutex);
        m_canceller.reset();   // the connection is gone: nothing left to cancel
        m_done = true;
        m_changed.notify_all();
    }

    std::unique_ptr<Connection> m_con;
    const int m_id406;
    const qint64 m_chunks;
    const QList<QString> m_documents;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Part> m_ready;
    std::exception_ptr m_error;
    std::unique_ptr<QueryCanceller> m_canceller;
    bool m_stop = false;
    bool m_done = false;
    std::thread m_thread;   // last: starts when the rest is ready
};

D406SaftSource::D406SaftSource(Connection &con, int id406, const QString &fallbackIban)
    : m_con(con), m_id406(id406), m_fallbackIban(fallbackIban), m_q(std::make_unique<Queries>(con))
{
    // Held until the export ends: a fill or another export of this declaration is refused meanwhile.
    Query lock(m_con, QStringLiteral("select saft.fnD406_Lock(:Id406)"));
    lock.setParamValue(QStringLiteral("Id406"), m_id406);
    lock.open();
}

D406SaftSource::~D406SaftSource()
{
    try {
        m_part.reset();
        m_chunk.reset();
        m_reader.reset();
        m_documentReader.reset();
        m_q.reset();   // a streaming query keeps the connection busy
        Query unlock(m_con, QStringLiteral("select saft.fnD406_Unlock(:Id406)"));
        unlock.setParamValue(QStringLiteral("Id406"), m_id406);
        unlock.open();
    } catch (const std::exception &) {
        // A lost connection has given the lock back already.
    }
}

Query &D406SaftSource::openFor(Query &q)
{
    q.close();
    q.setParamValue(QStringLiteral("Id406"), m_id406);
    if (q.hasParam(QStringLiteral("IdPartener")))
        q.setParamValue(QStringLiteral("IdPartener"), companyId());
    q.open();
    return q;
}

QVariant D406SaftSource::companyId()
{
    Query &c = m_q->company;
    if (!c.isOpen()) {
        c.setParamValue(QStringLiteral("Id406"), m_id406);
        c.open();
    }
    if (c.eof())
        return QVariant(QMetaType::fromType<int>());
    c.first();
    return c.value(QStringLiteral("IdPartener"));
}

QString D406SaftSource::fallbackIban()
{
    if (m_fallbackIban.isEmpty()) {
        Query q(m_con, QStringLiteral("select dbo.fnAppParamGet(:Cod, 'VAL') as Val"));
        q.setParamValue(QStringLiteral("Cod"), QStringLiteral("D406FallbackIBAN"));
        q.open();
        const QString v = q.eof() ? QString() : q.value(0).toString().trimmed();
        m_fallbackIban = v.isEmpty() ? QString::fromLatin1(DefaultFallbackIban) : v;
    }
    return m_fallbackIban;
}

void D406SaftSource::validateData()
{
    Query stamp(m_con, QStringLiteral("update saft.d406 set DataGenerare = cast(localtimestamp as date) where Id406 = :Id406"));
    stamp.setParamValue(QStringLiteral("Id406"), m_id406);
    stamp.exec();
    Query run(m_con, QStringLiteral("call saft.spD406_Validation(:Id406)"));
    run.setParamValue(QStringLiteral("Id406"), m_id406);
    run.exec();
    Query &h = openFor(m_q->header);
    if (!h.eof() && !h.value(QStringLiteral("Error")).toString().isEmpty())
        RaiseError(QStringLiteral("Aveti erori de validare!"));
}

Query &D406SaftSource::header() { return openFor(m_q->header); }

Query &D406SaftSource::company()
{
    m_q->company.close();
    return openFor(m_q->company);
}

Query &D406SaftSource::addresses() { return openFor(m_q->addresses); }
Query &D406SaftSource::contacts() { return openFor(m_q->contacts); }

Query &D406SaftSource::persons(const QVariant &idContact)
{
    Query &q = m_q->persons;
    q.close();
    q.setParamValue(QStringLiteral("IdContact"), idContact);
    q.open();
    return q;
}

Query &D406SaftSource::taxRegistrations() { return openFor(m_q->taxRegistrations); }
Query &D406SaftSource::bankAccounts() { return openFor(m_q->bankAccounts); }
Query &D406SaftSource::accounts() { return openFor(m_q->accounts); }

Query &D406SaftSource::partners(bool suppliers)
{
    Query &q = m_q->partners;
    q.close();
    q.setParamValue(QStringLiteral("IsSupplier"), suppliers ? 1 : 0);
    q.setParamValue(QStringLiteral("FallbackIBAN"), fallbackIban());
    return openFor(q);
}

Query &D406SaftSource::taxTable() { return openFor(m_q->taxTable); }
Query &D406SaftSource::units() { return openFor(m_q->units); }
Query &D406SaftSource::products() { return openFor(m_q->products); }

qint64 D406SaftSource::prepareLedger()
{
    m_part.reset();
    m_chunk.reset();
    m_reader.reset();
    m_documentReader.reset();
    Query &q = openFor(m_q->prepare);
    const qint64 n = q.eof() || q.isNull(0) ? 0 : q.value(0).toLongLong();
    q.close();
    // Read from here on in the writer's order, chunk 1 first; reading them is about as long as
    // writing them. The documents' lines are sorted meanwhile on a connection of their own.
    // Without a second connection this one reads each when asked.
    m_reader = std::make_unique<ChunkReader>(m_con.duplicate(), m_id406, n, QList<QString>{});
    m_documentReader = std::make_unique<ChunkReader>(
        m_con.duplicate(), m_id406, 0, QList<QString>{m_q->sales.sql(), m_q->purchases.sql(), m_q->payments.sql()});
    m_nextChunk = 1;
    return n;
}

Query &D406SaftSource::ledgerTotals() { return openFor(m_q->ledgerTotals); }

Query &D406SaftSource::ledgerChunk(qint64 chunk)
{
    if (m_reader && chunk == m_nextChunk) {
        try {
            m_chunk = m_reader->next(0);
            ++m_nextChunk;
            return *m_chunk;
        } catch (const std::exception &) {
            // No second connection (the server's limit, say): this one reads the rest.
        }
    }
    m_reader.reset();   // out of order or failed: each chunk read when asked
    m_q->ledgerChunk.setParamValue(QStringLiteral("ChunkNr"), chunk);
    return openFor(m_q->ledgerChunk);
}

Query &D406SaftSource::documents(int list, Query &whole)
{
    if (m_documentReader) {
        try {
            m_part = m_documentReader->next(list);
            m_partList = list;
            return m_part ? *m_part : m_q->none;
        } catch (const std::exception &) {
            // Nothing of this list is written yet: this connection reads it all.
            m_part.reset();
            m_documentReader.reset();
        }
    }
    return openFor(whole);
}

Query *D406SaftSource::nextPart(Query &part)
{
    if (!m_documentReader || !m_part || &part != m_part.get())
        return nullptr;   // the list came whole
    m_part = m_documentReader->next(m_partList);
    return m_part.get();
}

Query &D406SaftSource::salesTotals() { return openFor(m_q->salesTotals); }
Query &D406SaftSource::sales() { return documents(1, m_q->sales); }
Query &D406SaftSource::purchaseTotals() { return openFor(m_q->purchaseTotals); }
Query &D406SaftSource::purchases() { return documents(2, m_q->purchases); }
Query &D406SaftSource::paymentTotals() { return openFor(m_q->paymentTotals); }
Query &D406SaftSource::payments() { return documents(3, m_q->payments); }
