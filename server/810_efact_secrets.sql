-- Applied again whenever it changes: every statement here can run twice.
-- The e-Factura secrets (access and refresh tokens, client secret) are kept encrypted with a key
-- of the owner's in another table, so that a copy of the configuration alone does not give them
-- away; only the owner's functions read them. The service addresses are changed by administrators
-- and used only for hosts an administrator listed (the tax authority's by default); the access
-- token reaches only an e-invoice sender, for a request he made, while it is taken.

create table if not exists _eFact_Hosts (
    Gazda        varchar(253) primary key check (Gazda = lower(Gazda) and Gazda !~ '[/:@?#\s]'),
    PermiteHttp  boolean not null default false     -- a local test service without TLS
);
insert into _eFact_Hosts (Gazda) values ('api.anaf.ro'), ('logincert.anaf.ro'), ('webservicesp.anaf.ro')
on conflict do nothing;

-- An address the server may call: https (or http where allowed) to a listed host, no user part.
create or replace function _eFact_UrlPermis(p_url text) returns boolean
language sql stable security definer set search_path = pg_catalog, public, pg_temp as $$
    select coalesce((
        select m[1] = 'https' or h.PermiteHttp
        from regexp_match(coalesce(p_url, ''), '^(https?)://([A-Za-z0-9.-]+)(:[0-9]{1,5})?(/[^\s@]*)?$') m
        join public._eFact_Hosts h on h.Gazda = lower(m[2])), false)
$$;

create or replace function _eFact_IsUrl(Conf varchar) returns boolean
    language sql immutable as $$ select lower(Conf) in ('apiurl', 'tokenurl', 'pdfurl') $$;

create table if not exists _eFact_Cheie (Cheie text not null);
insert into _eFact_Cheie (Cheie) select encode(gen_random_bytes(32), 'hex') where not exists (select 1 from _eFact_Cheie)
on conflict do nothing;

-- The stored rows; the secrets' values move to Secret, encrypted.
do $$
begin
    if to_regclass('_eFact_ConfStore') is null then
        alter table _eFact_Conf rename to _eFact_ConfStore;
    end if;
end $$;
alter table _eFact_ConfStore add column if not exists Secret bytea;
update _eFact_ConfStore s set Secret = pgp_sym_encrypt(s.ConfValue, (select Cheie from _eFact_Cheie)), ConfValue = null
where _eFact_IsSecret(s.Conf) and coalesce(s.ConfValue, '') <> '';
update _eFact_ConfStore s set ConfValue = null where _eFact_IsSecret(s.Conf);

-- Who reads the secrets in clear: the owner's functions (and a superuser, who may anyway).
create or replace function _eFact_ReadsSecrets() returns boolean
language sql stable as $$
    select current_user = 'declaratii_owner' or coalesce((select r.rolsuper from pg_roles r where r.rolname = current_user), false)
$$;

-- The configuration as everybody reads it: a person sees no secret rows; an address of a host
-- nobody listed reads as empty, so no procedure calls it.
create or replace view _eFact_Conf with (security_barrier) as
select s.Conf,
       case when _eFact_IsSecret(s.Conf) then
                case when s.Secret is null then '' else pgp_sym_decrypt(s.Secret, (select k.Cheie from _eFact_Cheie k)) end
            when _eFact_IsUrl(s.Conf) and not _eFact_UrlPermis(s.ConfValue) then ''
            else s.ConfValue end::text as ConfValue
from _eFact_ConfStore s
where not _eFact_IsSecret(s.Conf) or _eFact_ReadsSecrets();

create or replace view _eFact_ConfView as
select s.Conf,
       case when not _eFact_IsSecret(s.Conf) then s.ConfValue
            when s.Secret is null then ''
            else '********' end::text as ConfValue
from _eFact_ConfStore s;

-- Stores one row, the secrets encrypted; only the owner's own procedures call it directly.
create or replace function _eFact_StoreConf(Conf varchar, ConfValue text) returns void
    language plpgsql set search_path = pg_catalog, public, pg_temp as $$
begin
    if public._eFact_IsUrl(Conf) and coalesce(ConfValue, '') <> '' and not public._eFact_UrlPermis(ConfValue) then
        raise exception 'Adresa % nu este permisa: folositi https catre un server din lista _eFact_Hosts.', ConfValue
            using errcode = '42501';
    end if;
    if public._eFact_IsSecret(Conf) then
        insert into public._eFact_ConfStore (Conf, ConfValue, Secret)
        values (Conf, null, case when coalesce(ConfValue, '') = '' then null
                                 else public.pgp_sym_encrypt(ConfValue, (select k.Cheie from public._eFact_Cheie k)) end)
        on conflict on constraint _efact_conf_pkey do update set ConfValue = null, Secret = excluded.Secret;
    else
        insert into public._eFact_ConfStore (Conf, ConfValue) values (Conf, ConfValue)
        on conflict on constraint _efact_conf_pkey do update set ConfValue = excluded.ConfValue;
    end if;
end $$;

-- Changes one row of the configuration: administrators only.
create or replace function _eFact_SetConf(Conf varchar, ConfValue text) returns void
    language plpgsql security definer set search_path = pg_catalog, public, pg_temp as $$
begin
    if not public.fnIsAdministrator() then
        raise exception 'Doar administratorul poate schimba configurarea e-Factura.' using errcode = '42501';
    end if;
    perform public._eFact_StoreConf(Conf, ConfValue);
end $$;

-- The exchange's procedures (the owner's) store a renewed token themselves.
do $$
declare
    lib regprocedure := to_regprocedure('_eFact_PyLib()');   -- none on a server without plpython3u
    src text := case when lib is not null then pg_get_functiondef(lib) else '' end;
begin
    if position('public._eFact_SetConf(' in src) > 0 then
        execute replace(src, 'public._eFact_SetConf(', 'public._eFact_StoreConf(');
    end if;
end $$;

-- Writes through the configuration's view go the same way.
create or replace function _eFact_ConfWriteTrg() returns trigger
language plpgsql as $$
begin
    perform _eFact_SetConf(new.Conf, new.ConfValue);
    return new;
end $$;
drop trigger if exists trg_eFact_Conf_Write on _eFact_Conf;
create or replace trigger trg_eFact_Conf_Write instead of insert or update on _eFact_Conf
    for each row execute function _eFact_ConfWriteTrg();

-- Each request is its maker's.
alter table _eFact_Request add column if not exists Solicitant name;
create or replace function _eFact_RequestSolicitantTrg() returns trigger
language plpgsql as $$
begin
    new.Solicitant := session_user;
    return new;
end $$;
drop trigger if exists trg_eFact_Request_Solicitant on _eFact_Request;
create or replace trigger trg_eFact_Request_Solicitant before insert on _eFact_Request
    for each row execute function _eFact_RequestSolicitantTrg();
create or replace function _eFact_RequestSolicitantKeep() returns trigger
language plpgsql as $$
begin
    new.Solicitant := old.Solicitant;
    return new;
end $$;
drop trigger if exists trg_eFact_Request_SolicitantKeep on _eFact_Request;
create or replace trigger trg_eFact_Request_SolicitantKeep before update on _eFact_Request
    for each row execute function _eFact_RequestSolicitantKeep();

-- What the exchange needs to call the service for a taken request: the token goes only to the
-- sender who made the request, while it is taken (or its upload is on its way: a token the
-- service refused is renewed and read again), and only with an address an administrator allowed.
create or replace function _eFact_RequestContext(Request varchar)
    returns table (ApiUrl text, Token text, CIF text, TimeoutSec integer)
    language plpgsql security definer set search_path = pg_catalog, public, pg_temp as $$
declare
    v_api text;
begin
    if not coalesce(pg_has_role(session_user, public.fnRol('efactura'), 'member'), false) then
        raise exception 'Eroare: utilizatorul % nu poate trimite facturi electronice', session_user using errcode = '42501';
    end if;
    if not exists (select 1 from public._eFact_Request r
                   where r.Request = _eFact_RequestContext.Request and r.Stare in ('preluat', 'trimis')
                     and r.Solicitant = session_user) then
        raise exception 'Eroare: cererea % nu este preluata', _eFact_RequestContext.Request;
    end if;
    v_api := (select c.ConfValue from public._eFact_ConfStore c where c.Conf = 'ApiUrl');
    if not public._eFact_UrlPermis(v_api) then
        raise exception 'Eroare: adresa serviciului e-Factura (%) nu este permisa', coalesce(v_api, '');
    end if;
    return query select
        v_api,
        (select case when c.Secret is null then '' else public.pgp_sym_decrypt(c.Secret, (select k.Cheie from public._eFact_Cheie k)) end
         from public._eFact_ConfStore c where c.Conf = 'Token'),
        (select regexp_replace(upper(c.ConfValue), '^\s*RO\s*', '') from public._eFact_ConfStore c where c.Conf = 'CIF'),
        coalesce((select c.ConfValue::integer from public._eFact_ConfStore c where c.Conf = 'Timeout' and c.ConfValue ~ '^\d{1,4}$'), 30);
end $$;
