-- Applied again whenever it changes: every statement here can run twice.
-- Once persons log in as roles (800_person_roles.sql) the password routines below are dropped
-- again; their bodies name columns that are gone by then.
set check_function_bodies = off;
-- Persons, users, groups, rights and the sessions of the running programs.

create table if not exists _Persoana (
    IdPersoana     integer primary key,
    Nume           varchar(100) not null,
    IsActiv        smallint not null default 1,
    NivAccesConta  smallint not null default 0,
    CNP            varchar(20),
    Email          varchar(200)
);

-- Parola holds a salted bcrypt hash (pgcrypto), never the password itself; the program never
-- reads it (see fnLogin). SchimbaParola 1: the password must be changed at the next login.
create table if not exists _Utilizator (
    IdPersoana      integer primary key references _Persoana(IdPersoana),
    NumeUtilizator  varchar(40) not null unique,
    Parola          varchar(100),
    Limba           varchar(100),
    WindowsUsers    varchar(300),
    SchimbaParola   smallint not null default 0
);
-- Databases built before the password change was asked for.
alter table _Utilizator add column if not exists SchimbaParola smallint not null default 0;

create table if not exists _Grup (
    IdGrup  integer primary key,
    Nume    varchar(100) not null
);

create table if not exists _GrupXUtilizator (
    IdGrup          integer not null references _Grup(IdGrup),
    IdPersoana      integer not null references _Persoana(IdPersoana),
    AlegereLocatie  smallint not null default 0,
    IdSpatiu        integer,
    primary key (IdGrup, IdPersoana)
);

create table if not exists _Actiune (
    IdActiune  integer primary key,
    Nume       varchar(100) not null unique,
    Descriere  varchar(300)
);

create table if not exists _Drept (
    IdDrept  integer primary key,
    Nume     varchar(100) not null,
    Rang     smallint not null
);

create table if not exists _GrupXActiuneXDrept (
    IdGrup     integer not null references _Grup(IdGrup),
    IdActiune  integer not null references _Actiune(IdActiune),
    IdDrept    integer not null references _Drept(IdDrept),
    primary key (IdGrup, IdActiune)
);

-- One row per registered connection of a running program.
create table if not exists _ConnectedUsers (
    IdConnection  serial primary key,
    SPID          integer not null,
    Login_time    timestamp not null,
    HostName      varchar(128),
    IP            varchar(50),
    Net_Address   varchar(50),
    IdUser        integer,
    Versiune      varchar(30)
);
create index if not exists IX_ConnectedUsers_Spid on _ConnectedUsers (SPID, Login_time);

-- Documents being edited, held by the connection (SPID, DataLogin) that opened them.
create table if not exists _DocumentLock (
    IdLock         serial primary key,
    IdTipDocument  integer not null,
    IdDocument     integer not null,
    SPID           integer not null,
    DataLogin      timestamp not null,
    IdPersoana     integer,
    unique (IdTipDocument, IdDocument)
);

-- Password hashing lives on the server so that no client ever handles a stored secret.
create or replace function fnPasswordHash(p_password text) returns text
language sql volatile as $$
    select case when coalesce(p_password, '') = '' then null
                else public.crypt(p_password, public.gen_salt('bf', 8)) end
$$;

-- An empty stored password is matched by an empty typed one only.
create or replace function fnPasswordMatches(p_stored text, p_typed text) returns boolean
language sql stable as $$
    select case when coalesce(p_stored, '') = '' then coalesce(p_typed, '') = ''
                else p_stored = public.crypt(coalesce(p_typed, ''), p_stored) end
$$;

-- The program's role may not read _Utilizator.Parola: the login and the password change run as
-- the owner. A fixed search_path keeps a caller's own objects out of a definer's reach.
create or replace function fnLogin(p_user text, p_password text)
returns table (IdPersoana integer, SchimbaParola smallint)
language sql stable security definer set search_path = pg_catalog, public, pg_temp as $$
    select u.IdPersoana, u.SchimbaParola from public._Utilizator u
    where u.NumeUtilizator = p_user and public.fnPasswordMatches(u.Parola, p_password)
$$;

-- Answers the IdPersoana whose password changed, null when the old password is wrong. A user
-- without a stored password may set one only when asked to (SchimbaParola, a new database's
-- administrator); an empty new password is refused.
create or replace function fnChangePassword(p_user text, p_old text, p_new text) returns integer
language sql volatile security definer set search_path = pg_catalog, public, pg_temp as $$
    update public._Utilizator u set Parola = public.fnPasswordHash(p_new), SchimbaParola = 0
    where u.NumeUtilizator = p_user and coalesce(p_new, '') <> ''
      and case when coalesce(u.Parola, '') = '' then u.SchimbaParola = 1 and coalesce(p_old, '') = ''
               else public.fnPasswordMatches(u.Parola, p_old) end
    returning u.IdPersoana
$$;

-- ANALYZE needs the table's owner: procedures run by the program (which may commit, so cannot
-- run as the owner themselves) refresh their statistics through here. Only the owner's tables.
create or replace function fnAnalyze(variadic p_tables regclass[]) returns void
language plpgsql volatile security definer set search_path = pg_catalog, pg_temp as $$
declare t regclass;
begin
    foreach t in array p_tables loop
        if exists (select 1 from pg_class c where c.oid = t and c.relowner = current_user::regrole) then
            execute format('analyze %s', t);
        end if;
    end loop;
end $$;
