-- Applied again whenever it changes: every statement here can run twice.
-- Privileges, applied last (and again after every upgrade). The owner role builds everything; each
-- person logs in as his own role, a member of this company's groups (_RolBaza, fnRol):
--   persons         the business tables and routines behind the windows; a new table, sequence or
--                   routine of the owner needs no grant line (the default privileges below);
--   administrators  besides: the users, parameters, translations, the report catalogue, views and
--                   links, layouts of the update designer, DDL through the console;
--   e-invoice senders  besides: the exchange with the e-Factura service.
-- The connection file's role (declaratii_app) may only ask who a system identity is before the
-- login. What must stay hidden or be written by one group only is taken back below.

do $$
declare
    pers name := fnRol('persoane');
    adm name := fnRol('administratori');
    efact name := fnRol('efactura');
    o record;
    t text;
begin
    if pers is null or adm is null or efact is null then
        raise exception 'Baza de date nu are grupurile de roluri (_RolBaza); se construieste cu declaratii-admin.';
    end if;

    -- Future objects of the owner go to the persons; nothing to the connection file's role (an
    -- earlier version gave it everything).
    execute 'alter default privileges for role declaratii_owner revoke all on tables from declaratii_app';
    execute 'alter default privileges for role declaratii_owner revoke all on sequences from declaratii_app';
    execute 'alter default privileges for role declaratii_owner revoke all on routines from declaratii_app';
    execute 'alter default privileges for role declaratii_owner revoke all on schemas from declaratii_app';
    execute 'alter default privileges for role declaratii_owner revoke all on types from declaratii_app';
    execute format('alter default privileges for role declaratii_owner grant select, insert, update, delete on tables to %I', pers);
    execute format('alter default privileges for role declaratii_owner grant usage, select, update on sequences to %I', pers);
    execute 'alter default privileges for role declaratii_owner revoke execute on routines from public';
    execute format('alter default privileges for role declaratii_owner grant execute on routines to %I', pers);
    execute format('alter default privileges for role declaratii_owner grant usage on schemas to %I', pers);
    execute format('alter default privileges for role declaratii_owner grant usage on types to %I', pers);

    -- What the earlier files made.
    for o in select n.nspname from pg_namespace n
             where pg_has_role('declaratii_owner', n.nspowner, 'usage') and n.nspname <> 'public'
    loop
        execute format('revoke all on schema %I from declaratii_app', o.nspname);
        execute format('grant usage on schema %I to %I', o.nspname, pers);
    end loop;
    for o in select c.oid::regclass as obj, c.relkind from pg_class c
             where c.relowner = 'declaratii_owner'::regrole and c.relkind in ('r', 'p', 'v', 'm', 'f', 'S')
    loop
        if o.relkind = 'S' then
            execute format('revoke all on sequence %s from declaratii_app', o.obj);
            execute format('grant usage, select, update on sequence %s to %I', o.obj, pers);
        else
            execute format('revoke all on table %s from declaratii_app', o.obj);
            execute format('grant select, insert, update, delete on table %s to %I', o.obj, pers);
        end if;
    end loop;
    for o in select p.oid::regprocedure as obj from pg_proc p
             where p.proowner = 'declaratii_owner'::regrole
    loop
        execute format('revoke execute on routine %s from public, declaratii_app', o.obj);
        execute format('grant execute on routine %s to %I', o.obj, pers);
    end loop;

    -- A person connects only to the companies he works for; the connection file's role to ask
    -- who he is.
    execute format('revoke all on database %I from public', current_database());
    execute format('revoke temporary on database %I from declaratii_app', current_database());
    execute format('grant connect on database %I to declaratii_app', current_database());
    execute format('grant connect, temporary on database %I to %I', current_database(), pers);

    -- Written by administrators only (read by every person).
    foreach t in array array['_Persoana', '_Grup', '_GrupXUtilizator', '_Actiune', '_Drept',
                             '_GrupXActiuneXDrept', '_Initializari', '_ConfigurationParams', '_PersonalParam',
                             'ShortCut', 'LNG_Translation', '_ElemDictionar', '_Help',
                             'QIR_REP_REPORTCATEGORY', 'QIR_REP_REPORT', 'QIR_REP_PARAM',
                             'QIR_REP_REPORT_ACTION', 'QIR_REP_REPORT_GRUP',
                             'Rep_View', 'Rep_ViewField', 'Rep_ViewLink', 'Rep_Operator',
                             '_eFact_Hosts', 'saft.d406_Dic_VatRate'] loop
        if to_regclass(t) is not null then
            execute format('revoke insert, update, delete, truncate on table %s from %I', t, pers);
            execute format('grant insert, update, delete on table %s to %I', t, adm);
        end if;
    end loop;
    -- DDL through the console.
    execute format('grant create on schema public to %I', adm);

    -- Routines of the administrators.
    foreach t in array array['fnUserInsert(integer, text, text, text, text)',
                             'fnUserUpdate(integer, integer, text, text, text, text)',
                             'fnUserDelete(integer)', 'fnUserEFactura(integer, boolean)',
                             'fnUserRole(integer, text)', 'fnUserSyncRoles()',
                             '_eFact_SetConf(character varying, text)',
                             '_eFact_AuthorizeUrl(character varying, character varying)',
                             '_eFact_ObtainToken(character varying, character varying)'] loop
        if to_regprocedure(t) is not null then
            execute format('revoke execute on routine %s from %I', t, pers);
            execute format('grant execute on routine %s to %I', t, adm);
        end if;
    end loop;
    -- The exchange with the e-Factura service: its senders only.
    for o in select p.oid::regprocedure as obj from pg_proc p
             where p.proowner = 'declaratii_owner'::regrole
               and lower(p.proname) in ('_efact_newrequest', '_efact_getinvoicerequest', '_efact_getstatusrequest',
                                        '_efact_getgeneralrequest', '_efact_takerequest', '_efact_requestcontext',
                                        '_efact_storeresponse', '_efact_checkrefreshtoken',
                                        '_efact_getlastmessages_anaf', '_efact_getinvoiceanaf', '_efact_getpdfanaf',
                                        '_efact_getresponsedescarcare', '_efact_getcheckrequest',
                                        '_efact_resolveupload', '_efact_uploadnerezolvat',
                                        '_efact_renewtoken')
    loop
        execute format('revoke execute on routine %s from %I', o.obj, pers);
        execute format('grant execute on routine %s to %I', o.obj, efact);
    end loop;
    foreach t in array array['_eFact_Request', '_eFact_DocumentXRequest'] loop
        if to_regclass(t) is not null then
            execute format('revoke insert, update, delete, truncate on table %s from %I', t, pers);
            execute format('grant insert, update, delete on table %s to %I', t, efact);
        end if;
    end loop;

    -- The owner's alone: the secrets' key and store, the internal writer of the configuration.
    foreach t in array array['_eFact_Cheie', '_eFact_ConfStore'] loop
        if to_regclass(t) is not null then
            execute format('revoke all on table %s from %I', t, pers);
        end if;
    end loop;
    if to_regprocedure('_eFact_StoreConf(character varying, text)') is not null then
        execute format('revoke execute on routine _eFact_StoreConf(character varying, text) from %I', pers);
    end if;

    -- The connection file's role: who a system identity is, and the key codes read before the login.
    execute 'grant execute on function fnWindowsUser(text) to declaratii_app';
    execute 'grant select on table ShortCut to declaratii_app';

    -- Users are written through the administrators' functions only; the groups' own list and
    -- the record of applied files by declaratii-admin only.
    execute format('revoke insert, update, delete, truncate on table _Utilizator from %I', pers);
    execute format('revoke insert, update, delete, truncate on table _RolBaza from %I', pers);
    if to_regclass('_FisiereServer') is not null then
        execute format('revoke insert, update, delete, truncate on table _FisiereServer from %I', pers);
    end if;
    -- Report routines: to whom the catalogue's rights say (the loop above gave them to all).
    if to_regprocedure('qir_rep_SyncRights()') is not null then
        perform qir_rep_SyncRights();
    end if;
end $$;

-- A person writes only his own rows of these; everybody reads them (who holds a document, who is
-- connected). Administrators may end what another left behind.
do $$
declare
    t record;
begin
    for t in select * from (values ('_ConnectedUsers', 'IdUser'), ('_DocumentLock', 'IdPersoana'),
                                   ('_LatestMenus', 'IdPersoana'), ('QIR_REP_REPORT_USER_NOTVISIBLE', 'IDPERSOANA'))
             v(tab, col) loop
        -- The names are this file's own constants, unquoted as they were created.
        execute format('alter table %s enable row level security', t.tab);
        execute format('drop policy if exists citire on %s', t.tab);
        execute format('drop policy if exists proprii on %s', t.tab);
        execute format('drop policy if exists proprii_modificare on %s', t.tab);
        execute format('drop policy if exists proprii_stergere on %s', t.tab);
        execute format('create policy citire on %s for select using (true)', t.tab);
        execute format('create policy proprii on %s for insert with check (%s = fnSessionPerson())', t.tab, t.col);
        execute format('create policy proprii_modificare on %s for update using (%s = fnSessionPerson() or fnIsAdministrator()) '
                       'with check (%s = fnSessionPerson() or fnIsAdministrator())', t.tab, t.col, t.col);
        execute format('create policy proprii_stergere on %s for delete using (%s = fnSessionPerson() or fnIsAdministrator())',
                       t.tab, t.col);
    end loop;
end $$;

-- Routines that rebuild work tables (truncate, drop and create an index, analyze: the owner's
-- rights) run as the owner; they give a person no more than his own deletes already do. The
-- demo-data generator replaces the books; the export preparation its work table.
alter procedure erp.spGenerateCompany(integer, date, integer, integer)
    security definer set search_path = pg_catalog, public, pg_temp;
alter function saft.fnD406_GLXMLPrepare(integer)
    security definer set search_path = pg_catalog, public, pg_temp;
