/*
 * Supplies what the declaration tests start from: the places of the schemas and the checker, file
 * text cut into comparable pieces, and a database filled with one declaration. Both builders work
 * alike: a fixed id, an ordered table of SQL statements, and a loop that binds parameters and runs
 * the statements one by one on the caller's connection. The demo builder generates a company and
 * leaves the filling to server procedures, while the tiny one inserts its rows directly, so their
 * values are known in advance. Later statements use rows written by earlier ones, so the order
 * inside both tables matters.
 */
#include "SaftFixtures.h"

#include "Connection.h"
#include "Query.h"

#include <QCoreApplication>
#include <QFile>

namespace SaftFixtures {

// An environment variable that is unset or set to an empty string gives the folder compiled in.
// Any other value is taken as it is, in the local 8-bit encoding, with no check that the folder
// exists.
QString schemaDir()
{
    const QByteArray env = qgetenv("DECLARATII_SAFT_SCHEMAS");
    return env.isEmpty() ? QStringLiteral(DECLARATII_SHARED_SCHEMAS) : QString::fromLocal8Bit(env);
}

QString programDir() { return QStringLiteral(SAFTCHECK_DIR); }
// The name carries no file extension.
QString checkerPath() { return programDir() + QStringLiteral("/saftcheck"); }

// A file that cannot be opened gives an empty array, just like an empty file, so a caller that
// needs the difference has to test for it. There is no text mode here: CR LF pairs stay in the
// result as they are on disk.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Lines are compared whole, indentation included, after a trailing CR is dropped. The result ends
// every line with CR LF whatever the input used, so "a\nb\nc" cut from "a" to "b" gives
// "a\r\nb\r\n". Without a match for `first` the result is empty; without a later match for `last`
// it runs to the end of the text.
QByteArray fragment(const QByteArray &text, const QByteArray &first, const QByteArray &last)
{
    const QList<QByteArray> lines = text.split('\n');
    QByteArray out;
    bool in = false;
    for (const QByteArray &l : lines) {
        QByteArray line = l;
        // split('\n') leaves the CR of a CR LF pair on the line; kept, it would defeat both
        // comparisons below and be doubled in the output.
        if (line.endsWith('\r'))
            line.chop(1);
        // Switched on before the copy below, so the opening line is part of the result. When
        // `first` equals `last`, the same pass also ends the loop and a single line comes back.
        if (!in && line == first)
            in = true;
        if (in) {
            out += line + "\r\n";
            if (line == last)
                break;
        }
    }
    return out;
}

// The dates are literals repeated in the generator call, the inserted rows and the procedure
// calls. Moving the declaration to another month means changing them all, together with the period
// numbers 1 and 2024 in the header row.
int buildDemoDeclaration(Connection &con, int linesPerMonth, int seed, const QStringList &booksChanges)
{
    Query gen(con, QStringLiteral("call erp.spGenerateCompany(:Seed, date '2024-01-01', 1, :Lines)"));
    gen.setParamValue(QStringLiteral("Seed"), seed);
    gen.setParamValue(QStringLiteral("Lines"), linesPerMonth);
    gen.exec();
    // Run in list order, once the generated books exist and before the fill procedures read them,
    // so a change made here can show up in the declaration.
    for (const QString &sql : booksChanges)
        con.execute(sql);
    // Chosen here rather than read back from the server; the loop binds the same value into every
    // statement.
    const int id = 1;
    // The two inserts come first because the procedures are given just the id and the period and
    // need the declaration to be there. Every statement names :Id406, which lets the loop bind it
    // without a test.
    const char *steps[] = {
        "insert into saft.d406 (Id406, IdLocatie, IdOperator, DataStart, DataEnd, State)"
        " values (:Id406, 1, 1, '2024-01-01', '2024-01-31', 0)",
        "insert into saft.d406_Header (Id406, AuditFileVersion, AuditFileCountry, AuditFileRegion, AuditFileDateCreated,"
        " SoftwareCompanyName, SoftwareID, SoftwareVersion, DefaultCurrencyCode, TaxReportingJurisdiction, CompanyEntity,"
        " SelectionStartDate, SelectionEndDate, PeriodStart, PeriodStartYear, PeriodEnd, PeriodEndYear, TaxAccountingBasis,"
        " TaxEntity, SegmentIndex, TotalSegmentsInSequence, HeaderComment, OtherCriteria)"
        " values (:Id406, '1.0', 'RO', 'RO-B', '2024-02-10', 'SC VANTORA SOFT SRL', 'QIRCONT RAPORTARE', '1.0', 'RON',"
        " 'Romania', '', '2024-01-01', '2024-01-31', 1, 2024, 1, 2024, 'A', 'Company', '1', '1', 'L', '')",
        "call saft.spD406_FillData_Header(:Id406)",
        "call saft.spD406_FillData_Mappings(:Id406, '2024-01-01', '2024-01-31', 1)",
        "call saft.spD406_FillData(:Id406, '2024-01-01', '2024-01-31', 1, 'test')",
    };
    for (const char *sql : steps) {
        // fromLatin1 is enough because these statements are pure ASCII; a literal with diacritics
        // would need fromUtf8, as in buildTinyDeclaration.
        Query q(con, QString::fromLatin1(sql));
        q.setParamValue(QStringLiteral("Id406"), id);
        q.exec();
    }
    return id;
}

// `linesPerTransaction` divides in the SQL and must not be 0. `ledgerLines` may be 0: (0 - 1) / 2
// truncates to 0, so generate_series would still yield transaction 0, and the condition :Lines > 0
// is what keeps the ledger empty.
int buildTinyDeclaration(Connection &con, int ledgerLines, int linesPerTransaction)
{
    // Differs from the 1 of buildDemoDeclaration. The other keys are written out as well (900 for
    // the company, 9500 for an account), so child rows can name their parents without reading
    // generated keys back.
    const int id = 50;
    // With the defaults of 4 lines, 2 per transaction, t runs over 0 and 1. Lines n = 1..4 get t =
    // 0, 0, 1, 1 and p = 0, 1, 0, 1, hence ids 200001 to 200004 under transactions 100000 and
    // 100001. Each p = 0 line debits 10.50 * (2 - 1) = 10.50 against one credit of 10.50. The
    // least() handles a short last transaction: with 5 lines the third one has a single line, and
    // its debit is 10.50 * (1 - 1) = 0, so it still balances.
    const char *steps[] = {
        "insert into saft.d406 (Id406, IdLocatie, IdOperator, DataStart, DataEnd, State)"
        " values (:Id406, 1, 1, '2024-03-01', '2024-03-31', 0)",
        "insert into saft.d406_Header (Id406, AuditFileVersion, AuditFileCountry, AuditFileRegion, AuditFileDateCreated,"
        " SoftwareCompanyName, SoftwareID, SoftwareVersion, DefaultCurrencyCode, TaxReportingJurisdiction, CompanyEntity,"
        " SelectionStartDate, SelectionEndDate, PeriodStart, PeriodStartYear, PeriodEnd, PeriodEndYear, TaxAccountingBasis,"
        " TaxEntity, SegmentIndex, TotalSegmentsInSequence, HeaderComment, OtherCriteria)"
        " values (:Id406, '1.0', 'RO', 'RO-B', '2024-04-02 10:30:00', 'SC VANTORA SOFT SRL', 'QIRCONT RAPORTARE', '1.0',"
        " 'RON', 'Romania', '', '2024-03-01', '2024-03-31', 3, 2024, 3, 2024, 'A', 'Company', '1', '1', 'L', '')",
        // company, one customer, one supplier
        "insert into saft.d406_Parteneri (Id406, IdPartener, RegistrationNumber, isSelf, IsSupplier, IsCustomer, Name,"
        " IdPartnerType) values (:Id406, 900, '18547290', 1, 0, 0, 'Ștefănescu & Fiii <SRL>', 1),"
        " (:Id406, 901, 'RO 111 222', 0, 0, 1, 'Client \"Ţuică\" & <Fiii> ''SRL''', 1),"
        " (:Id406, 902, 'DE123', 0, 1, 0, 'Lieferant GmbH', 2)",
        "insert into saft.d406_Adrese (Id406, IdPartener, IdAdresa, StreetName, Number, City, PostalCode, Region,"
        " CountryCode, IdTipAdresa) values (:Id406, 900, 9000, 'Str. Iași', '9', 'București', '020335', 'RO-B', 'RO', 1),"
        " (:Id406, 901, 9001, 'Str. Mare', '1', 'Huși', '802655', 'VS', 'RO', 1),"
        " (:Id406, 902, 9002, 'Hauptstraße', '5', 'Berlin', '10115', 'BE', 'DE', 1)",
        "insert into saft.d406_Contacts (Id406, IdPartener, IdContact, Telephone, Email)"
        " values (:Id406, 900, 9100, '0211234567', 'office@firma.ro')",
        "insert into saft.d406_Persoane (IdPersoana, FirstName, LastName, IdContact) values (9200, 'Ion', 'Popescu', 9100)",
        "insert into saft.d406_HeaderTaxRegistration (Id406, IdPartener, IdTaxRegistration, TaxRegistrationNumber,"
        " TaxType, TaxNumber) values (:Id406, 900, 9300, '18547290', '100', 'RO18547290')",
        "insert into saft.d406_BankAccount (id406, IdPartener, IdContBanca, IBANNumber, NotInReport)"
        " values (:Id406, 900, 9400, 'RO49AAAA1B31007593840000', 0), (:Id406, 900, 9401, 'RO02BBBB0000000000000001', 1),"
        " (:Id406, 901, 9402, 'RO66BACX0000001234567890', 0)",
        // accounts: one of each type; 4111 is Bifunctional with only a credit opening balance
        "insert into saft.d406m_GeneralLedgerAccounts (Id406, Id406M_GeneralLedgerAccounts, AccountDescription, AccountID,"
        " AccountType, AccountCreationDate, OpeningDebitBalance, OpeningCreditBalance, ClosingDebitBalance,"
        " ClosingCreditBalance) values"
        " (:Id406, 9500, 'Clienti', '4111', 'Bifunctional', null, 0, 150, 300, 100),"
        " (:Id406, 9501, 'Furnizori', '401', 'Pasiv', '2020-01-15', 0, 200, 0, 250.5),"
        " (:Id406, 9502, 'Banca', '5121', 'Activ', '2020-01-15', 1000, 0, 1200.75, 0)",
        "insert into saft.d406m_Partners (IdPartner406, Id406, IdPartener, AccountID, OpeningDebitBalance,"
        " OpeningCreditBalance, ClosingDebitBalance, ClosingCreditBalance, IsSupplier) values"
        " (9600, :Id406, 901, '4111', -150, 150, 200, -200, 0), (9601, :Id406, 902, '401', -200, 200, -250.5, 250.5, 1)",
        "insert into saft.d406GL (Id406, Id406GL, NumberOfEntries, TotalDebit, TotalCredit) values (:Id406, 9700, 0, 0, 0)",
        "insert into saft.d406GL_Journal (Id406, Id406GL, IdJournal, JournalID, Description, Type)"
        " values (:Id406, 9700, 9701, 'NC', 'Note contabile', 'GL')",
        // ledger: transaction t holds lines t*L+1 ..; its first line is the debit of 4111 that
        // balances the credits of 10.50 on 5121 of the others
        "insert into saft.d406GL_JournalTransaction (Id406, IdJournal, IdJournalTransaction, TransactionID, Period,"
        " PeriodYear, TransactionDate, Description, SystemEntryDate, GLPostingDate, IdClient, SystemID)"
        " select :Id406, 9701, 100000 + t, 'NC-' || t, 3, 2024, date '2024-03-05', 'Nota ' || t, date '2024-03-05',"
        " date '2024-03-05', case when t % 2 = 0 then 901 end, 'U' || t"
        " from generate_series(0, (cast(:Lines as integer) - 1) / cast(:PerTr as integer)) t"
        " where cast(:Lines as integer) > 0",
        "insert into saft.d406GL_JournalTransactionLine (Id406, IdJournalTransaction, IdJournalTransactionLine, RecordID,"
        " Id406M_GeneralLedgerAccounts, Amount, CurrencyCode, CurrencyAmount, ExchangeRate, Description, IsDebit)"
        " select :Id406, 100000 + t, 200000 + n, cast(n as varchar), case when p = 0 then 9500 else 9502 end,"
        " a, 'RON', a, 1.0000, 'Linia ' || n, case when p = 0 then 1 else 0 end"
        " from (select n, t, p, case when p = 0 then 10.50 * (least(cast(:PerTr as integer), cast(:Lines as integer)"
        "       - t * cast(:PerTr as integer)) - 1) else 10.50 end as a"
        "       from (select n, (n - 1) / cast(:PerTr as integer) as t, (n - 1) % cast(:PerTr as integer) as p"
        "             from generate_series(1, cast(:Lines as integer)) n) x) y",
        "insert into saft.d406GL_JournalTransactionLineTaxInformation (Id406, IdJournalTransactionLine,"
        " IdJournalTransactionLineTaxInformation, TaxType, TaxCode, Amount, CurrencyCode, CurrencyAmount, ExchangeRate)"
        " select :Id406, IdJournalTransactionLine, IdJournalTransactionLine + 500000,"
        " case when IdJournalTransactionLine = 200001 then '300' else '000' end,"
        " case when IdJournalTransactionLine = 200001 then '310309' else '000000' end,"
        " case when IdJournalTransactionLine = 200001 then 1.99 else 0 end, 'RON',"
        " case when IdJournalTransactionLine = 200001 then 1.99 else 0 end, 1"
        " from saft.d406GL_JournalTransactionLine where Id406 = :Id406",
        "update saft.d406GL set NumberOfEntries = (select count(*) from saft.d406GL_JournalTransaction where Id406 = :Id406),"
        " TotalDebit = (select coalesce(sum(Amount), 0) from saft.d406GL_JournalTransactionLine where Id406 = :Id406 and IsDebit = 1),"
        " TotalCredit = (select coalesce(sum(Amount), 0) from saft.d406GL_JournalTransactionLine where Id406 = :Id406 and IsDebit = 0)"
        " where Id406 = :Id406",
        // one sale invoice of two lines
        "insert into saft.d406_SaleInvoiceDetail (Id406, IdSpatiu, IdDocument, IdPartener, IdElemDocument, IdAccountingNote,"
        " InvoiceNo, AccountID, InvoiceDate, InvoiceType, SelfBillingIndicator, GLPostingDate, LineNumber, GoodsServicesID,"
        " ProductCode, ProductDescription, Quantity, InvoiceUOM, UnitPrice, TaxPointDate, Description,"
        " InvoiceLineAmount_Amount, InvoiceLineAmount_CurrencyCode, InvoiceLineAmount_CurrencyAmount, DebitCreditIndicator,"
        " TaxInfo_TaxType, TaxInfo_TaxCode, TaxInfo_TaxPercentage, TaxInfo_TaxBase, TaxInfo_TaxAmount_Amount,"
        " TaxInfo_TaxAmount_CurrencyCode, TaxInfo_TaxAmount_CurrencyAmount, TaxInfo_TaxDeclarationPeriod) values"
        " (:Id406, 1, 77, 901, 1, 5, 'F-77', '4111', '2024-03-05', '380', '0', '2024-03-05', '1', '01', 'P1', 'Produs €',"
        "  2.500000, 'H87', 4.0000, '2024-03-05', 'Linie 1', 10.00, 'RON', 10.00, 'C', '300', '310309', 19.0000, 10.00,"
        "  1.90, 'RON', 1.90, '202403'),"
        " (:Id406, 1, 77, 901, 2, 5, 'F-77', '4111', '2024-03-05', '380', '0', '2024-03-05', '2', '02', 'P2', 'Serviciu',"
        "  1.000000, 'H87', 5.0000, '2024-03-05', 'Linie' || chr(7) || ' 2' || chr(13) || chr(10) || 'bis', 5.00, 'RON',"
        "  5.00, 'C', '300', '310313', 0.0000, 5.00, 0, 'RON', 0, '202403')",
        // the products of the invoice lines
        "insert into saft.d406_Products (Id406, ProductCode, GoodsServicesID, Description, ProductCommodityCode, UOMBase,"
        " UOMStandard, UOMToUOMBaseConversionFactor) values (:Id406, 'P1', '01', 'Produs €', '0', 'H87', 'H87', 1),"
        " (:Id406, 'P2', '02', 'Serviciu', '0', 'H87', 'H87', 1)",
        // one payment of one line
        "insert into saft.d406_PaymentDetail (Id406, Id406PaymentDetail, PaymentRefNo, Period, PeriodYear, TransactionID,"
        " TransactionDate, PaymentMethod, Description, SystemID, Line_LineNumber, Line_AccountID, Line_CustomerID,"
        " Line_DebitCreditIndicator, Line_PaymentLineAmount_Amount, Line_PaymentLineAmount_CurrencyCode,"
        " Line_PaymentLineAmount_CurrencyAmount) values (:Id406, 9800, 'OP-1', 3, 2024, 'P-1', '2024-03-10', '03',"
        " 'Incasare', 'U1', '1', '5121', '901', 'D', 11.90, 'RON', 11.90)",
        "insert into saft.d406_PaymentDetailTaxInformation (Id406, Id406PaymentDetail, TaxInfo_TaxType, TaxInfo_TaxCode,"
        " TaxInfo_TaxAmount_Amount, TaxInfo_TaxAmount_CurrencyCode, TaxInfo_TaxAmount_CurrencyAmount)"
        " values (:Id406, 9800, '000', '000000', 0, 'RON', 0)",
        // closing balances: opening plus the ledger's movement, on the side the account type says
        "update saft.d406m_GeneralLedgerAccounts a set"
        " ClosingDebitBalance = case a.AccountType when 'Activ' then n when 'Pasiv' then 0 else greatest(n, 0) end,"
        " ClosingCreditBalance = case a.AccountType when 'Pasiv' then -n when 'Activ' then 0 else greatest(-n, 0) end"
        " from (select a2.Id406M_GeneralLedgerAccounts as id, a2.OpeningDebitBalance - a2.OpeningCreditBalance"
        "        + coalesce(sum(case when l.IsDebit = 1 then l.Amount else -l.Amount end), 0) as n"
        "       from saft.d406m_GeneralLedgerAccounts a2"
        "       left join saft.d406GL_JournalTransactionLine l on l.Id406M_GeneralLedgerAccounts = a2.Id406M_GeneralLedgerAccounts"
        "       where a2.Id406 = :Id406 group by a2.Id406M_GeneralLedgerAccounts) x"
        " where a.Id406M_GeneralLedgerAccounts = x.id",
        // as the fill procedures leave them: without statistics the export's join plans go quadratic
        // (ANALYZE is the owner's; the program's role asks fnAnalyze)
        "select fnAnalyze('saft.d406GL_JournalTransaction', 'saft.d406GL_JournalTransactionLine',"
        " 'saft.d406GL_JournalTransactionLineTaxInformation')",
    };
    // The closing balances typed into the account rows are overwritten near the end of the run.
    // With the default ledger, 4111 goes from -150 by +21.00 to -129, which as Bifunctional
    // becomes a credit of 129; 5121 goes from 1000 to a debit of 979; 401 has no movement and
    // keeps its credit of 200.
    for (const char *sql : steps) {
        // The literals hold diacritics and a euro sign in UTF-8; fromLatin1 would turn each of
        // their bytes into a separate character.
        Query q(con, QString::fromUtf8(sql));
        q.setParamValue(QStringLiteral("Id406"), id);
        // Bound on every pass though just the two ledger inserts name :Lines and :PerTr, and the
        // fnAnalyze call names no parameter at all. The loop therefore depends on setParamValue
        // accepting a name the statement does not contain.
        q.setParamValue(QStringLiteral("Lines"), ledgerLines);
        q.setParamValue(QStringLiteral("PerTr"), linesPerTransaction);
        q.exec();
    }
    return id;
}

} // namespace SaftFixtures
