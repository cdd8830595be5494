-- Applied again whenever it changes: every statement here can run twice.
-- Once persons log in as roles (800_person_roles.sql) the password routines below are dropped
-- again; their bodies name columns that are gone by then.
set check_function_bodies = off;
-- The administrator's user dictionary. The program's role may not write _Utilizator: users are
-- added, changed and removed through the functions below, which run as the owner and check that
-- the server session belongs to the administrator (person 1).
--
-- Which person a server session belongs to: a password login (fnLoginSession) hands the program
-- a random token, kept only in its memory; the server keeps the token's digest. The program's
-- connection presents it after it reconnects (fnSessionResume), and the server notes the person
-- in a temporary table of that server process, made and owned by the owner role: it ends with
-- the process, and the program's role can neither write it nor pass a table of its own for it.

create table if not exists _SesiuneLogin (
    TokenHash   bytea primary key,
    IdPersoana  integer not null references _Persoana(IdPersoana) on delete cascade,
    Creat       timestamptz not null default now()
);

-- The person of the current server process; null when it presented no login.
create or replace function fnSessionPerson() returns integer
language plpgsql stable security definer set search_path = pg_catalog, public, pg_temp as $$
declare t regclass := to_regclass('pg_temp.sesiunecurenta');
begin
    if t is null or (select c.relowner from pg_class c where c.oid = t) <> current_user::regrole then
        return null;
    end if;
    return (select s.IdPersoana from pg_temp.SesiuneCurenta s limit 1);
end $$;

-- The password login (fnLogin) that also answers the session's token.
create or replace function fnLoginSession(p_user text, p_password text)
returns table (IdPersoana integer, SchimbaParola smallint, Token text)
language plpgsql volatile security definer set search_path = pg_catalog, public, pg_temp as $$
declare r record;
begin
    select l.IdPersoana, l.SchimbaParola into r from public.fnLogin(p_user, p_password) l limit 1;
    if not found then
        return;
    end if;
    Token := encode(public.gen_random_bytes(32), 'hex');
    delete from public._SesiuneLogin s where s.Creat < now() - interval '30 days';
    insert into public._SesiuneLogin (TokenHash, IdPersoana) values (public.digest(Token, 'sha256'), r.IdPersoana);
    perform public.fnSessionResume(Token);
    IdPersoana := r.IdPersoana;
    SchimbaParola := r.SchimbaParola;
    return next;
end $$;

-- A server process of a logged-in program (a new one after a reconnect): notes the token's
-- person for this process and answers it; null for an unknown token.
create or replace function fnSessionResume(p_token text) returns integer
language plpgsql volatile security definer set search_path = pg_catalog, public, pg_temp as $$
declare v_person integer;
        t regclass;
begin
    select s.IdPersoana into v_person from public._SesiuneLogin s
    where s.TokenHash = public.digest(coalesce(p_token, ''), 'sha256');
    if v_person is null then
        return null;
    end if;
    t := to_regclass('pg_temp.sesiunecurenta');
    if t is null then
        create temporary table SesiuneCurenta (IdPersoana integer not null);
        t := to_regclass('pg_temp.sesiunecurenta');
    end if;
    if (select c.relowner from pg_class c where c.oid = t) <> current_user::regrole then
        raise exception 'Sesiunea nu poate fi inregistrata.';
    end if;
    execute format('revoke all on table %s from public, declaratii_app', t);
    delete from pg_temp.SesiuneCurenta;
    insert into pg_temp.SesiuneCurenta values (v_person);
    return v_person;
end $$;

-- The end of a program's login: its token no longer opens a session.
create or replace function fnSessionEnd(p_token text) returns void
language sql volatile security definer set search_path = pg_catalog, public, pg_temp as $$
    delete from public._SesiuneLogin s where s.TokenHash = public.digest(coalesce(p_token, ''), 'sha256')
$$;

create or replace function fnRequireAdministrator() returns void
language plpgsql stable security definer set search_path = pg_catalog, public, pg_temp as $$
begin
    if public.fnSessionPerson() is distinct from 1 then
        raise exception 'Doar administratorul poate modifica utilizatorii.' using errcode = '42501';
    end if;
end $$;

-- A new user. Without a password the user chooses one at the first login.
drop function if exists fnUserInsert(integer, text, text, text, text);
create or replace function fnUserInsert(p_id integer, p_name text, p_password text, p_limba text, p_windows text)
returns void
language plpgsql volatile security definer set search_path = pg_catalog, public, pg_temp as $$
begin
    perform public.fnRequireAdministrator();
    insert into public._Utilizator (IdPersoana, NumeUtilizator, Parola, Limba, WindowsUsers, SchimbaParola)
    values (p_id, p_name, public.fnPasswordHash(p_password), p_limba, p_windows,
            case when coalesce(p_password, '') = '' then 1 else 0 end);
end $$;

-- Changes the user p_old_id; an empty p_password keeps the stored one.
drop function if exists fnUserUpdate(integer, integer, text, text, text, text);
create or replace function fnUserUpdate(p_old_id integer, p_id integer, p_name text, p_password text, p_limba text,
                             p_windows text)
returns void
language plpgsql volatile security definer set search_path = pg_catalog, public, pg_temp as $$
begin
    perform public.fnRequireAdministrator();
    update public._Utilizator u
    set IdPersoana = p_id, NumeUtilizator = p_name, Limba = p_limba, WindowsUsers = p_windows,
        Parola = case when coalesce(p_password, '') = '' then u.Parola else public.fnPasswordHash(p_password) end
    where u.IdPersoana = p_old_id;
    if not found then
        raise exception 'Utilizatorul % nu mai exista.', p_old_id;
    end if;
end $$;

drop function if exists fnUserDelete(integer);
create or replace function fnUserDelete(p_old_id integer) returns void
language plpgsql volatile security definer set search_path = pg_catalog, public, pg_temp as $$
begin
    perform public.fnRequireAdministrator();
    if p_old_id = 1 then
        raise exception 'Administratorul nu poate fi sters.';
    end if;
    delete from public._Utilizator u where u.IdPersoana = p_old_id;
end $$;
