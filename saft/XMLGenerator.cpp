/*
 * Writes a declaration as one XML document, row by row from the queries of m_source. GenerateFile
 * drives it: WriteFile has the data validated, writes to a temporary file and commits it, and only
 * then does the validator run on the result. writeDocument fixes the order of the sections, which
 * map columns to elements through the FieldList constants. Elements with nested content stand in
 * those lists as bracketed tokens, which writeBlock expands. m_out is set only while WriteFile is
 * writing, m_chunks must be filled before writeLedger runs, and m_purchases tells writeBlock which
 * partner to name.
 */
#include "XMLGenerator.h"

#include "D406XmlSource.h"
#include "DbError.h"
#include "Decimal.h"
#include "DukValidator.h"
#include "Query.h"
#include "QirException.h"
#include "XmlLineWriter.h"

#include <QFile>
#include <QSaveFile>

#include <cstring>

namespace {

// These tokens must match the bracketed entries of the field lists below character for character.
// writeBlock compares whole strings and writes nothing for a token it does not know, so a
// misspelled one would drop its block silently.
const QString BlockCompany = QStringLiteral("<Company>");
const QString BlockSelection = QStringLiteral("<SelectionCriteria>");
const QString BlockFlatTaxRate = QStringLiteral("<FlatTaxRate>");
const QString BlockPartnerInfo = QStringLiteral("<PartnerInfo>");
const QString BlockInvoiceLineAmount = QStringLiteral("<InvoiceLineAmount>");

// The schema spells this element with a lower-case "s".
const FieldList HeaderFields{"AuditFileVersion", "AuditFileCountry", "AuditFileRegion", "AuditFileDateCreated",
                             "SoftwareCompanyName", "SoftwareID", "SoftwareVersion", "<Company>",
                             "DefaultCurrencyCode", "<SelectionCriteria>", "HeaderComment", "SegmentIndex",
                             "TotalSegmentsInsequence;TotalSegmentsInSequence", "TaxAccountingBasis", "TaxEntity"};
// In these lists an entry is the element name, then after a semicolon the column it is read from
// when the two differ, and after a second one the text that stands for a missing value. The order
// of the entries matters, because the schema fixes the order of the elements.
const FieldList CompanyFields{"RegistrationNumber", "Name"};
const FieldList AddressFields{"StreetName", "Number", "AdditionalAddressDetail", "Building", "City",
                              "PostalCode", "Region", "Country;CountryCode", "AddressType;AddressTypeLK"};
const FieldList PersonFields{"FirstName", "LastName"};
const FieldList ContactFields{"Telephone", "Email", "Website"};
const FieldList TaxRegistrationFields{"TaxRegistrationNumber", "TaxType", "TaxNumber", "TaxAuthority",
                                      "TaxVerificationDate"};
const FieldList BankFields{"IBANNumber"};
const FieldList SelectionFields{"TaxReportingJurisdiction", "CompanyEntity", "PeriodStart", "PeriodStartYear",
                                "PeriodEnd", "PeriodEndYear"};

// The registration number comes from RegNumberXML, the same column that fills CustomerID and
// SupplierID in the balance lists below, so the identifier of a partner agrees with its
// registration number.
const FieldList PartnerNameFields{"RegistrationNumber;RegNumberXML", "Name;NameXML"};
const FieldList PartnerAddressFields{"StreetName", "Number", "AdditionalAddressDetail", "Building", "City",
                                     "PostalCode", "Region", "Country;CountryCode"};
const FieldList CustomerBalanceFields{"CustomerID;RegNumberXML", "AccountID", "OpeningDebitBalance",
                                      "ClosingDebitBalance"};
const FieldList SupplierBalanceFields{"SupplierID;RegNumberXML", "AccountID", "OpeningDebitBalance",
                                      "ClosingDebitBalance"};

// The description is read from the code column itself, so the element repeats the code. The tax
// code and unit lists do the same.
const FieldList TaxTypeFields{"TaxType", "Description;TaxType"};
const FieldList TaxCodeFields{"TaxCode", "Description;TaxCode", "<FlatTaxRate>", "BaseRate", "Country"};
const FieldList FlatTaxRateFields{"Amount;FlatTaxRate_Amount", "CurrencyCode;FlatTaxRate_CurrencyCode",
                                  "CurrencyAmount;FlatTaxRate_CurrencyAmount", "ExchangeRate;FlatTaxRate_ExchangeRate"};
const FieldList UnitFields{"UnitOfMeasure", "Description;UnitOfMeasure"};
const FieldList ProductFields{"ProductCode", "GoodsServicesID", "ProductGroup", "Description", "ProductCommodityCode",
                              "UOMBase", "UOMStandard", "UOMToUOMBaseConversionFactor"};

const FieldList TotalsFields{"NumberOfEntries", "TotalDebit", "TotalCredit"};
const FieldList JournalFields{"JournalID", "Description", "Type"};
const FieldList TransactionFields{"TransactionID", "Period", "PeriodYear", "TransactionDate", "Description",
                                  "SystemEntryDate", "GLPostingDate", "CustomerID;CustomerID;0",
                                  "SupplierID;SupplierID;0", "SystemID"};
// The schema wants SourceDocumentID before the partners of the line.
const FieldList TransactionLineFields{"RecordID", "AccountID", "SourceDocumentID", "CustomerID;CustomerID;0",
                                      "SupplierID;SupplierID;0", "Description;TransactionLine_Description"};
const FieldList AmountFields{"Amount", "CurrencyCode", "CurrencyAmount", "ExchangeRate"};
const FieldList LedgerTaxFields{"TaxType", "TaxCode"};
const FieldList LedgerTaxAmountFields{"Amount;TaxInfo_Amount", "CurrencyCode;TaxInfo_CurrencyCode",
                                      "CurrencyAmount;TaxInfo_CurrencyAmount", "ExchangeRate;TaxInfo_ExchangeRate"};

const FieldList InvoiceHeadFields{"InvoiceNo", "<PartnerInfo>", "AccountID", "InvoiceDate", "InvoiceType",
                                  "SelfBillingIndicator", "GLPostingDate", "TransactionID"};
const FieldList CustomerInfoFields{"CustomerID"};
const FieldList SupplierInfoFields{"SupplierID"};
const FieldList BillingAddressFields{"City", "Country"};
// The unit price is kept with four decimals, but the file takes a monetary value of two.
const FieldList InvoiceLineFields = FieldList{"LineNumber", "AccountID", "GoodsServicesID", "ProductCode",
                                              "ProductDescription", "Quantity", "InvoiceUOM", "UnitPrice",
                                              "TaxPointDate", "Description", "<InvoiceLineAmount>",
                                              "DebitCreditIndicator"}.withDecimals("UnitPrice", 2);
const FieldList InvoiceLineAmountFields{"Amount;InvoiceLineAmount_Amount", "CurrencyCode;InvoiceLineAmount_CurrencyCode",
                                        "CurrencyAmount;InvoiceLineAmount_CurrencyAmount",
                                        "ExchangeRate;InvoiceLineAmount_ExchangeRate"};
const FieldList InvoiceTaxFields{"TaxType;TaxInfo_TaxType", "TaxCode;TaxInfo_TaxCode",
                                 "TaxPercentage;TaxInfo_TaxPercentage", "TaxBase;TaxInfo_TaxBase"};
// After the tax amount, where the schema places it.
const FieldList InvoiceTaxPeriodFields{"TaxDeclarationPeriod;TaxInfo_TaxDeclarationPeriod"};
// Shared by invoices and payments: both queries must supply these TaxInfo_TaxAmount columns under
// the same names.
const FieldList TaxAmountFields{"Amount;TaxInfo_TaxAmount_Amount", "CurrencyCode;TaxInfo_TaxAmount_CurrencyCode",
                                "CurrencyAmount;TaxInfo_TaxAmount_CurrencyAmount",
                                "ExchangeRate;TaxInfo_TaxAmount_ExchangeRate"};

const FieldList PaymentFields{"PaymentRefNo", "Period", "PeriodYear", "TransactionID", "TransactionDate",
                              "PaymentMethod", "Description", "SystemID", "SourceID"};
// A payment line names one partner; the file wants both, "0" standing for none as in the ledger.
const FieldList PaymentLineFields{"LineNumber;Line_LineNumber", "AccountID;Line_AccountID", "CustomerID;CustomerID;0",
                                  "SupplierID;SupplierID;0", "DebitCreditIndicator;Line_DebitCreditIndicator"};
const FieldList PaymentLineAmountFields{"Amount;Line_PaymentLineAmount_Amount",
                                        "CurrencyCode;Line_PaymentLineAmount_CurrencyCode",
                                        "CurrencyAmount;Line_PaymentLineAmount_CurrencyAmount",
                                        "ExchangeRate;Line_PaymentLineAmount_ExchangeRate"};
const FieldList PaymentTaxFields{"TaxType;TaxInfo_TaxType", "TaxCode;TaxInfo_TaxCode",
                                 "TaxPercentage;TaxInfo_TaxPercentage", "TaxBase;TaxInfo_TaxBase"};

// The two known exception types carry their text as a QString, which is taken directly. For others
// what() is read as UTF-8.
QString errorText(const std::exception &e)
{
    if (auto *q = dynamic_cast<const EQirException *>(&e))
        return q->message();
    if (auto *d = dynamic_cast<const DbError *>(&e))
        return d->message();
    return QString::fromUtf8(e.what());
}

QString text(const Query &q, const char *column)
{
    const int i = q.fieldIndex(QLatin1StringView(column));
    // A column the query does not have gives an empty string, just like an empty value, so callers
    // cannot tell the two apart.
    return i < 0 ? QString() : QString::fromUtf8(TXmlLineWriter::columnText(q, i));
}

// Whether the row's group id differs from `previous`, which then takes it; a text id is
// compared where it stands, without a copy for every row.
bool changesGroup(const Query &r, int column, QByteArray &previous)
{
    // Only neighbouring rows are compared, so the query must deliver the rows of a group together:
    // the ids A, A, B give two groups, but A, B, A give three, and the document would then hold
    // two elements for A.
    if (column >= 0 && r.field(column).type == FieldType::Text) {
        int n = 0;
        const char *p = r.rawData(column, &n);
        if (p && previous.size() == n && memcmp(previous.constData(), p, size_t(n)) == 0)
            return false;
        // A null id and an empty one count as the same group, since both are remembered as an
        // empty array.
        if (!p && previous.isEmpty())
            return false;
        // The bytes are copied here because the pointer belongs to the query's current row, while
        // the id has to outlive the move to the next one.
        previous = p ? QByteArray(p, n) : QByteArray();
        return true;
    }
    // Ids that are not text are compared by their written form. A missing column gives an empty id
    // for each row, so after the first change all rows fall into one group.
    QByteArray id = column < 0 ? QByteArray() : TXmlLineWriter::columnText(r, column);
    if (id == previous)
        return false;
    previous = std::move(id);
    return true;
}

bool isZeroText(const QString &t)
{
    const auto d = Decimal::parse(t);
    // Empty text counts as zero, but text that does not parse as a number does not, so such a
    // balance is treated as a value to report.
    return t.isEmpty() || (d && d->isZero());
}

} // namespace

TXMLGenerator::TXMLGenerator(D406XmlSource &source, D406Progress &progress)
    : m_source(source), m_progress(progress)
{
}

TXMLGenerator::~TXMLGenerator() = default;

bool TXMLGenerator::GenerateFile(const QString &fileName, bool &valid)
{
    // Set first, so that a failed export also leaves it false. The return value tells only whether
    // the file was written: a file that was written but refused by the validator gives true with
    // valid false.
    valid = false;
    // A verdict of an earlier export must not stand beside a file this export did not write.
    QFile::remove(DukValidator().resultPath(fileName));
    try {
        WriteFile(fileName);
    } catch (const std::exception &e) {
        m_progress.ShowProgress(50, QStringLiteral("EROARE: ") + errorText(e), true);
        return false;
    }
    m_progress.ShowProgress(90, QStringLiteral("Validate DUK"), false);
    // The validator needs the finished file under its final name, so this runs only after
    // WriteFile has committed it. It shows its own dialog, and the progress is closed after that.
    valid = ValidateWithDUK(fileName);
    m_progress.CloseProgress();
    return true;
}

void TXMLGenerator::WriteFile(const QString &fileName)
{
    // A declaration the validation refuses is not exported at all.
    m_progress.ShowProgress(0, QStringLiteral("Validating data....."), false);
    // Raises when the data is refused, before the target or a temporary file has been touched.
    m_source.validateData();

    // Written beside the target and put in its place only when complete: a failed export
    // leaves the previous file as it was.
    QSaveFile file(fileName);
    // Without this, QSaveFile could be allowed to write straight into the target where no
    // temporary file can be created, and a failed export would then damage the previous file.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        RaiseError(QStringLiteral("Nu se poate crea fisierul %1: %2").arg(fileName, file.errorString()));
    {
        // The writer lives in its own block so that it is gone before the file is committed below.
        // m_out points to this local object and must therefore be cleared on both ways out.
        TXmlLineWriter out(file);
        m_out = &out;
        try {
            m_progress.ShowProgress(0, QStringLiteral("Start export XML"), false);
            writeDocument();
            // Flushed inside the try block, so that an error while writing the last buffered text
            // also cancels the file.
            out.flush();
        } catch (...) {
            m_out = nullptr;
            // Cancelling makes the save count as failed: the temporary text is discarded and the
            // target stays untouched. The exception then goes on to the caller, which reports it.
            file.cancelWriting();
            throw;
        }
        m_out = nullptr;
    }
    // The file reaches the disk before it takes the old one's place: with a large file, a wait.
    m_progress.ShowProgress(89, QStringLiteral("Saving XML file"), false);
    // QSaveFile also remembers write errors that happened earlier, so this is where a full disk
    // shows up at the latest.
    if (!file.commit())
        RaiseError(QStringLiteral("Eroare la scrierea fisierului %1: %2").arg(fileName, file.errorString()));
    m_progress.ShowProgress(90, QStringLiteral("Finished export XML"), false);
}

bool TXMLGenerator::ValidateWithDUK(const QString &fileName)
{
    return DukValidator().validate(fileName);
}

void TXMLGenerator::writeDocument()
{
    m_out->writeRaw(QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    // The root element is written raw because its start tag carries attributes. Its end tag is
    // therefore raw as well and must be kept in step by hand.
    m_out->writeRaw(QByteArrayLiteral(
        "<AuditFile xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns=\"mfp:anaf:dgti:d406:declaratie:v1\" "
        "xsi:schemaLocation=\"urn:StandardAuditFile-Taxation-Financial:RO Romanian_SAF-T_Financial_Schema_v_2.1.xsd\">"));
    // The ledger's readers start now, so the server answers its first chunks and sorts the
    // documents while the header and master files are written.
    m_chunks = m_source.prepareLedger();
    writeHeader();
    writeMasterFiles();
    writeLedger();
    writeSourceDocuments();
    m_out->writeRaw(QByteArrayLiteral("</AuditFile>"));
}

// Called back from WriteFields when it meets a bracketed entry, so the block lands at that entry's
// place among its sibling elements. Most blocks read their columns from the same current row q,
// but the company block runs queries of its own.
void TXMLGenerator::writeBlock(const QString &token, int level, const Query &q)
{
    if (token == BlockCompany) {
        writeCompany(level);
    } else if (token == BlockSelection) {
        m_out->OpenTag(level, "<SelectionCriteria>");
        m_out->WriteFields(level, q, SelectionFields);
        m_out->CloseTag(level, "<SelectionCriteria>");
    } else if (token == BlockFlatTaxRate) {
        m_out->OpenTag(level, "<FlatTaxRate>");
        m_out->WriteFields(level, q, FlatTaxRateFields);
        m_out->CloseTag(level, "<FlatTaxRate>");
    } else if (token == BlockPartnerInfo) {
        // Sales and purchase invoices share one head list, so the token cannot say which partner
        // is meant. m_purchases, set by writeInvoices, decides both the tag and the id field.
        const QByteArray tag = m_purchases ? "<SupplierInfo>" : "<CustomerInfo>";
        m_out->OpenTag(level + 3, tag);
        m_out->WriteFields(level + 3, q, m_purchases ? SupplierInfoFields : CustomerInfoFields);
        m_out->OpenTag(level + 4, "<BillingAddress>");
        m_out->WriteFields(level + 4, q, BillingAddressFields);
        m_out->CloseTag(level + 4, "<BillingAddress>");
        m_out->CloseTag(level + 3, tag);
    } else if (token == BlockInvoiceLineAmount) {
        m_out->OpenTag(level + 4, "<InvoiceLineAmount>");
        m_out->WriteFields(level + 4, q, InvoiceLineAmountFields);
        m_out->CloseTag(level + 4, "<InvoiceLineAmount>");
    }
}

void TXMLGenerator::writeHeader()
{
    Query &h = m_source.header();
    m_out->OpenTag(1, "<Header>");
    // The lambda hands the header row on to writeBlock, which needs it for the selection criteria.
    // With no header row the element is still written, but empty, and the company is left out with
    // it.
    if (!h.eof())
        m_out->WriteFields(1, h, HeaderFields, [&](const QString &t, int level) { writeBlock(t, level, h); });
    m_out->CloseTag(1, "<Header>");
}

void TXMLGenerator::writeCompany(int level)
{
    m_out->OpenTag(level, "<Company>");
    Query &c = m_source.company();
    if (!c.eof())
        m_out->WriteFields(level, c, CompanyFields);

    // Addresses, contacts, tax registrations and bank accounts are independent lists, each written
    // in full before the next. One without rows leaves no element.
    for (Query &a = m_source.addresses(); !a.eof(); a.next()) {
        m_out->OpenTag(level + 1, "<Address>");
        m_out->WriteFields(level + 1, a, AddressFields);
        m_out->CloseTag(level + 1, "<Address>");
    }
    for (Query &ct = m_source.contacts(); !ct.eof(); ct.next()) {
        m_out->OpenTag(level + 1, "<Contact>");
        // The persons are asked for anew for each contact, by its id, and they are written before
        // the telephone and e-mail of that contact.
        for (Query &p = m_source.persons(ct.value(QStringLiteral("IdContact"))); !p.eof(); p.next()) {
            m_out->OpenTag(level + 2, "<ContactPerson>");
            m_out->WriteFields(level + 2, p, PersonFields);
            m_out->CloseTag(level + 2, "<ContactPerson>");
        }
        m_out->WriteFields(level + 1, ct, ContactFields);
        m_out->CloseTag(level + 1, "<Contact>");
    }
    for (Query &t = m_source.taxRegistrations(); !t.eof(); t.next()) {
        m_out->OpenTag(level + 1, "<TaxRegistration>");
        m_out->WriteFields(level + 1, t, TaxRegistrationFields);
        m_out->CloseTag(level + 1, "<TaxRegistration>");
    }
    for (Query &b = m_source.bankAccounts(); !b.eof(); b.next()) {
        // Accounts marked with a nonzero NotInReport are skipped. A null mark converts to 0, so
        // such an account is reported.
        if (b.value(QStringLiteral("NotInReport")).toInt() != 0)
            continue;
        m_out->OpenTag(level + 1, "<BankAccount>");
        m_out->WriteFields(level + 1, b, BankFields);
        m_out->CloseTag(level + 1, "<BankAccount>");
    }
    m_out->CloseTag(level, "<Company>");
}

void TXMLGenerator::writeMasterFiles()
{
    m_out->OpenTag(1, "<MasterFiles>");
    writeAccounts();
    // Customers come first and suppliers second, since the flag means suppliers.
    writePartners(false);
    writePartners(true);
    writeTaxTable();

    m_out->OpenTag(2, "<UOMTable>");
    for (Query &u = m_source.units(); !u.eof(); u.next()) {
        m_out->OpenTag(3, "<UOMTableEntry>");
        m_out->WriteFields(3, u, UnitFields);
        m_out->CloseTag(3, "<UOMTableEntry>");
    }
    m_out->CloseTag(2, "<UOMTable>");

    // These tables have no data here, but their elements are still written, as empty pairs in
    // their place between the units and the products. Owners and Assets are treated the same way
    // after the products.
    for (const char *tag : {"<AnalysisTypeTable>", "<MovementTypeTable>"}) {
        m_out->OpenTag(2, tag);
        m_out->CloseTag(2, tag);
    }
    writeProducts();
    for (const char *tag : {"<Owners>", "<Assets>"}) {
        m_out->OpenTag(2, tag);
        m_out->CloseTag(2, tag);
    }
    m_out->CloseTag(1, "<MasterFiles>");
}

void TXMLGenerator::writeAccounts()
{
    m_out->OpenTag(2, "<GeneralLedgerAccounts>");
    m_progress.ShowProgress(20, QStringLiteral("Write General Accounts"), false);
    for (Query &a = m_source.accounts(); !a.eof(); a.next()) {
        m_out->OpenTag(3, "<Account>");
        // Every element is written, even empty: the file must name each account fully.
        m_out->WriteElement(4, "AccountID", text(a, "AccountID"));
        m_out->WriteElement(4, "AccountDescription", text(a, "AccountDescription"));
        const QString type = text(a, "AccountType");
        m_out->WriteElement(4, "AccountType", type);
        QString created = text(a, "AccountCreationDate");
        // An account without a creation date gets this fixed date, so the element always holds
        // one.
        m_out->WriteElement(4, "AccountCreationDate", created.isEmpty() ? QStringLiteral("1899-12-30") : created);
        // One balance is written for each side, either debit or credit. An "Activ" account uses
        // debit and a "Pasiv" one credit, even when the amount is zero. For other types the debit
        // decides: 150.00 is written as debit, while 0.00 or an empty value switches to the credit
        // column. Opening and closing are decided separately, so one account may open in debit and
        // close in credit.
        for (const char *side : {"Opening", "Closing"}) {
            const QString debit = QLatin1StringView(side) + QStringLiteral("DebitBalance");
            const QString credit = QLatin1StringView(side) + QStringLiteral("CreditBalance");
            bool useDebit;
            if (type == QLatin1StringView("Activ"))
                useDebit = true;
            else if (type == QLatin1StringView("Pasiv"))
                useDebit = false;
            else
                useDebit = !isZeroText(text(a, debit.toLatin1().constData()));
            const QString &name = useDebit ? debit : credit;
            m_out->WriteElement(4, name.toLatin1(), text(a, name.toLatin1().constData()));
        }
        m_out->CloseTag(3, "<Account>");
    }
    m_out->CloseTag(2, "<GeneralLedgerAccounts>");
}

void TXMLGenerator::writePartners(bool suppliers)
{
    const QByteArray list = suppliers ? "<Suppliers>" : "<Customers>";
    const QByteArray item = suppliers ? "<Supplier>" : "<Customer>";
    m_out->OpenTag(2, list);
    m_progress.ShowProgress(40, QStringLiteral("Write ") + QString::fromLatin1(list), false);
    Query &p = m_source.partners(suppliers);
    const int count = p.recordCount();
    int done = 0;
    for (; !p.eof(); p.next()) {
        m_out->OpenTag(3, item);
        m_out->OpenTag(4, "<CompanyStructure>");
        m_out->WriteFields(4, p, PartnerNameFields);
        // A street with exactly this text leaves out the whole address. An empty street does not:
        // the Address element is then still written from the other columns.
        if (text(p, "StreetName") != QLatin1StringView("Adresa noua##")) {
            m_out->OpenTag(5, "<Address>");
            m_out->WriteFields(5, p, PartnerAddressFields);
            m_out->CloseTag(5, "<Address>");
        }
        if (!text(p, "IBANNumber").isEmpty()) {
            m_out->OpenTag(5, "<BankAccount>");
            m_out->WriteFields(5, p, BankFields);
            m_out->CloseTag(5, "<BankAccount>");
        }
        m_out->CloseTag(4, "<CompanyStructure>");
        // The balances belong to the partner and not to its company structure, so they come after
        // that element is closed, one level higher.
        m_out->WriteFields(3, p, suppliers ? SupplierBalanceFields : CustomerBalanceFields);
        m_out->CloseTag(3, item);
        ++done;
        // The test guards the division when no count is known. The arithmetic is in whole numbers:
        // the first of 4 partners gives 10 + 10 / 4 = 12, and the last gives 20.
        m_progress.ShowProgress(count > 0 ? 10 + 10 * done / count : 10, QString(), false);
    }
    m_out->CloseTag(2, list);
}

void TXMLGenerator::writeTaxTable()
{
    m_out->OpenTag(2, "<TaxTable>");
    // Each row becomes an entry of its own with a single TaxCodeDetails, so a tax type with three
    // codes appears in three entries.
    for (Query &t = m_source.taxTable(); !t.eof(); t.next()) {
        m_out->OpenTag(3, "<TaxTableEntry>");
        m_out->WriteFields(3, t, TaxTypeFields);
        m_out->OpenTag(4, "<TaxCodeDetails>");
        m_out->WriteFields(4, t, TaxCodeFields, [&](const QString &tok, int level) { writeBlock(tok, level, t); });
        m_out->CloseTag(4, "<TaxCodeDetails>");
        m_out->CloseTag(3, "<TaxTableEntry>");
    }
    m_out->CloseTag(2, "<TaxTable>");
}

void TXMLGenerator::writeProducts()
{
    m_out->OpenTag(2, "<Products>");
    for (Query &p = m_source.products(); !p.eof(); p.next()) {
        m_out->OpenTag(3, "<Product>");
        m_out->WriteFields(3, p, ProductFields);
        m_out->CloseTag(3, "<Product>");
    }
    m_out->CloseTag(2, "<Products>");
}

void TXMLGenerator::writeLedger()
{
    // The count was taken by prepareLedger at the start of writeDocument. Zero means an empty
    // ledger, for which only the totals are written.
    const qint64 chunks = m_chunks;
    m_progress.ShowProgress(40, QStringLiteral("Write General Ledger"), false);
    Query &gl = m_source.ledgerTotals();
    m_out->OpenTag(1, "<GeneralLedgerEntries>");
    if (!gl.eof())
        m_out->WriteFields(1, gl, TotalsFields);
    // The schema refuses a journal without transactions: an empty ledger has none.
    if (chunks > 0)
        m_out->OpenTag(2, "<Journal>");
    // The journal has no query of its own: its fields come from the same row as the totals.
    if (chunks > 0 && !gl.eof())
        m_out->WriteFields(2, gl, JournalFields);

    // A transaction whose lines fall into two chunks stays one element.
    QByteArray previous = "%%";
    bool open = false;
    for (qint64 i = 1; i <= chunks; ++i) {
        Query &r = m_source.ledgerChunk(i);
        // The columns are looked up once per chunk, as each chunk brings its own result, and not
        // by name for each row.
        const int idCol = r.fieldIndex(QStringLiteral("TransactionID"));
        const int debitCol = r.fieldIndex(QStringLiteral("IsDebit"));
        const QByteArray debit = "<DebitAmount>", credit = "<CreditAmount>";
        for (; !r.eof(); r.next()) {
            if (changesGroup(r, idCol, previous)) {
                // A transaction is closed only when the next one begins. With the ids 5, 5, 6 the
                // first row opens one, the second adds a line, the third closes it and opens
                // another, and the close after the loops ends that last one.
                if (open)
                    m_out->CloseTag(3, "<Transaction>");
                m_out->OpenTag(3, "<Transaction>");
                // The head is taken from the first row of the group only, so the transaction
                // columns of its later rows are not looked at.
                m_out->WriteFields(3, r, TransactionFields);
                open = true;
            }
            m_out->OpenTag(4, "<TransactionLine>");
            m_out->WriteFields(4, r, TransactionLineFields);
            int n = 0;
            const char *d = r.rawData(debitCol, &n);
            // Only the single character 1 means debit. Any other value, a null included, goes to
            // credit. The length is tested first, so that d is not read when there is no text.
            const QByteArray &side = n == 1 && d[0] == '1' ? debit : credit;
            m_out->OpenTag(5, side);
            m_out->WriteFields(5, r, AmountFields);
            m_out->CloseTag(5, side);
            m_out->OpenTag(5, "<TaxInformation>");
            m_out->WriteFields(5, r, LedgerTaxFields);
            m_out->OpenTag(6, "<TaxAmount>");
            m_out->WriteFields(6, r, LedgerTaxAmountFields);
            m_out->CloseTag(6, "<TaxAmount>");
            m_out->CloseTag(5, "<TaxInformation>");
            m_out->CloseTag(4, "<TransactionLine>");
        }
        // The chunks share the range from 50 to 90: with 4 chunks the steps are 60, 70, 80 and 90.
        // The division is reached only when there is at least one chunk.
        m_progress.ShowProgress(int(50 + 40 * i / chunks), QStringLiteral("Chunk %1/%2").arg(i).arg(chunks), false);
    }
    if (open)
        m_out->CloseTag(3, "<Transaction>");
    if (chunks > 0)
        m_out->CloseTag(2, "<Journal>");
    m_out->CloseTag(1, "<GeneralLedgerEntries>");
}

void TXMLGenerator::writeSourceDocuments()
{
    m_out->OpenTag(1, "<SourceDocuments>");
    writeInvoices(false);
    writeInvoices(true);
    writePayments();
    // Written as an empty pair, since no goods movements are read.
    m_out->OpenTag(1, "<MovementOfGoods>");
    m_out->CloseTag(1, "<MovementOfGoods>");
    m_out->CloseTag(1, "<SourceDocuments>");
}

void TXMLGenerator::writeInvoices(bool purchases)
{
    // Must be set before the first head is written, because writeBlock reads it from inside
    // WriteFields.
    m_purchases = purchases;
    const QByteArray list = purchases ? "<PurchaseInvoices>" : "<SalesInvoices>";
    m_out->OpenTag(1, list);
    Query &totals = purchases ? m_source.purchaseTotals() : m_source.salesTotals();
    if (!totals.eof())
        m_out->WriteFields(2, totals, TotalsFields);

    // A pointer and not a reference, since the rows may come in several parts and r moves on to
    // the next one until nextPart returns null.
    Query *r = &(purchases ? m_source.purchases() : m_source.sales());
    QByteArray previous = "%%";
    bool open = false;
    // The lambda captures r by reference and so sees the part being read at that moment. A copy of
    // the pointer would keep reading the first part.
    const auto blocks = [&](const QString &t, int level) { writeBlock(t, level, *r); };
    for (; r; r = m_source.nextPart(*r)) {
        const int idCol = r->fieldIndex(QStringLiteral("TransactionID"));
        for (; !r->eof(); r->next()) {
            // The previous id and the open flag live outside the loop over the parts, so an
            // invoice whose lines run from one part into the next stays one element.
            if (changesGroup(*r, idCol, previous)) {
                if (open)
                    m_out->CloseTag(3, "<Invoice>");
                m_out->OpenTag(3, "<Invoice>");
                m_out->WriteFields(3, *r, InvoiceHeadFields, blocks);
                open = true;
            }
            m_out->OpenTag(4, "<InvoiceLine>");
            m_out->WriteFields(4, *r, InvoiceLineFields, blocks);
            m_out->OpenTag(5, "<TaxInformation>");
            m_out->WriteFields(5, *r, InvoiceTaxFields);
            m_out->OpenTag(6, "<TaxAmount>");
            m_out->WriteFields(6, *r, TaxAmountFields);
            m_out->CloseTag(6, "<TaxAmount>");
            // The tax information is thus written in three steps around the amount, all from the
            // same row.
            m_out->WriteFields(5, *r, InvoiceTaxPeriodFields);
            m_out->CloseTag(5, "<TaxInformation>");
            m_out->CloseTag(4, "<InvoiceLine>");
        }
    }
    if (open)
        m_out->CloseTag(3, "<Invoice>");
    m_out->CloseTag(1, list);
    m_purchases = false;
}

void TXMLGenerator::writePayments()
{
    m_out->OpenTag(1, "<Payments>");
    Query &totals = m_source.paymentTotals();
    if (!totals.eof())
        m_out->WriteFields(2, totals, TotalsFields);

    QByteArray previous;
    bool open = false;
    for (Query *r = &m_source.payments(); r; r = m_source.nextPart(*r)) {
        const int idCol = r->fieldIndex(QStringLiteral("TransactionID"));
        for (; !r->eof(); r->next()) {
            // The first line always opens a payment, also when its TransactionID is empty.
            if (changesGroup(*r, idCol, previous) || !open) {
                if (open)
                    m_out->CloseTag(2, "<Payment>");
                m_out->OpenTag(2, "<Payment>");
                // Payments sit one level higher than invoices and transactions: the payment at 2,
                // its lines at 3 and their amounts at 4.
                m_out->WriteFields(2, *r, PaymentFields);
                open = true;
            }
            m_out->OpenTag(3, "<PaymentLine>");
            m_out->WriteFields(3, *r, PaymentLineFields);
            m_out->OpenTag(4, "<PaymentLineAmount>");
            m_out->WriteFields(4, *r, PaymentLineAmountFields);
            m_out->CloseTag(4, "<PaymentLineAmount>");
            m_out->OpenTag(4, "<TaxInformation>");
            m_out->WriteFields(4, *r, PaymentTaxFields);
            m_out->OpenTag(5, "<TaxAmount>");
            m_out->WriteFields(5, *r, TaxAmountFields);
            m_out->CloseTag(5, "<TaxAmount>");
            m_out->CloseTag(4, "<TaxInformation>");
            m_out->CloseTag(3, "<PaymentLine>");
        }
    }
    // Closes the last payment, which no later row has closed. Without rows nothing was opened, and
    // the element holds at most the totals.
    if (open)
        m_out->CloseTag(2, "<Payment>");
    m_out->CloseTag(1, "<Payments>");
}
