-- Privileges of the program's role, applied last.
-- Rule: the owner role declaratii_owner builds everything (create-db.sh runs each server file as
-- it); the program connects as declaratii_app, which may read and write every table, use every
-- sequence and run every function and procedure the owner creates, but owns nothing and cannot
-- create anything outside its temporary schema. A new server file therefore needs no grant
-- line: the loop below covers what earlier files made, and the default privileges cover what
-- the owner creates afterwards (later files, upgrades, tables made by definer procedures).
-- Only what must stay hidden is revoked here, at the end of this file.

-- Future objects of the owner.
alter default privileges for role declaratii_owner
    grant select, insert, update, delete on tables to declaratii_app;
alter default privileges for role declaratii_owner
    grant usage, select, update on sequences to declaratii_app;
alter default privileges for role declaratii_owner revoke execute on routines from public;
alter default privileges for role declaratii_owner grant execute on routines to declaratii_app;
alter default privileges for role declaratii_owner grant usage on schemas to declaratii_app;
alter default privileges for role declaratii_owner grant usage on types to declaratii_app;

-- What the earlier files made.
do $$
declare o record;
begin
    for o in select n.nspname from pg_namespace n
             where pg_has_role('declaratii_owner', n.nspowner, 'usage') and n.nspname <> 'public'
    loop
        execute format('grant usage on schema %I to declaratii_app', o.nspname);
    end loop;
    for o in select c.oid::regclass as obj, c.relkind from pg_class c
             where c.relowner = 'declaratii_owner'::regrole and c.relkind in ('r', 'p', 'v', 'm', 'f', 'S')
    loop
        if o.relkind = 'S' then
            execute format('grant usage, select, update on sequence %s to declaratii_app', o.obj);
        else
            execute format('grant select, insert, update, delete on table %s to declaratii_app', o.obj);
        end if;
    end loop;
    for o in select p.oid::regprocedure as obj from pg_proc p
             where p.proowner = 'declaratii_owner'::regrole
    loop
        execute format('revoke execute on routine %s from public', o.obj);
        execute format('grant execute on routine %s to declaratii_app', o.obj);
    end loop;
    -- Only the program's role (and the owner) may connect; it keeps its temporary tables.
    execute format('revoke all on database %I from public', current_database());
    execute format('grant connect, temporary on database %I to declaratii_app', current_database());
end $$;

-- Hidden: the password hashes. Logins and password changes go through fnLogin and
-- fnChangePassword; users are read without Parola and written only by the administrator's set-up,
-- so no connection of the program can rewrite a hash or move a known one onto another person.
revoke all on table _Utilizator from declaratii_app;
grant select (IdPersoana, NumeUtilizator, Limba, WindowsUsers, SchimbaParola) on table _Utilizator
    to declaratii_app;
-- The digests of the login tokens: only fnLoginSession writes them, so the program's role
-- cannot make itself a session of another person (095_user_admin.sql).
revoke all on table _SesiuneLogin from declaratii_app;

-- Routines that rebuild work tables (truncate, drop and create an index, analyze: the owner's
-- rights) run as the owner; they give the program's role no more than its own deletes already
-- do. The demo-data generator replaces the books; the export preparation its work table.
alter procedure erp.spGenerateCompany(integer, date, integer, integer)
    security definer set search_path = pg_catalog, public, pg_temp;
alter function saft.fnD406_GLXMLPrepare(integer)
    security definer set search_path = pg_catalog, public, pg_temp;
