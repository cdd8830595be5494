-- Applied again whenever it changes: every statement here can run twice.
-- D406 (SAF-T) declaration tables. Names are unquoted on purpose: the client reaches them
-- case-insensitively. Key columns take their values from named sequences so that the
-- identifier generator and the server procedures draw from the same counters.
create schema if not exists saft;

create sequence if not exists saft.d406_seq;
create sequence if not exists saft.d406header_seq;
create sequence if not exists saft.partener_seq;
create sequence if not exists saft.adresa_seq;
create sequence if not exists saft.contact_seq;
create sequence if not exists saft.persoana_seq;
create sequence if not exists saft.taxregistration_seq;
create sequence if not exists saft.contbanca_seq;
create sequence if not exists saft.d406row_seq;
-- Ledger lines and their tax rows share one counter: the fill gives a line's only tax row the
-- line's own identifier, so both are written without a join back.
create sequence if not exists saft.d406glline_seq;

create table if not exists saft.d406 (
    Id406        integer primary key default nextval('saft.d406_seq'),
    IdLocatie    integer,
    IdOperator   integer,
    DataStart    timestamp,
    DataEnd      timestamp,
    DataGenerare timestamp,
    State        integer not null default 0
);

create table if not exists saft.d406_Header (
    Id406                    integer not null,
    IdHeader                 integer primary key default nextval('saft.d406header_seq'),
    AuditFileVersion         varchar(9),
    AuditFileCountry         varchar(2),
    AuditFileRegion          varchar(9),
    AuditFileDateCreated     timestamp,
    SoftwareCompanyName      varchar(70),
    SoftwareID               varchar(256),
    SoftwareVersion          varchar(18),
    IdCompany                integer,
    DefaultCurrencyCode      varchar(3),
    TaxReportingJurisdiction varchar(35),
    CompanyEntity            varchar(35),
    SelectionStartDate       timestamp,
    SelectionEndDate         timestamp,
    PeriodStart              integer,
    PeriodStartYear          integer,
    PeriodEnd                integer,
    PeriodEndYear            integer,
    DocumentType             varchar(256),
    OtherCriteria            varchar(256),
    HeaderComment            varchar(256),
    SegmentIndex             varchar(9),
    TotalSegmentsInSequence  varchar(9),
    TaxAccountingBasis       varchar(18),
    TaxEntity                varchar(70),
    Error                    varchar(2000)
);
create index if not exists d406_header_id406 on saft.d406_Header (Id406);

-- Partners of one declaration (the company itself has isSelf = 1). IdERP is the ERP key.
create table if not exists saft.d406_Parteneri (
    Id406                 integer not null,
    IdPartener            integer primary key default nextval('saft.partener_seq'),
    RegistrationNumber    varchar(35),
    isSelf                smallint not null default 0,
    IsSupplier            smallint not null default 0,
    IsCustomer            smallint not null default 0,
    Name                  varchar(70),
    TaxRegistrationNumber varchar(35),
    IdERP                 varchar(200),
    IdPartnerType         integer,
    RegNumberXML          varchar(4000),
    Error                 varchar(2000)
);
create index if not exists d406_parteneri_id406 on saft.d406_Parteneri (Id406, IdERP);

create table if not exists saft.d406_Adrese (
    Id406                   integer,
    IdPartener              integer not null,
    IdAdresa                integer primary key default nextval('saft.adresa_seq'),
    StreetName              varchar(70),
    Number                  varchar(18),
    AdditionalAddressDetail varchar(70),
    Building                varchar(35),
    City                    varchar(35),
    PostalCode              varchar(18),
    Region                  varchar(35),
    CountryCode             varchar(2),
    IdTipAdresa             integer,
    IdERP                   varchar(200),
    IsDefault               smallint not null default 1,
    Error                   varchar(2000)
);
create index if not exists d406_adrese_partener on saft.d406_Adrese (IdPartener);
create index if not exists d406_adrese_id406 on saft.d406_Adrese (Id406);

create table if not exists saft.d406_Contacts (
    Id406      integer,
    IdPartener integer not null,
    IdContact  integer primary key default nextval('saft.contact_seq'),
    Telephone  varchar(18),
    Fax        varchar(18),
    Email      varchar(70),
    Website    varchar(70),
    IdERP      varchar(200),
    Error      varchar(2000)
);
create index if not exists d406_contacts_partener on saft.d406_Contacts (IdPartener);

create table if not exists saft.d406_Persoane (
    IdPersoana     integer primary key default nextval('saft.persoana_seq'),
    IdTitlu        integer,
    FirstName      varchar(35),
    LastName       varchar(70),
    Initials       varchar(18),
    LastNamePrefix varchar(18),
    BirthName      varchar(70),
    IdApelativ     integer,
    OtherTitles    varchar(18),
    IdContact      integer
);
create index if not exists d406_persoane_contact on saft.d406_Persoane (IdContact);

create table if not exists saft.d406_HeaderTaxRegistration (
    Id406                 integer,
    IdPartener            integer not null,
    IdTaxRegistration     integer primary key default nextval('saft.taxregistration_seq'),
    TaxRegistrationNumber varchar(35),
    TaxType               varchar(9),
    TaxNumber             varchar(35),
    TaxAuthority          varchar(35),
    TaxVerificationDate   timestamp
);
create index if not exists d406_taxreg_partener on saft.d406_HeaderTaxRegistration (IdPartener);

create table if not exists saft.d406_BankAccount (
    id406             integer,
    IdPartener        integer not null,
    IdContBanca       integer primary key default nextval('saft.contbanca_seq'),
    IBANNumber        varchar(35),
    BankAccountNumber varchar(35),
    BankAccountName   varchar(70),
    SortCode          varchar(18),
    NotInReport       integer not null default 0,
    IdERP             varchar(200),
    Error             varchar(2000)
);
create index if not exists d406_bankaccount_partener on saft.d406_BankAccount (IdPartener, id406);

-- Ledger accounts of a declaration: one row per ERP account, AccountID is its D406 account.
create table if not exists saft.d406m_GeneralLedgerAccounts (
    Id406                        integer not null,
    Id406M_GeneralLedgerAccounts integer primary key default nextval('saft.d406row_seq'),
    AccountDescription           varchar(256),
    StandardAccountID            varchar(35),
    AccountID                    varchar(35),
    GroupingCategory             varchar(35),
    GroupingCode                 varchar(35),
    AccountType                  varchar(18),
    AccountCreationDate          timestamp,
    OpeningDebitBalance          numeric(19,2) not null default 0,
    OpeningCreditBalance         numeric(19,2) not null default 0,
    ClosingDebitBalance          numeric(19,2) not null default 0,
    ClosingCreditBalance         numeric(19,2) not null default 0,
    SymbolERP                    varchar(100),
    Error                        varchar(2000)
);
create index if not exists d406m_gla_id406 on saft.d406m_GeneralLedgerAccounts (Id406, SymbolERP);

-- Partner balances: one row per partner, side (customer or supplier) and D406 account.
-- The debit columns hold debit minus credit, the credit columns the opposite, so either
-- side read alone gives the signed balance.
create table if not exists saft.d406m_Partners (
    IdPartner406         integer primary key default nextval('saft.d406row_seq'),
    Id406                integer not null,
    IdPartener           integer not null,
    SelfBillingIndicator varchar(10),
    AccountID            varchar(70),
    OpeningDebitBalance  numeric(19,2) not null default 0,
    OpeningCreditBalance numeric(19,2) not null default 0,
    ClosingDebitBalance  numeric(19,2) not null default 0,
    ClosingCreditBalance numeric(19,2) not null default 0,
    IsSupplier           smallint not null default 0,
    Error                varchar(2000)
);
create index if not exists d406m_partners_id406 on saft.d406m_Partners (Id406, IdPartener);

create table if not exists saft.d406GL (
    Id406           integer not null,
    Id406GL         integer primary key default nextval('saft.d406row_seq'),
    NumberOfEntries integer,
    TotalDebit      numeric(19,2),
    TotalCredit     numeric(19,2),
    Error           varchar(2000)
);
create index if not exists d406gl_id406 on saft.d406GL (Id406);

create table if not exists saft.d406GL_Journal (
    Id406       integer not null,
    Id406GL     integer not null,
    IdJournal   integer primary key default nextval('saft.d406row_seq'),
    JournalID   varchar(18),
    Description varchar(256),
    Type        varchar(9)
);
create index if not exists d406gl_journal_gl on saft.d406GL_Journal (Id406GL);

create table if not exists saft.d406GL_JournalTransaction (
    Id406                integer not null,
    IdJournal            integer,
    IdJournalTransaction bigint primary key default nextval('saft.d406row_seq'),
    TransactionID        varchar(70),
    Period               integer,
    PeriodYear           integer,
    TransactionDate      timestamp,
    SourceID             varchar(35),
    TransactionType      varchar(256),
    Description          varchar(256),
    BatchID              varchar(35),
    SystemEntryDate      timestamp,
    GLPostingDate        timestamp,
    IdClient             integer,
    IdFurnizor           integer,
    SystemID             varchar(18),
    IdERP                bigint,
    Error                varchar(2000)
);
create index if not exists d406gl_jt_id406 on saft.d406GL_JournalTransaction (Id406, IdERP);

create table if not exists saft.d406GL_JournalTransactionLine (
    Id406                        integer not null,
    IdJournalTransaction         bigint not null,
    IdJournalTransactionLine     bigint primary key default nextval('saft.d406glline_seq'),
    RecordID                     varchar(18),
    Id406M_GeneralLedgerAccounts integer,
    Amount                       numeric(19,2),
    CurrencyCode                 varchar(3),
    CurrencyAmount               numeric(19,2),
    ExchangeRate                 numeric(19,4),
    IdFurnizor                   integer,
    IdClient                     integer,
    Description                  varchar(256),
    IsDebit                      integer,
    SourceDocumentID             varchar(18),
    Error                        varchar(2000)
);
create index if not exists d406gl_jtl_tr on saft.d406GL_JournalTransactionLine (Id406, IdJournalTransaction);

create table if not exists saft.d406GL_JournalTransactionLineTaxInformation (
    Id406                                  integer not null,
    IdJournalTransactionLine               bigint not null,
    IdJournalTransactionLineTaxInformation bigint primary key default nextval('saft.d406glline_seq'),
    TaxType                                varchar(9),
    TaxCode                                varchar(9),
    TaxPercentage                          numeric(19,4),
    TaxBase                                numeric(19,2),
    TaxBaseDescription                     varchar(70),
    TaxExemptionReason                     varchar(70),
    TaxDeclarationPeriod                   varchar(70),
    Amount                                 numeric(19,2),
    CurrencyCode                           varchar(3),
    CurrencyAmount                         numeric(19,2),
    ExchangeRate                           numeric(19,4),
    Error                                  varchar(2000)
);
create index if not exists d406gl_tax_line on saft.d406GL_JournalTransactionLineTaxInformation (Id406, IdJournalTransactionLine);

create table if not exists saft.d406GL_JournalTransactionLineAnalysisType (
    Id406                                integer not null,
    IdJournalTransactionLine             bigint not null,
    IdJournalTransactionLineAnalysisType bigint primary key default nextval('saft.d406glline_seq'),
    AnalysisType                         varchar(9),
    AnalysisTypeDescription              varchar(10),
    AnalysisID                           varchar(256),
    AnalysisIDDescription                varchar(10),
    Error                                varchar(2000)
);
create index if not exists d406gl_an_line on saft.d406GL_JournalTransactionLineAnalysisType (Id406, IdJournalTransactionLine);

-- Sale and purchase invoice lines share one layout.
create table if not exists saft.d406_SaleInvoiceDetail (
    Id406                            integer not null,
    Id406SaleInvoiceDetail           bigint primary key default nextval('saft.d406row_seq'),
    IdSpatiu                         integer,
    IdDocument                       bigint,
    IdPartener                       integer,
    IdElemDocument                   bigint,
    IdProdus                         integer,
    IdAccountingNote                 bigint,
    IdAccountingnoteDetail           bigint,
    InvoiceNo                        varchar(70),
    AccountID                        varchar(70),
    Period                           integer,
    PeriodYear                       integer,
    InvoiceDate                      varchar(10),
    InvoiceType                      varchar(9),
    SelfBillingIndicator             varchar(9),
    SourceID                         varchar(35),
    GLPostingDate                    varchar(10),
    ReceiptNumbers                   varchar(256),
    LineNumber                       varchar(18),
    DetailAccountID                  varchar(50),
    GoodsServicesID                  varchar(9),
    ProductCode                      varchar(70),
    ProductDescription               varchar(256),
    Quantity                         numeric(22,6),
    InvoiceUOM                       varchar(9),
    UOMtoUOMBaseConversionFactor     numeric(19,4),
    UnitPrice                        numeric(19,4),
    TaxPointDate                     varchar(10),
    Description                      varchar(256),
    InvoiceLineAmount_Amount         numeric(19,2),
    InvoiceLineAmount_CurrencyCode   varchar(3),
    InvoiceLineAmount_CurrencyAmount numeric(19,2),
    InvoiceLineAmount_ExchangeRate   numeric(19,4),
    DebitCreditIndicator             varchar(9),
    TaxInfo_TaxType                  varchar(9),
    TaxInfo_TaxCode                  varchar(9),
    TaxInfo_TaxPercentage            numeric(19,4),
    TaxInfo_TaxBase                  numeric(19,2),
    TaxInfo_TaxAmount_Amount         numeric(19,2),
    TaxInfo_TaxAmount_CurrencyCode   varchar(3),
    TaxInfo_TaxAmount_CurrencyAmount numeric(19,2),
    TaxInfo_TaxAmount_ExchangeRate   numeric(19,4),
    TaxInfo_TaxExemptionReason       varchar(70),
    TaxInfo_TaxDeclarationPeriod     varchar(35),
    Source                           varchar(100),
    Error                            varchar(200)
);
create index if not exists d406_sale_id406 on saft.d406_SaleInvoiceDetail (Id406, IdSpatiu, IdDocument);

create table if not exists saft.d406_PurchaseInvoiceDetail (like saft.d406_SaleInvoiceDetail);
do $$
begin
    if not exists (select 1 from information_schema.columns where table_schema = 'saft'
                   and table_name = 'd406_purchaseinvoicedetail' and column_name = 'id406purchaseinvoicedetail') then
        alter table saft.d406_PurchaseInvoiceDetail rename column Id406SaleInvoiceDetail to Id406PurchaseInvoiceDetail;
        alter table saft.d406_PurchaseInvoiceDetail
            alter column Id406PurchaseInvoiceDetail set default nextval('saft.d406row_seq'),
            add primary key (Id406PurchaseInvoiceDetail);
    end if;
end $$;
create index if not exists d406_purchase_id406 on saft.d406_PurchaseInvoiceDetail (Id406, IdSpatiu, IdDocument);

-- Line_CustomerID and Line_SupplierID hold the declaration partner's IdPartener as text.
create table if not exists saft.d406_PaymentDetail (
    Id406                                integer not null,
    Id406PaymentDetail                   bigint primary key default nextval('saft.d406row_seq'),
    IdSpatiu                             integer,
    IdDocumentFinanciar                  bigint,
    IdAccountingNote                     bigint,
    IdPartenerERP                        varchar(200),
    PaymentRefNo                         varchar(35),
    Period                               integer,
    PeriodYear                           integer,
    TransactionID                        varchar(70),
    TransactionDate                      timestamp,
    PaymentMethod                        varchar(18),
    BatchID                              varchar(35),
    SystemID                             varchar(35),
    SourceID                             varchar(35),
    Description                          varchar(256),
    Line_LineNumber                      varchar(18),
    Line_SourceDocumentID                varchar(35),
    Line_AccountID                       varchar(70),
    Line_CustomerID                      varchar(70),
    Line_SupplierID                      varchar(70),
    Line_TaxPointDate                    timestamp,
    Line_Description                     varchar(256),
    Line_DebitCreditIndicator            varchar(9),
    Line_PaymentLineAmount_Amount        numeric(19,2),
    Line_PaymentLineAmount_CurrencyCode  varchar(3),
    Line_PaymentLineAmount_CurrencyAmount numeric(19,2),
    Line_PaymentLineAmount_ExchangeRate  numeric(19,4),
    Error                                varchar(2000)
);
create index if not exists d406_payment_id406 on saft.d406_PaymentDetail (Id406);

create table if not exists saft.d406_PaymentDetailTaxInformation (
    Id406                            integer,
    Id406PaymentDetailTaxInformation bigint primary key default nextval('saft.d406row_seq'),
    Id406PaymentDetail               bigint not null,
    IdDocument                       bigint,
    TaxInfo_TaxType                  varchar(9),
    TaxInfo_TaxCode                  varchar(9),
    TaxInfo_TaxPercentage            numeric(19,4),
    TaxInfo_TaxBase                  numeric(19,2),
    TaxInfo_TaxAmount_Amount         numeric(19,2),
    TaxInfo_TaxAmount_CurrencyCode   varchar(3),
    TaxInfo_TaxAmount_CurrencyAmount numeric(19,2),
    TaxInfo_TaxAmount_ExchangeRate   numeric(19,4),
    TaxInfo_TaxExemptionReason       varchar(70),
    TaxInfo_TaxDeclarationPeriod     varchar(35)
);
create index if not exists d406_paymenttax_detail on saft.d406_PaymentDetailTaxInformation (Id406PaymentDetail);
create index if not exists d406_paymenttax_id406 on saft.d406_PaymentDetailTaxInformation (Id406);

-- Products named by the declaration's invoice lines, from the ERP's product list.
create table if not exists saft.d406_Products (
    Id406                        integer not null,
    ProductCode                  varchar(70) not null,
    IdProdus                     integer,
    GoodsServicesID              varchar(9),
    ProductGroup                 varchar(70),
    Description                  varchar(256),
    ProductCommodityCode         varchar(35),
    UOMBase                      varchar(9),
    UOMStandard                  varchar(9),
    UOMToUOMBaseConversionFactor numeric(19,4),
    primary key (Id406, ProductCode)
);

-- Progress log that the client polls while a fill runs.
create table if not exists saft.d406_Log (
    Id406   integer,
    LogText varchar(1000),
    LogId   varchar(100),
    Moment  timestamp not null default localtimestamp,
    id      bigint generated always as identity primary key
);
create index if not exists d406_log_logid on saft.d406_Log (LogId, id);

-- ERP code to D406 code mappings. Countries, regions and units are shared by every
-- declaration; the account chart mapping belongs to one declaration.
create table if not exists saft.d406_ERP_Country (
    CodeERP  varchar(10) primary key,
    NumeERP  varchar(500),
    CodeD406 varchar(10)
);

create table if not exists saft.d406_ERP_Region (
    Name     varchar(500),
    Code     varchar(10) primary key,
    CodeD406 varchar(10)
);

create table if not exists saft.d406_ERP_AccountChart (
    id406        integer not null,
    Name         varchar(500),
    CreationDate timestamp,
    Symbol       varchar(100) not null,
    SymbolParent varchar(100),
    IsSupp       smallint not null default 0,
    IsCust       smallint not null default 0,
    SymbolD406   varchar(100),
    type         varchar(1),
    TaxType      varchar(50),
    TaxCode      varchar(50),
    primary key (id406, Symbol)
);

create table if not exists saft.d406_ERP_UM (
    Name     varchar(500) primary key,
    CodeD406 varchar(50)
);

-- Dictionaries.
create table if not exists saft.Dictionary (
    IdDictionary integer primary key,
    Code         varchar(50) not null unique,
    Nume         varchar(200)
);

create table if not exists saft.DictionaryItem (
    IdDictionaryItem integer primary key,
    IdDictionary     integer not null references saft.Dictionary,
    Code             varchar(50),
    Nume             varchar(200)
);

create table if not exists saft.d406_Dic_Country (
    Code        varchar(10) primary key,
    Name        varchar(100),
    Year        integer,
    ccTLD       varchar(10),
    NameEN      varchar(100),
    Alpha3      varchar(3),
    NumericCode varchar(3)
);

create table if not exists saft.d406_Dic_Currency (
    Code        varchar(3) primary key,
    Name        varchar(200),
    NameEN      varchar(200),
    NumericCode varchar(3)
);

create table if not exists saft.d406_Dic_Regions (
    Code varchar(10) primary key,
    Name varchar(100)
);

create table if not exists saft.d406_Dic_AccountChart (
    Version             varchar(500),
    IsLast              integer not null default 1,
    GroupName           varchar(500),
    AccountSymbol       varchar(500) not null,
    RomanianDescription varchar(500),
    EnglishDescription  varchar(500),
    AccountChartType    varchar(10) not null,
    primary key (AccountChartType, AccountSymbol, Version)
);

create table if not exists saft.d406_Dic_MeasuringUnit (
    Code   varchar(50) primary key,
    NameRO varchar(400),
    NameEN varchar(400)
);

create table if not exists saft.d406_Dic_Localitati (
    IdLocalitate integer generated by default as identity primary key,
    Localitate   varchar(500) not null,
    CodJudet     varchar(100),
    unique (Localitate, CodJudet)
);

create table if not exists saft.d406_Dic_PartnerType (
    IdPartnerType integer primary key,
    Code          varchar(10),
    Descriere     varchar(1000)
);

create table if not exists saft.d406_Dic_TaxType (
    TaxType        varchar(50) primary key,
    TaxDescription varchar(500)
);

-- TaxType and TaxPercentage let the fill and the validation check a code against its tax.
create table if not exists saft.d406_Dic_TaxCode (
    TaxCode        varchar(50) primary key,
    TaxDescription varchar(500),
    TaxType        varchar(50),
    TaxPercentage  numeric(9,4)
);

-- Work table of the XML export: each declaration's ledger cut into chunks of about 1000 lines,
-- kept per declaration (Id406) so that exports of two declarations never see each other's rows.
-- Built by saft.spD406_GLXMLBuild; the index serves the per-chunk read.
create table if not exists saft.d406GL_XML (
    Chunk                                  bigint,
    IdJournal                              integer,
    IdJournalTransaction                   bigint,
    TransactionID                          varchar(70),
    Period                                 integer,
    PeriodYear                             integer,
    TransactionDate                        timestamp,
    SourceID                               varchar(35),
    TransactionType                        varchar(256),
    Description                            varchar(256),
    BatchID                                varchar(35),
    SystemEntryDate                        timestamp,
    GLPostingDate                          timestamp,
    CustomerID                             varchar(35),
    Customer                               varchar(70),
    SupplierID                             varchar(35),
    Supplier                               varchar(70),
    SystemID                               varchar(18),
    IdJournalTransactionLine               bigint,
    RecordID                               varchar(18),
    Id406M_GeneralLedgerAccounts           integer,
    Amount                                 numeric(19,2),
    CurrencyCode                           varchar(3),
    CurrencyAmount                         numeric(19,2),
    ExchangeRate                           numeric(19,4),
    TransactionLine_Description            varchar(256),
    IsDebit                                integer,
    SourceDocumentID                       varchar(18),
    AccountID                              varchar(35),
    Id406                                  integer,
    IdJournalTransactionLineTaxInformation bigint,
    TaxType                                varchar(9),
    TaxCode                                varchar(9),
    TaxPercentage                          numeric(19,4),
    TaxBase                                numeric(19,2),
    TaxBaseDescription                     varchar(70),
    TaxExemptionReason                     varchar(70),
    TaxDeclarationPeriod                   varchar(70),
    TaxInfo_Amount                         numeric(19,2),
    TaxInfo_CurrencyCode                   varchar(3),
    TaxInfo_CurrencyAmount                 numeric(19,2),
    TaxInfo_ExchangeRate                   numeric(19,4),
    IdJournalTransactionLineAnalysisType   bigint,
    AnalysisType                           varchar(9),
    AnalysisTypeDescription                varchar(10),
    AnalysisID                             varchar(256),
    AnalysisIDDescription                  varchar(10),
    Error                                  varchar(2000)
);
create index if not exists d406gl_xml_chunk on saft.d406GL_XML (Id406, Chunk, IdJournalTransaction, IdJournalTransactionLine);

-- Declarations whose work rows match their ledger, with the number of chunks (NULL for an empty
-- ledger). A change of the ledger data removes the declaration's row; the next export rebuilds.
create table if not exists saft.d406GL_XMLState (
    Id406   integer primary key,
    ChunkNr bigint,
    Built   timestamp not null default localtimestamp
);

-- The ledger's tax sums per tax type and code, built with the work rows and valid while the
-- declaration's saft.d406GL_XMLState row stands: the file's tax table need not add up a million
-- lines again.
create unlogged table if not exists saft.d406GL_XMLTaxTotals (
    Id406          integer not null,
    TaxType        varchar(9) not null,
    TaxCode        varchar(9) not null,
    Amount         numeric(19,2),
    CurrencyAmount numeric(19,2),
    primary key (Id406, TaxType, TaxCode)
);
