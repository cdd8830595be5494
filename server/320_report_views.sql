-- Applied again whenever it changes: every statement here can run twice.
-- Reports composed by users from linked views: the report views and their columns, the link
-- hierarchies, the reports, their fields, saved filters and the comparison operators.
-- The statements built from them run as the role declaratii_rapoarte (made with the other roles
-- by scripts/create-db.sh), which may read the views of schema rapoarte and nothing else.

create table if not exists Rep_View (
    IdView  integer primary key,
    Name    varchar(128) not null,
    DBName  varchar(128) not null
);

create table if not exists Rep_ViewField (
    IdField    integer primary key,
    IdView     integer not null references Rep_View(IdView) on delete cascade,
    DBName     varchar(128) not null,
    IsVisible  smallint not null default 1,
    Caption    varchar(128),
    Type       varchar(128)
);
create index if not exists IX_Rep_ViewField_View on Rep_ViewField (IdView);

-- A deleted link takes its descendants and the report fields and conditions reached through it.
create table if not exists Rep_ViewLink (
    IdViewLink        integer primary key,
    IdView            integer not null references Rep_View(IdView) on delete cascade,
    IdViewLinkParent  integer references Rep_ViewLink(IdViewLink) on delete cascade,
    IsChildMandatory  smallint not null default 0,
    LinkSQL           varchar(1000),
    ParentHistory     varchar(128),
    Alias             varchar(128),
    IdMasterLink      integer
);
create index if not exists IX_Rep_ViewLink_Parent on Rep_ViewLink (IdViewLinkParent);

create table if not exists Rep_Category (
    IdCategory  integer primary key,
    Name        varchar(128) not null
);

create table if not exists Rep_Report (
    IdReport    integer primary key,
    Name        varchar(128) not null,
    IdOperator  integer,
    IdCategory  integer references Rep_Category(IdCategory)
);

-- The aggregates and comparison signs are a fixed list; the program refuses any other too.
create table if not exists Rep_ReportField (
    IdRepField  integer primary key,
    IdReport    integer not null references Rep_Report(IdReport) on delete cascade,
    IdField     integer not null references Rep_ViewField(IdField) on delete cascade,
    IdViewLink  integer not null references Rep_ViewLink(IdViewLink) on delete cascade,
    Caption     varchar(128),
    Aggregate   varchar(128) check (coalesce(upper(btrim(Aggregate)), '') in ('', 'SUM', 'AVG', 'MIN', 'MAX', 'COUNT'))
);
create index if not exists IX_Rep_ReportField_Report on Rep_ReportField (IdReport);

create table if not exists Rep_Filter (
    IdFilter  integer primary key,
    IdReport  integer not null references Rep_Report(IdReport) on delete cascade,
    Name      varchar(200),
    Value     varchar(4000)
);
create index if not exists IX_Rep_Filter_Report on Rep_Filter (IdReport);

create table if not exists Rep_Operator (
    IdOperator  integer primary key,
    Name        varchar(128) not null,
    Operand     varchar(128) not null check (Operand in ('=', '<>', '<', '<=', '>', '>=', 'like', 'not like'))
);

create table if not exists Rep_FilterField (
    IdFilterField  integer primary key,
    IdField        integer not null references Rep_ViewField(IdField) on delete cascade,
    IdViewLink     integer not null references Rep_ViewLink(IdViewLink) on delete cascade,
    IdFilter       integer not null references Rep_Filter(IdFilter) on delete cascade,
    IdOperator     integer references Rep_Operator(IdOperator),
    OrderNr        integer,
    GroupNr        integer,
    FieldValue     varchar(4000)
);
create index if not exists IX_Rep_FilterField_Filter on Rep_FilterField (IdFilter);

insert into Rep_Operator (IdOperator, Name, Operand) values
    (1, 'Egal', '='),
    (2, 'Diferit', '<>'),
    (3, 'Mai mic', '<'),
    (4, 'Mai mic sau egal', '<='),
    (5, 'Mai mare', '>'),
    (6, 'Mai mare sau egal', '>='),
    (7, 'Contine (like)', 'like'),
    (8, 'Nu contine (not like)', 'not like')
on conflict do nothing;

insert into _NextId (Nume, NextId) values
    ('RepView', 1000), ('RepField', 1000), ('ViewLink', 1000),
    ('Rep_Report', 1000), ('Rep_Filter', 1000), ('Rep_FilterField', 1000)
on conflict do nothing;

-- The views reports may read: the accounting data as users know it.
create schema if not exists rapoarte;

create or replace view rapoarte.parteneri as
    select p.id_partener, p.nume, p.tip_persoana, p.cod_fiscal, p.cod_tara, p.platitor_tva,
           p.is_client, p.is_furnizor, p.moneda
    from erp.partener p;

create or replace view rapoarte.facturi as
    select d.id_document, d.id_partener, d.tip, d.serie, d.numar, d.data, d.data_scadenta, d.moneda,
           d.curs, d.valoare, d.tva, d.valoare + d.tva as total
    from erp.document d;

create or replace view rapoarte.linii_factura as
    select l.id_elem_document, l.id_document, l.nr_linie, l.id_produs, pr.denumire as produs,
           l.cantitate, l.pret_unitar, l.valoare, l.cota_tva, l.tva, l.cont
    from erp.document_linie l
    left join erp.produs pr on pr.id_produs = l.id_produs;

create or replace view rapoarte.plati as
    select f.id_document_financiar, f.id_document, f.id_partener, f.tip, f.mod_plata, f.numar, f.data,
           f.moneda, f.suma
    from erp.document_financiar f;

create or replace view rapoarte.conturi as
    select c.simbol, c.denumire, c.simbol_parinte, c.tip, c.analitic
    from erp.cont c;

grant usage on schema rapoarte to declaratii_rapoarte;
grant select on all tables in schema rapoarte to declaratii_rapoarte;
alter default privileges for role declaratii_owner in schema rapoarte grant select on tables to declaratii_rapoarte;
