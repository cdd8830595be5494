-- Applied again whenever it changes: every statement here can run twice.
-- e-Factura: issued invoices with their lines and payment accounts, the configuration, the
-- requests the exchange program performs and the messages it writes, the received list and
-- received invoices, and the product code lists.

create table if not exists _eFact_Invoice (
    IdDocument            varchar(200) primary key,
    IdFirmaVanzator       varchar(100),
    IdFirmaCumparator     varchar(100),
    NumarFactura          varchar(200),
    DataFactura           timestamp,
    DataScadenta          timestamp,
    DataLivrare           timestamp,
    CodFactura            varchar(10) not null default '380',
    Valuta                varchar(20) not null default 'RON',
    AdresaVanzator        varchar(300),
    LocalitateVanzator    varchar(100),
    CodJudetVanzator      varchar(23),
    CodTaraVanzator       varchar(2),
    NumeVanzator          varchar(200),
    EmailVanzator         varchar(50),
    ContactVanzator       varchar(50),
    TelefonVanzator       varchar(50),
    CodFiscalVanzator     varchar(258),
    AdresaCumparator      varchar(300),
    LocalitateCumparator  varchar(100),
    CodJudetCumparator    varchar(23),
    CodTaraCumparator     varchar(2),
    NumeCumparator        varchar(200),
    EmailCumparator       varchar(50),
    ContactCumparator     varchar(50),
    TelefonCumparator     varchar(50),
    CodFiscalCumparator   varchar(258),
    ExecutionStatus       varchar(100),
    IndexIncarcare        varchar(100),
    IndexDescarcare       varchar(100),
    DataResponse          timestamp,
    Valoare               numeric(18,4),
    Note                  varchar(500),
    Invoice               text,           -- the generated UBL document
    LastMessage           text,           -- the last outcome told by the exchange
    Response              bytea           -- the service's answer archive (ZIP)
);
create index if not exists ix_eFact_Invoice_Data on _eFact_Invoice (DataFactura desc);
create index if not exists ix_eFact_Invoice_Numar on _eFact_Invoice (NumarFactura);
create index if not exists ix_eFact_Invoice_Incarcare on _eFact_Invoice (IndexIncarcare);

-- A Romanian county is kept as its ISO 3166-2:RO code ("cj", "CJ", "RO-CJ" give "RO-CJ"): the code
-- the e-invoice carries and the county list offers, whoever writes the row. A foreign subdivision,
-- or a text that is no county, stays as written.
create or replace function _eFact_CodJudet(CodJudet text, CodTara text) returns text language sql stable as $$
    select coalesce((select r.Code from saft.d406_Dic_Regions r
                     where coalesce(upper(btrim(CodTara)), '') in ('RO', '')
                       and r.Code in (upper(btrim(CodJudet)), 'RO-' || upper(btrim(CodJudet)))), CodJudet)
$$;

create or replace function _eFact_Invoice_Judete() returns trigger language plpgsql as $$
begin
    new.CodJudetVanzator := _eFact_CodJudet(new.CodJudetVanzator, new.CodTaraVanzator);
    new.CodJudetCumparator := _eFact_CodJudet(new.CodJudetCumparator, new.CodTaraCumparator);
    return new;
end
$$;

create or replace trigger trg_eFact_Invoice_Judete
    before insert or update of CodJudetVanzator, CodTaraVanzator, CodJudetCumparator, CodTaraCumparator
    on _eFact_Invoice for each row execute function _eFact_Invoice_Judete();

-- Rows written before the codes were kept so.
update _eFact_Invoice set CodJudetVanzator = CodJudetVanzator, CodJudetCumparator = CodJudetCumparator
where CodJudetVanzator is distinct from _eFact_CodJudet(CodJudetVanzator, CodTaraVanzator)
   or CodJudetCumparator is distinct from _eFact_CodJudet(CodJudetCumparator, CodTaraCumparator);

create table if not exists _eFact_InvoiceDetail (
    IdDocument    varchar(200) not null references _eFact_Invoice (IdDocument) on delete cascade,
    IdDetail      varchar(200) primary key,
    Produs        varchar(1000),
    CodCPV        varchar(50),
    CodNC         varchar(50),
    CodUM         varchar(50) default 'H87',
    Cantitate     numeric(18,4),
    PretNet       numeric(18,4),
    CotaTVA       integer,
    CatTVA        varchar(10),
    ValoareNeta   numeric(18,4),
    ValoareBruta  numeric(18,4),
    IdProdus      varchar(20),
    MotivScutire  varchar(300)        -- exemption reason (categories AE, E, K, O); a default otherwise
);
create index if not exists ix_eFact_InvoiceDetail_Doc on _eFact_InvoiceDetail (IdDocument);

create table if not exists _eFact_Payment (
    IdDocument  varchar(200) not null references _eFact_Invoice (IdDocument) on delete cascade,
    Cont        varchar(100),
    Banca       varchar(200)
);
create index if not exists ix_eFact_Payment_Doc on _eFact_Payment (IdDocument);

-- Configuration: Token, RefreshToken, TokenExpira, ClientId, ClientSecret, ApiUrl, TokenUrl, CIF,
-- Timeout. The secret rows are invisible to the program's role (row security); it reads the
-- configuration through _eFact_ConfView, which masks them, and changes a row through
-- _eFact_SetConf. Only the owner's functions (the exchange's) read the secrets themselves.
-- Once the secrets have moved (810_efact_secrets.sql) the configuration table is theirs.
select to_regclass('_eFact_ConfStore') is null as conf_table \gset
\if :conf_table
create table if not exists _eFact_Conf (
    Conf       varchar(100) primary key,
    ConfValue  text
);
create or replace function _eFact_IsSecret(Conf varchar) returns boolean
    language sql immutable as $$ select lower(Conf) in ('token', 'refreshtoken', 'clientsecret') $$;
alter table _eFact_Conf enable row level security;
drop policy if exists eFact_Conf_Public on _eFact_Conf;
create policy eFact_Conf_Public on _eFact_Conf using (not _eFact_IsSecret(Conf))
    with check (not _eFact_IsSecret(Conf));

create or replace view _eFact_ConfView as
select Conf,
       case when not _eFact_IsSecret(Conf) then ConfValue
            when coalesce(ConfValue, '') = '' then ''
            else '********' end as ConfValue
from _eFact_Conf;

create or replace function _eFact_SetConf(Conf varchar, ConfValue text) returns void
    language sql security definer set search_path = pg_catalog, public, pg_temp as $$
    insert into public._eFact_Conf (Conf, ConfValue) values (Conf, ConfValue)
    on conflict on constraint _efact_conf_pkey do update set ConfValue = excluded.ConfValue
$$;
\endif

-- One row of work for the exchange: its kind, document and state.
-- Stare: 'nou' waiting; 'preluat' taken by a program, before its call; 'trimis' the call went out
-- and its answer was not recorded; 'finalizat' the outcome is recorded; 'eroare' the call failed
-- before reaching the service: a new request may retry. The states of an upload: 355_efact_once.sql.
create table if not exists _eFact_Request (
    Request      varchar(100) primary key,
    TipRequest   varchar(30) not null
                 check (TipRequest in ('upload', 'status', 'getinfo', 'lista', 'descarcare', 'pdf')),
    IdDocument   varchar(200),
    Parametru    varchar(100),
    Stare        varchar(20) not null default 'nou'
                 check (Stare in ('nou', 'preluat', 'trimis', 'finalizat', 'eroare')),
    Creat        timestamp not null default localtimestamp,
    Preluat      timestamp,
    Finalizat    timestamp,
    Rezultat     text
);
create index if not exists ix_eFact_Request_Doc on _eFact_Request (IdDocument, Creat desc);

create table if not exists _eFact_DocumentXRequest (
    IdDocument  varchar(200) not null,
    Request     varchar(100) not null references _eFact_Request (Request) on delete cascade,
    primary key (IdDocument, Request)
);
create index if not exists ix_eFact_DocumentXRequest_Request on _eFact_DocumentXRequest (Request);

create table if not exists _eFact_Messages (
    IdMessage    bigint generated always as identity primary key,
    Moment       timestamp not null default clock_timestamp(),
    MessageType  varchar(100),
    TheMessage   text,
    Request      varchar(200)
);
create index if not exists ix_eFact_Messages_Moment on _eFact_Messages (Moment desc);
create index if not exists ix_eFact_Messages_Request on _eFact_Messages (Request, Moment desc);

-- The service's message list; each entry is a received invoice (or an answer) by its download id.
create table if not exists _eFact_In_List (
    Id             varchar(50) primary key,
    id_solicitare  varchar(50),
    data_creare    varchar(20),
    cif            varchar(20),
    tip            varchar(100),
    detalii        text,
    IdSocietate    varchar(20),
    MomentListare  timestamp not null default localtimestamp
);
create index if not exists ix_eFact_In_List_Data on _eFact_In_List (substring(data_creare, 1, 8));

-- Listed and not yet downloaded while Partener is empty.
create table if not exists _eFact_In_Invoice (
    Id             varchar(50) primary key references _eFact_In_List (Id) on delete cascade,
    DataFactura    timestamp,
    NumarFactura   varchar(200),
    Partener       varchar(200),
    Valoare        numeric(18,2),
    MomentOperare  timestamp,
    TipDocument    varchar(20),
    CodFiscal      varchar(50),
    ValTVA         numeric(18,2),
    Total          numeric(18,2),
    XmlDescarcare  text,
    Response       bytea,
    PDFFile        bytea
);

create table if not exists CoduriNC (
    Cod       varchar(50) primary key,
    Denumire  varchar(500) not null
);
create table if not exists CoduriCPV (
    Cod       varchar(50) primary key,
    Denumire  varchar(500) not null
);
insert into CoduriNC (Cod, Denumire) values
('84713000', 'Masini automate de prelucrare a datelor, portabile'),
('85176200', 'Aparate pentru receptia, conversia si transmisia vocii, imaginilor sau altor date'),
('94033011', 'Mobilier de birou din lemn'),
('48025620', 'Hartie de scris, format A4'),
('22011011', 'Ape minerale naturale'),
('04012011', 'Lapte cu un continut de grasimi de cel mult 3 %'),
('19059080', 'Produse de brutarie, patiserie sau biscuiti'),
('49011000', 'Carti, brosuri si imprimate similare')
on conflict do nothing;
insert into CoduriCPV (Cod, Denumire) values
('30213100-6', 'Computere portabile'),
('30192000-1', 'Accesorii de birou'),
('39130000-2', 'Mobilier de birou'),
('72000000-5', 'Servicii IT: consultanta, dezvoltare de software, internet si asistenta'),
('79211000-6', 'Servicii de contabilitate'),
('15981000-8', 'Apa minerala'),
('22110000-4', 'Carti tiparite'),
('50312000-5', 'Intretinere si reparare a echipamentului informatic')
on conflict do nothing;

-- A new request of one kind, for one invoice or none. Returns its identifier.
create or replace function _eFact_NewRequest(TipRequest varchar, IdDocument varchar, Parametru varchar default null)
    returns varchar language plpgsql as $$
declare
    r varchar := '{' || upper(gen_random_uuid()::text) || '}';
begin
    insert into _eFact_Request (Request, TipRequest, IdDocument, Parametru) values (r, TipRequest, IdDocument, Parametru);
    if IdDocument is not null then
        insert into _eFact_DocumentXRequest (IdDocument, Request) values (IdDocument, r);
    end if;
    return r;
end $$;

create or replace function _eFact_getStatusRequest(IdDocument varchar) returns table (Request varchar)
    language plpgsql as $$
declare
    idx varchar;
begin
    select i.IndexIncarcare into idx from _eFact_Invoice i where i.IdDocument = _eFact_getStatusRequest.IdDocument;
    if coalesce(idx, '') = '' then
        raise exception 'Eroare: factura nu are index de incarcare; trimiteti-o inainte de a cere starea';
    end if;
    return query select _eFact_NewRequest('status', _eFact_getStatusRequest.IdDocument);
end $$;

create or replace function _eFact_getGeneralRequest(RequestType varchar) returns table (Request varchar)
    language plpgsql as $$
begin
    if RequestType is distinct from 'getinfo' then
        raise exception 'Eroare: tip de cerere necunoscut: %', coalesce(RequestType, '');
    end if;
    return query select _eFact_NewRequest('getinfo', null);
end $$;

-- The request a program is about to perform, marked taken; none when another program holds it
-- or it was performed already.
create or replace function _eFact_TakeRequest(Request varchar)
    returns table (TipRequest varchar, IdDocument varchar, Stare varchar)
    language plpgsql as $$
declare
    q record;
begin
    select r.TipRequest, r.IdDocument, r.Stare into q from _eFact_Request r
    where r.Request = _eFact_TakeRequest.Request for update skip locked;
    if not found then
        return;
    end if;
    if q.Stare = 'nou' then
        update _eFact_Request r set Stare = 'preluat', Preluat = localtimestamp where r.Request = _eFact_TakeRequest.Request;
    end if;
    return query select q.TipRequest, q.IdDocument, q.Stare;
end $$;

-- What the exchange needs to call the service for a taken request. The token leaves the table
-- only here, to the program holding the request.
create or replace function _eFact_RequestContext(Request varchar)
    returns table (ApiUrl text, Token text, CIF text, TimeoutSec integer)
    language plpgsql security definer set search_path = pg_catalog, public, pg_temp as $$
begin
    if not exists (select 1 from public._eFact_Request r where r.Request = _eFact_RequestContext.Request and r.Stare = 'preluat') then
        raise exception 'Eroare: cererea % nu este preluata', _eFact_RequestContext.Request;
    end if;
    return query select
        (select c.ConfValue from public._eFact_Conf c where c.Conf = 'ApiUrl'),
        (select c.ConfValue from public._eFact_Conf c where c.Conf = 'Token'),
        (select regexp_replace(upper(c.ConfValue), '^\s*RO\s*', '') from public._eFact_Conf c where c.Conf = 'CIF'),
        coalesce((select c.ConfValue::integer from public._eFact_Conf c where c.Conf = 'Timeout' and c.ConfValue ~ '^\d{1,4}$'), 30);
end $$;

create or replace function _eFact_AddMessage(Request varchar, MessageType varchar, TheMessage text) returns void
    language sql as $$
    insert into _eFact_Messages (MessageType, TheMessage, Request) values (MessageType, TheMessage, Request)
$$;

\if :conf_table
-- A new company starts with the service's addresses and no token.
insert into _eFact_Conf (Conf, ConfValue) values
('ApiUrl', 'https://api.anaf.ro/prod/FCTEL/rest/'),
('TokenUrl', 'https://logincert.anaf.ro/anaf-oauth2/v1/token'),
('Token', ''), ('RefreshToken', ''), ('TokenExpira', ''),
('ClientId', ''), ('ClientSecret', ''), ('CIF', ''), ('Timeout', '30')
on conflict do nothing;
\endif

-- Stores the answer archive of an issued invoice with the errors of its rejection report, each
-- a message of the request that fetched it, so the user reads them without opening files.
create or replace function _eFact_StoreResponse(IdDocument varchar, Request varchar, IdDescarcare varchar,
                                                Raspuns bytea, Erori text[]) returns void
    language plpgsql as $$
declare
    e text;
begin
    perform _eFact_AddMessage(Request, 'descarcare', 'Raspunsul ANAF ' || IdDescarcare || ' a fost descarcat');
    foreach e in array coalesce(Erori, '{}') loop
        perform _eFact_AddMessage(Request, 'eroare ANAF', e);
    end loop;
    update _eFact_Invoice i set Response = Raspuns,
           LastMessage = left(case when cardinality(coalesce(Erori, '{}')) > 0 then 'Erori ANAF: ' || array_to_string(Erori, '; ')
                                   else 'Raspunsul ANAF a fost descarcat' end, 4000)
    where i.IdDocument = _eFact_StoreResponse.IdDocument;
end $$;

-- Why this database cannot reach the e-Factura service, or null when it can: the exchange's
-- procedures need plpython3u, which a server may lack (declaratii-admin then leaves them out).
create or replace function _eFact_SchimbLipsa() returns text
language sql stable security definer set search_path = pg_catalog, public, pg_temp as $$
    select case when to_regprocedure('public._eFact_CheckRefreshToken()') is null then
        'Schimbul e-Factura nu este instalat in aceasta baza de date (lipseste '
        || coalesce((select string_agg(distinct f.Lipseste, ', ') from public._FisiereServer f where f.Lipseste is not null),
                    'plpython3u') || ')'
    end
$$;
