-- superuser: every person logs in to the server as a role of his own, and the server checks his
-- password (SCRAM). A person's role is one for the whole server; what he may do in this company
-- comes from this company's groups (_RolBaza: persons, administrators, e-invoice senders), which
-- declaratii-admin makes before the server files run. The roles are created and changed only by
-- Applied again whenever it changes: every statement here can run twice.
-- the role maker's functions below (schema roluri), which take names and password verifiers as
-- values; the owner's user functions call them after checking that the caller administers this
-- company. Replaces the program's own password hashes and login tokens.

-- The group of this database of a kind: 'persoane', 'administratori', 'efactura'.
create or replace function fnRol(p_tip text) returns name
language sql stable security definer set search_path = pg_catalog, public, pg_temp as $$
    select r.Rol from public._RolBaza r where r.Tip = p_tip
$$;

-- The persons of this database: the active person whose role the server session logged in as.
create or replace function fnSessionPerson() returns integer
language sql stable security definer set search_path = pg_catalog, public, pg_temp as $$
    select u.IdPersoana from public._Utilizator u
    join public._Persoana p on p.IdPersoana = u.IdPersoana and p.IsActiv = 1
    where u.NumeUtilizator = session_user
$$;

create or replace function fnIsAdministrator() returns boolean
language sql stable security definer set search_path = pg_catalog, public, pg_temp as $$
    select coalesce(pg_has_role(session_user, public.fnRol('administratori'), 'member'), false)
$$;

create or replace function fnRequireAdministrator() returns void
language plpgsql stable security definer set search_path = pg_catalog, public, pg_temp as $$
begin
    if not public.fnIsAdministrator() then
        raise exception 'Doar administratorul poate modifica utilizatorii.' using errcode = '42501';
    end if;
end $$;

-- Before the login the connection file's role may ask only this: which user a system identity
-- names (WindowsUsers: entries separated by ";" or ",", whole, ignoring case and blanks). The
-- server proves the identity itself when the program then logs in as that user.
create or replace function fnWindowsUser(p_identity text) returns varchar
language sql stable security definer set search_path = pg_catalog, public, pg_temp as $$
    select u.NumeUtilizator from public._Utilizator u
    join public._Persoana p on p.IdPersoana = u.IdPersoana and p.IsActiv = 1
    where exists (select 1 from regexp_split_to_table(coalesce(u.WindowsUsers, ''), '[;,]') as w(entry)
                  where lower(trim(w.entry)) = lower(trim(p_identity)))
    order by u.IdPersoana limit 1
$$;

-- The program's own password store and tokens are gone: the server checks the role's password.
drop function if exists fnLoginSession(text, text);
drop function if exists fnSessionResume(text);
drop function if exists fnSessionEnd(text);
drop function if exists fnChangePassword(text, text, text);
drop function if exists fnLogin(text, text);
drop function if exists fnPasswordMatches(text, text);
drop function if exists fnPasswordHash(text);
drop table if exists _SesiuneLogin;
alter table _Utilizator drop column if exists Parola;
-- Who may send e-invoices besides the administrator; a database built before kept everybody.
do $$
begin
    if not exists (select 1 from information_schema.columns
                   where table_schema = 'public' and table_name = '_utilizator' and column_name = 'efactura') then
        alter table _Utilizator add column EFactura smallint not null default 0;
        update _Utilizator set EFactura = 1;
    end if;
end $$;

-- The role maker's functions.
create schema if not exists roluri authorization declaratii_roluri;
revoke all on schema roluri from public;
grant usage on schema roluri to declaratii_owner;
set role declaratii_roluri;

create or replace function roluri.grup(p_tip text) returns name
language sql stable security definer set search_path = pg_catalog, pg_temp as $$
    select r.Rol from public._RolBaza r where r.Tip = p_tip
$$;

create or replace function roluri.cere_administrator() returns void
language plpgsql stable security definer set search_path = pg_catalog, pg_temp as $$
begin
    if not coalesce(pg_has_role(session_user, roluri.grup('administratori'), 'member'), false) then
        raise exception 'Doar administratorul poate modifica utilizatorii.' using errcode = '42501';
    end if;
end $$;

-- A role this maker may change: a person's, never one with powers of its own.
create or replace function roluri.e_persoana(p_nume text) returns boolean
language sql stable security definer set search_path = pg_catalog, pg_temp as $$
    select exists (select 1 from pg_roles r
                   join pg_auth_members m on m.member = r.oid and m.roleid = 'declaratii_persoana'::regrole
                   where r.rolname = p_nume and not r.rolsuper and not r.rolcreaterole and not r.rolcreatedb
                     and not r.rolreplication and not r.rolbypassrls)
$$;

-- The person works in another company of this server as well.
create or replace function roluri.alte_firme(p_nume text) returns boolean
language sql stable security definer set search_path = pg_catalog, pg_temp as $$
    select exists (select 1 from pg_auth_members m
                   join pg_auth_members f on f.member = m.roleid and f.roleid = 'declaratii_firme'::regrole
                   where m.member = (select oid from pg_roles where rolname = p_nume)
                     and m.roleid <> (select oid from pg_roles where rolname = roluri.grup('persoane')))
$$;

create or replace function roluri.verifica_nume(p_nume text) returns void
language plpgsql immutable security definer set search_path = pg_catalog, pg_temp as $$
begin
    if p_nume is null or p_nume !~ '^[^[:cntrl:]"]{1,63}$' or octet_length(p_nume) > 63 or p_nume <> btrim(p_nume)
       or lower(p_nume) ~ '^(pg_|declaratii)'
       or lower(p_nume) in ('postgres', 'public', 'none', 'current_user', 'session_user', 'current_role') then
        raise exception 'Numele de utilizator "%" nu poate fi folosit pe server.', p_nume using errcode = '22023';
    end if;
end $$;

create or replace function roluri.verifica_parola(p_verificator text) returns void
language plpgsql immutable security definer set search_path = pg_catalog, pg_temp as $$
begin
    -- Only the verifier travels: the password itself never reaches the server or its log.
    if p_verificator is not null and p_verificator !~ '^SCRAM-SHA-256\$[0-9]+:[A-Za-z0-9+/=]+\$[A-Za-z0-9+/=]+:[A-Za-z0-9+/=]+$' then
        raise exception 'Parola trebuie trimisa serverului ca verificator SCRAM.' using errcode = '22023';
    end if;
end $$;

-- Makes p_nume a person of this company (a new role when none has the name): his password
-- verifier when given, and this company's groups as the flags say. Answers true for a new role.
-- The password of a person who works in other companies too is his own to change.
create or replace function roluri.persoana(p_nume text, p_verificator text, p_admin boolean, p_efactura boolean,
                                           p_activ boolean) returns boolean
language plpgsql volatile security definer set search_path = pg_catalog, pg_temp as $$
declare
    nou boolean := false;
    g record;
begin
    perform roluri.cere_administrator();
    perform roluri.verifica_nume(p_nume);
    perform roluri.verifica_parola(p_verificator);
    if exists (select 1 from pg_roles where rolname = p_nume) then
        if not roluri.e_persoana(p_nume) then
            raise exception 'Pe server exista deja rolul "%", care nu este al unui utilizator.', p_nume using errcode = '42501';
        end if;
        if p_verificator is not null then
            if roluri.alte_firme(p_nume) then
                raise exception 'Utilizatorul % lucreaza si in alte firme: parola si-o schimba el.', p_nume using errcode = '42501';
            end if;
            execute format('alter role %I password %L', p_nume, p_verificator);
        end if;
    else
        execute format('create role %I login nosuperuser nocreatedb nocreaterole noreplication nobypassrls inherit in role declaratii_persoana',
                       p_nume);
        if p_verificator is not null then
            execute format('alter role %I password %L', p_nume, p_verificator);
        end if;
        nou := true;
    end if;
    for g in select v.tip, v.vrea from (values ('persoane', p_activ), ('administratori', p_activ and p_admin),
                                               ('efactura', p_activ and p_efactura)) v(tip, vrea) loop
        if g.vrea then
            execute format('grant %I to %I', roluri.grup(g.tip), p_nume);
        elsif pg_has_role(p_nume, roluri.grup(g.tip), 'member') then
            execute format('revoke %I from %I', roluri.grup(g.tip), p_nume);
        end if;
    end loop;
    return nou;
end $$;

create or replace function roluri.redenumeste(p_vechi text, p_nou text) returns void
language plpgsql volatile security definer set search_path = pg_catalog, pg_temp as $$
begin
    perform roluri.cere_administrator();
    perform roluri.verifica_nume(p_nou);
    if p_vechi = p_nou then
        return;
    end if;
    if not roluri.e_persoana(p_vechi) then
        raise exception 'Utilizatorul % nu are rol pe server.', p_vechi using errcode = '42501';
    end if;
    if roluri.alte_firme(p_vechi) then
        raise exception 'Utilizatorul % lucreaza si in alte firme: numele lui nu se schimba dintr-o firma.', p_vechi
            using errcode = '42501';
    end if;
    if exists (select 1 from pg_roles where rolname = p_nou) then
        raise exception 'Pe server exista deja rolul "%".', p_nou using errcode = '42710';
    end if;
    -- A SCRAM verifier does not depend on the name: the password stays.
    execute format('alter role %I rename to %I', p_vechi, p_nou);
end $$;

-- Takes the person out of this company; his role goes when no other company has him.
create or replace function roluri.sterge(p_nume text) returns void
language plpgsql volatile security definer set search_path = pg_catalog, pg_temp as $$
declare t text;
begin
    perform roluri.cere_administrator();
    if not roluri.e_persoana(p_nume) then
        return;
    end if;
    foreach t in array array['administratori', 'efactura', 'persoane'] loop
        if pg_has_role(p_nume, roluri.grup(t), 'member') then
            execute format('revoke %I from %I', roluri.grup(t), p_nume);
        end if;
    end loop;
    if not roluri.alte_firme(p_nume) then
        begin
            execute format('drop role %I', p_nume);
        exception when dependent_objects_still_exist then
            -- Something of his is still granted somewhere: he can no longer log in.
            execute format('alter role %I nologin', p_nume);
        end;
    end if;
end $$;

-- The logged-in person's own password; the program has checked the old one by logging in with it.
create or replace function roluri.parola_mea(p_verificator text) returns void
language plpgsql volatile security definer set search_path = pg_catalog, pg_temp as $$
begin
    if p_verificator is null then
        raise exception 'Parola noua nu poate fi goala !' using errcode = '22023';
    end if;
    perform roluri.verifica_parola(p_verificator);
    if not roluri.e_persoana(session_user) then
        raise exception 'Rolul % nu este al unui utilizator.', session_user using errcode = '42501';
    end if;
    execute format('alter role %I password %L', session_user, p_verificator);
end $$;

revoke all on all functions in schema roluri from public;
reset role;
grant execute on function roluri.persoana(text, text, boolean, boolean, boolean), roluri.redenumeste(text, text),
    roluri.sterge(text) to declaratii_owner;

-- The owner's user functions: the dictionary's rows and the person's role change together.
drop function if exists fnUserInsert(integer, text, text, text, text);
drop function if exists fnUserUpdate(integer, integer, text, text, text, text);
drop function if exists fnUserDelete(integer);

create or replace function fnUserRole(p_id integer, p_verifier text) returns boolean
language sql volatile security definer set search_path = pg_catalog, public, pg_temp as $$
    select roluri.persoana(u.NumeUtilizator, p_verifier, u.IdPersoana = 1, u.IdPersoana = 1 or u.EFactura = 1,
                           coalesce(p.IsActiv, 0) = 1)
    from public._Utilizator u left join public._Persoana p on p.IdPersoana = u.IdPersoana
    where u.IdPersoana = p_id
$$;

-- A new user; p_verifier is the SCRAM verifier of his password, null for one who logs in by
-- his system identity only (or gets a password later).
create or replace function fnUserInsert(p_id integer, p_name text, p_verifier text, p_limba text, p_windows text)
returns void
language plpgsql volatile security definer set search_path = pg_catalog, public, pg_temp as $$
begin
    perform public.fnRequireAdministrator();
    insert into public._Utilizator (IdPersoana, NumeUtilizator, Limba, WindowsUsers, SchimbaParola)
    values (p_id, p_name, p_limba, p_windows, 0);
    perform public.fnUserRole(p_id, p_verifier);
end $$;

-- Changes the user p_old_id; a null p_verifier keeps the password.
create or replace function fnUserUpdate(p_old_id integer, p_id integer, p_name text, p_verifier text, p_limba text,
                             p_windows text)
returns void
language plpgsql volatile security definer set search_path = pg_catalog, public, pg_temp as $$
declare v_old text;
begin
    perform public.fnRequireAdministrator();
    select u.NumeUtilizator into v_old from public._Utilizator u where u.IdPersoana = p_old_id;
    if not found then
        raise exception 'Utilizatorul % nu mai exista.', p_old_id;
    end if;
    if p_old_id = 1 and p_id <> 1 then
        raise exception 'Administratorul ramane persoana 1.';
    end if;
    perform roluri.redenumeste(v_old, p_name);
    update public._Utilizator u
    set IdPersoana = p_id, NumeUtilizator = p_name, Limba = p_limba, WindowsUsers = p_windows
    where u.IdPersoana = p_old_id;
    perform public.fnUserRole(p_id, p_verifier);
end $$;

create or replace function fnUserDelete(p_old_id integer) returns void
language plpgsql volatile security definer set search_path = pg_catalog, public, pg_temp as $$
declare v_name text;
begin
    perform public.fnRequireAdministrator();
    if p_old_id = 1 then
        raise exception 'Administratorul nu poate fi sters.';
    end if;
    delete from public._Utilizator u where u.IdPersoana = p_old_id returning u.NumeUtilizator into v_name;
    if v_name is not null then
        perform roluri.sterge(v_name);
    end if;
end $$;

-- Whether the user may send e-invoices (the administrator always may).
create or replace function fnUserEFactura(p_id integer, p_permis boolean) returns void
language plpgsql volatile security definer set search_path = pg_catalog, public, pg_temp as $$
begin
    perform public.fnRequireAdministrator();
    update public._Utilizator u set EFactura = case when p_permis then 1 else 0 end where u.IdPersoana = p_id;
    perform public.fnUserRole(p_id, null);
end $$;

-- A person made inactive keeps his row but loses this company's groups (and its CONNECT).
create or replace function fnPersoanaActivTrg() returns trigger
language plpgsql security definer set search_path = pg_catalog, public, pg_temp as $$
begin
    if new.IsActiv is distinct from old.IsActiv and exists (select 1 from public._Utilizator u where u.IdPersoana = new.IdPersoana) then
        perform public.fnUserRole(new.IdPersoana, null);
    end if;
    return new;
end $$;
drop trigger if exists trg_Persoana_Activ on _Persoana;
create or replace trigger trg_Persoana_Activ after update of IsActiv on _Persoana
    for each row execute function fnPersoanaActivTrg();

-- Every user of the database gets his role and groups (declaratii-admin, after building or
-- upgrading); answers the roles made now, which have no password yet.
create or replace function fnUserSyncRoles() returns table (Rol text)
language plpgsql volatile security definer set search_path = pg_catalog, public, pg_temp as $$
declare u record;
begin
    for u in select x.IdPersoana, x.NumeUtilizator from public._Utilizator x order by x.IdPersoana loop
        if public.fnUserRole(u.IdPersoana, null) then
            Rol := u.NumeUtilizator;
            return next;
        end if;
    end loop;
end $$;

-- The session's own rows (connections, document locks, latest menus, hidden reports, run log):
-- their person comes from the server session, so nobody writes a row for another.
alter table _ConnectedUsers alter column IdUser set default fnSessionPerson();
alter table _DocumentLock alter column IdPersoana set default fnSessionPerson();

-- The log names the role that wrote each entry, whatever the client sent.
alter table LOG_LOG add column if not exists Utilizator name;
create or replace function fnLogUtilizatorTrg() returns trigger
language plpgsql as $$
begin
    new.Utilizator := session_user;
    return new;
end $$;
drop trigger if exists trg_LOG_LOG_Utilizator on LOG_LOG;
create or replace trigger trg_LOG_LOG_Utilizator before insert on LOG_LOG
    for each row execute function fnLogUtilizatorTrg();

-- The logged-in person's new password (its SCRAM verifier): the program has checked the old one
-- by logging in with it; a password chosen at the first login ends the request to change it.
grant execute on function roluri.parola_mea(text) to declaratii_owner;
create or replace function fnChangeMyPassword(p_verifier text) returns void
language plpgsql volatile security definer set search_path = pg_catalog, public, pg_temp as $$
begin
    perform roluri.parola_mea(p_verifier);
    update public._Utilizator u set SchimbaParola = 0 where u.NumeUtilizator = session_user;
end $$;
