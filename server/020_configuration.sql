-- Applied again whenever it changes: every statement here can run twice.
-- Settings of the company database and of its users.

create table if not exists _Initializari (
    Nume     varchar(40) primary key,
    Valoare  varchar(300)
);

create table if not exists _ConfigurationParams (
    IdParam    serial primary key,
    Cod        varchar(100) not null unique,
    Descriere  varchar(1000),
    VAL        varchar(1000),
    VAL2       varchar(1000),
    Grup       varchar(200)
);

-- The value of a configuration parameter: column VAL or VAL2 of its row, null when missing.
create or replace function dbo.fnAppParamGet(p_cod varchar, p_camp varchar) returns varchar
language sql stable as $$
    select case upper(p_camp) when 'VAL2' then VAL2 else VAL end
    from _ConfigurationParams where Cod = p_cod
$$;

create table if not exists _LatestMenus (
    IdPersoana  integer not null,
    Meniu       varchar(100) not null,
    Data        timestamp not null,
    Caption     varchar(200),
    primary key (IdPersoana, Meniu)
);
create index if not exists IX_LatestMenus_Data on _LatestMenus (IdPersoana, Data);

create table if not exists ShortCut (
    ShortCutName  varchar(50) primary key,
    ShortCutKey   integer not null
);

create table if not exists _PersonalParam (
    IdParam       integer primary key,
    Name          varchar(100) not null,
    Automatic     smallint not null default 0,
    tip           varchar(30),
    DefaultValue  varchar(1000),
    Descriere     varchar(2000),
    Grup          varchar(500)
);

create table if not exists _PersoanaXParam (
    IdParam     integer not null references _PersonalParam(IdParam) on delete cascade,
    IdPersoana  integer not null,
    Valoare     varchar(1000),
    primary key (IdParam, IdPersoana)
);

create table if not exists _PunctLucruPropriu (
    IdSpatiu  integer primary key,
    Nume      varchar(200) not null,
    Adresa    varchar(300),
    IsActiv   smallint not null default 1
);

create table if not exists _ElemDictionar (
    IdElemDic  integer primary key,
    Nume       varchar(45) not null,
    IdDic      integer not null default 0,
    IsActiv    smallint not null default 1,
    Cod        varchar(300)
);
create index if not exists IX_ElemDictionar_Dic on _ElemDictionar (IdDic, Nume);

create table if not exists _Atasamente (
    IdAtasament    serial primary key,
    Link           varchar(1000) not null,
    IdTipDocument  integer not null,
    IdSpatiu       integer,
    IdDocument     integer not null
);
create index if not exists IX_Atasamente_Document on _Atasamente (IdTipDocument, IdDocument);
