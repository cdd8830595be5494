-- Applied again whenever it changes: every statement here can run twice.
-- Accounting ("ERP") side of the company: chart of accounts, partners, invoices, payments and the
-- accounting notes that post them. The D406 procedures read it; erp.spGenerateCompany fills it.
create schema if not exists erp;

-- The declaring company (one row).
create table if not exists erp.firma (
    id_firma        integer primary key default 1 check (id_firma = 1),
    nume            varchar(200) not null,
    cui             varchar(20) not null,
    platitor_tva    boolean not null default true,
    nr_reg_com      varchar(30),
    caen            varchar(10),
    strada          varchar(100),
    numar           varchar(20),
    bloc            varchar(50),
    localitate      varchar(100),
    cod_judet       varchar(10),
    cod_postal      varchar(10),
    cod_tara        varchar(10) not null default 'RO',
    telefon         varchar(30),
    fax             varchar(30),
    email           varchar(100),
    web             varchar(100),
    admin_prenume   varchar(50),
    admin_nume      varchar(50),
    data_infiintare date
);

create table if not exists erp.firma_cont_bancar (
    id_cont    integer primary key,
    iban       varchar(34) not null,
    banca      varchar(100),
    moneda     varchar(3) not null default 'RON',
    cont       varchar(20) not null,
    raportabil boolean not null default true
);

-- Codes of the ERP's own lists (the declaration maps them to its vocabularies).
create table if not exists erp.tara (
    cod  varchar(10) primary key,
    nume varchar(100) not null,
    ue   boolean not null default false
);

create table if not exists erp.judet (
    cod  varchar(10) primary key,
    nume varchar(100) not null
);

create table if not exists erp.um (
    cod          varchar(10) primary key,
    denumire     varchar(50) not null unique,
    -- code of the electronic invoice, kept by the ERP for e-Factura
    cod_efactura varchar(10)
);

create table if not exists erp.spatiu (
    id_spatiu integer primary key,
    denumire  varchar(100) not null,
    serie_fv  varchar(10) not null
);

-- Chart of accounts. Only accounts with analitic = true are posted; tip is A (activ),
-- P (pasiv) or B (bifunctional).
create table if not exists erp.cont (
    simbol         varchar(20) primary key,
    denumire       varchar(200) not null,
    simbol_parinte varchar(20),
    tip            char(1) not null check (tip in ('A', 'P', 'B')),
    analitic       boolean not null default true,
    is_client      boolean not null default false,
    is_furnizor    boolean not null default false,
    moneda         varchar(3),
    data_creare    date
);

create table if not exists erp.partener (
    id_partener  integer primary key,
    nume         varchar(200) not null,
    -- J legal person, F natural person
    tip_persoana char(1) not null check (tip_persoana in ('J', 'F')),
    cod_fiscal   varchar(30),
    nr_reg_com   varchar(30),
    platitor_tva boolean not null default false,
    cod_tara     varchar(10) not null references erp.tara,
    is_client    boolean not null default false,
    is_furnizor  boolean not null default false,
    moneda       varchar(3) not null default 'RON',
    telefon      varchar(30),
    email        varchar(100)
);

create table if not exists erp.partener_adresa (
    id_adresa   integer primary key,
    id_partener integer not null references erp.partener,
    strada      varchar(100),
    numar       varchar(20),
    bloc        varchar(50),
    localitate  varchar(100),
    cod_judet   varchar(10),
    cod_postal  varchar(10),
    cod_tara    varchar(10) not null,
    implicita   boolean not null default true
);
create index if not exists partener_adresa_partener on erp.partener_adresa (id_partener);

create table if not exists erp.partener_cont_bancar (
    id_cont     integer primary key,
    id_partener integer not null references erp.partener,
    iban        varchar(34) not null,
    banca       varchar(100)
);
create index if not exists partener_cont_bancar_partener on erp.partener_cont_bancar (id_partener);

-- Products and services. circuit V: sold (and bought, for goods), A: bought only.
create table if not exists erp.produs (
    id_produs       integer primary key,
    cod             varchar(30) not null,
    denumire        varchar(200) not null,
    um              varchar(10) not null references erp.um,
    tip             char(1) not null check (tip in ('B', 'S')),
    circuit         char(1) not null check (circuit in ('V', 'A')),
    cota_tva        numeric(5,2) not null,
    cod_taxa_v      varchar(6),
    cod_taxa_a      varchar(6),
    cont_venit      varchar(20),
    cont_achizitie  varchar(20) not null,
    pret            numeric(18,2) not null
);

create table if not exists erp.curs_valutar (
    data   date not null,
    moneda varchar(3) not null,
    curs   numeric(12,4) not null,
    primary key (data, moneda)
);

-- Invoices: tip FV sale, FC purchase. Amounts in RON; *_valuta in the invoice currency.
create table if not exists erp.document (
    id_document   bigint primary key,
    id_spatiu     integer not null,
    tip           varchar(2) not null check (tip in ('FV', 'FC')),
    serie         varchar(10),
    numar         varchar(30) not null,
    data          date not null,
    data_scadenta date,
    id_partener   integer not null,
    moneda        varchar(3) not null,
    curs          numeric(12,4) not null,
    valoare       numeric(18,2) not null,
    tva           numeric(18,2) not null,
    total_valuta  numeric(18,2) not null,
    taxare_inversa boolean not null default false,
    id_nota       bigint,
    operator      varchar(30)
);
create index if not exists document_data on erp.document (data, tip);

create table if not exists erp.document_linie (
    id_elem_document bigint primary key,
    id_document      bigint not null,
    nr_linie         integer not null,
    id_produs        integer not null,
    cantitate        numeric(18,6) not null,
    pret_unitar      numeric(18,4) not null,
    valoare          numeric(18,2) not null,
    valoare_valuta   numeric(18,2) not null,
    cota_tva         numeric(5,2) not null,
    cod_taxa         varchar(6),
    tva              numeric(18,2) not null,
    tva_valuta       numeric(18,2) not null,
    cont             varchar(20) not null
);
create index if not exists document_linie_document on erp.document_linie (id_document);

-- Receipts (INC) and payments (PLA) by bank or cash, each settling one invoice.
create table if not exists erp.document_financiar (
    id_document_financiar bigint primary key,
    id_spatiu             integer not null,
    tip                   varchar(3) not null check (tip in ('INC', 'PLA')),
    mod_plata             varchar(5) not null check (mod_plata in ('BANCA', 'CASA')),
    numar                 varchar(30) not null,
    data                  date not null,
    id_partener           integer not null,
    id_document           bigint,
    moneda                varchar(3) not null,
    curs                  numeric(12,4) not null,
    suma                  numeric(18,2) not null,
    suma_valuta           numeric(18,2) not null,
    cont_trezorerie       varchar(20) not null,
    id_nota               bigint,
    operator              varchar(30)
);
create index if not exists document_financiar_data on erp.document_financiar (data);

-- Accounting notes; each line is one article "debit account = credit account", so every
-- note balances by construction.
create table if not exists erp.nota_contabila (
    id_nota               bigint primary key,
    numar                 varchar(30) not null,
    data                  date not null,
    jurnal                varchar(5) not null,
    explicatie            varchar(200),
    id_partener           integer,
    id_document           bigint,
    id_document_financiar bigint,
    id_spatiu             integer,
    operator              varchar(30),
    data_inregistrare     timestamp not null
);
create index if not exists nota_contabila_data on erp.nota_contabila (data);

create table if not exists erp.nota_contabila_linie (
    id_linie         bigint primary key,
    id_nota          bigint not null,
    nr_linie         integer not null,
    cont_debit       varchar(20) not null,
    cont_credit      varchar(20) not null,
    suma             numeric(18,2) not null,
    moneda           varchar(3) not null default 'RON',
    suma_valuta      numeric(18,2),
    curs             numeric(12,4),
    explicatie       varchar(200),
    id_partener      integer,
    id_elem_document bigint,
    tip_taxa         varchar(3),
    cod_taxa         varchar(6),
    cota_taxa        numeric(5,2),
    baza_taxa        numeric(18,2)
);
create index if not exists nota_contabila_linie_nota on erp.nota_contabila_linie (id_nota);

-- Balances taken over when the company started keeping its books here (as of data).
create table if not exists erp.sold_initial (
    id_sold     integer primary key,
    data        date not null,
    cont        varchar(20) not null,
    id_partener integer,
    debit       numeric(18,2) not null default 0,
    credit      numeric(18,2) not null default 0
);

-- Deterministic pseudo-random number in [0, 1) for a seed, a salt and a key: the generator
-- draws every value from it, so the data do not depend on evaluation order.
create or replace function erp.rnd(p_seed bigint, p_salt integer, p_key bigint)
returns double precision language sql immutable parallel safe as
$$ select (hashint8extended(p_key, p_seed * 7919 + p_salt) & 9007199254740991)::double precision / 9007199254740992.0 $$;

-- Check digit of a Romanian CUI (digits without the check digit).
create or replace function erp.fnCuiCifraControl(p_cui text)
returns integer language sql immutable as
$$
    select (s * 10 % 11) % 10
    from (select sum(substr(lpad(p_cui, 9, '0'), i, 1)::int * substr('753217532', i, 1)::int) as s
          from generate_series(1, 9) i) t
$$;

-- True when the text (with or without the RO prefix) is a CUI with a correct check digit.
create or replace function erp.fnCuiValid(p_cod text)
returns boolean language sql immutable as
$$
    select c ~ '^[0-9]{2,10}$'
           and erp.fnCuiCifraControl(left(c, length(c) - 1)) = right(c, 1)::int
    from (select regexp_replace(upper(coalesce(p_cod, '')), '^RO|\s', '', 'g') as c) t
$$;

-- Romanian personal numeric code (CNP) with its check digit.
create or replace function erp.fnCnp(p_first12 text)
returns text language sql immutable as
$$
    select p_first12 || (case when s % 11 = 10 then 1 else s % 11 end)::text
    from (select sum(substr(p_first12, i, 1)::int * substr('279146358279', i, 1)::int) as s
          from generate_series(1, 12) i) t
$$;

-- ISO 13616 remainder of an IBAN (1 for a valid one).
create or replace function erp.fnIbanMod97(p_iban text)
returns integer language sql immutable as
$$
    select case when r ~ '^[A-Z]{2}[0-9]{2}[A-Z0-9]+$' then (
        select string_agg(case when ch ~ '[A-Z]' then (ascii(ch) - 55)::text else ch end, '' order by i)::numeric % 97
        from (select i, substr(substr(r, 5) || left(r, 4), i, 1) as ch
              from generate_series(1, length(r)) i) c)::integer end
    from (select upper(regexp_replace(coalesce(p_iban, ''), '\s', '', 'g')) as r) t
$$;

-- IBAN with its check digits from the country code and the basic bank account number.
create or replace function erp.fnIban(p_tara text, p_bban text)
returns text language sql immutable as
$$ select p_tara || lpad((98 - erp.fnIbanMod97(p_tara || '00' || p_bban))::text, 2, '0') || p_bban $$;
