-- Applied again whenever it changes: every statement here can run twice.
-- Report rights held by the server: the routine of a report open to everybody (no rows in
-- QIR_REP_REPORT_GRUP) may be run by every person of the company; the routine of a report with
-- rights rows only by the administrators and by the persons of those groups. The grants follow
-- the catalogue: every change of reports, rights or group members brings them up to date.

create or replace function qir_rep_SyncRights() returns void
language plpgsql volatile security definer set search_path = pg_catalog, public, pg_temp as $$
declare
    pers name := public.fnRol('persoane');
    adm name := public.fnRol('administratori');
    r record;
    g record;
begin
    for r in
        select p.oid::regprocedure as fn, p.oid,
               bool_or(not exists (select 1 from public.QIR_REP_REPORT_GRUP x where x.REPORTID = q.REPORTID)) as deschis
        from public.QIR_REP_REPORT q
        join pg_proc p on lower(p.proname) = lower(btrim(q.PROCEDURENAME))
                       or lower(p.pronamespace::regnamespace::text || '.' || p.proname) = lower(btrim(q.PROCEDURENAME))
        where p.proowner = 'declaratii_owner'::regrole and coalesce(btrim(q.PROCEDURENAME), '') <> ''
        group by p.oid
    loop
        -- The persons' own grants of an earlier state go first.
        for g in select distinct a.grantee::regrole::text as rol
                 from pg_proc p, aclexplode(p.proacl) a
                 where p.oid = r.oid and a.grantee <> 0
                   and pg_has_role(a.grantee, 'declaratii_persoana', 'member')
                   and a.grantee <> 'declaratii_persoana'::regrole loop
            execute format('revoke execute on routine %s from %I', r.fn, g.rol);
        end loop;
        if r.deschis then
            execute format('grant execute on routine %s to %I', r.fn, pers);
        else
            execute format('revoke execute on routine %s from %I', r.fn, pers);
            execute format('grant execute on routine %s to %I', r.fn, adm);
            for g in select distinct u.NumeUtilizator as rol
                     from public.QIR_REP_REPORT q
                     join public.QIR_REP_REPORT_GRUP x on x.REPORTID = q.REPORTID
                     join public._GrupXUtilizator gu on gu.IdGrup = x.IdGrup
                     join public._Utilizator u on u.IdPersoana = gu.IdPersoana
                     join pg_roles ro on ro.rolname = u.NumeUtilizator
                     where lower(btrim(q.PROCEDURENAME)) in (lower(r.fn::regproc::text), lower((select proname from pg_proc where oid = r.oid)))
                       and pg_has_role(ro.oid, 'declaratii_persoana', 'member') loop
                execute format('grant execute on routine %s to %I', r.fn, g.rol);
            end loop;
        end if;
    end loop;
end $$;

create or replace function qir_rep_SyncRightsTrg() returns trigger
language plpgsql security definer set search_path = pg_catalog, public, pg_temp as $$
begin
    perform public.qir_rep_SyncRights();
    return null;
end $$;

drop trigger if exists trg_QIR_REP_REPORT_Rights on QIR_REP_REPORT;
create or replace trigger trg_QIR_REP_REPORT_Rights after insert or update or delete on QIR_REP_REPORT
    for each statement execute function qir_rep_SyncRightsTrg();
drop trigger if exists trg_QIR_REP_REPORT_GRUP_Rights on QIR_REP_REPORT_GRUP;
create or replace trigger trg_QIR_REP_REPORT_GRUP_Rights after insert or update or delete on QIR_REP_REPORT_GRUP
    for each statement execute function qir_rep_SyncRightsTrg();
drop trigger if exists trg_GrupXUtilizator_Rights on _GrupXUtilizator;
create or replace trigger trg_GrupXUtilizator_Rights after insert or update or delete on _GrupXUtilizator
    for each statement execute function qir_rep_SyncRightsTrg();

-- A follow-up action names a routine of the database and its argument list: values of the row
-- (":Column") or constants, each bound by the report window, never pasted. Answers the routine's
-- quoted name, or nothing when none has that name.
create or replace function qir_rep_ActionRoutine(ReportActionId integer) returns table (Routine text)
language sql stable as $$
    select quote_ident(n.nspname) || '.' || quote_ident(p.proname)
    from QIR_REP_REPORT_ACTION a
    join pg_proc p on lower(p.proname) = lower(btrim(a.ProcedureName))
                   or lower(p.pronamespace::regnamespace::text || '.' || p.proname) = lower(btrim(a.ProcedureName))
    join pg_namespace n on n.oid = p.pronamespace
    where a.ReportActionId = qir_rep_ActionRoutine.ReportActionId and p.proowner = 'declaratii_owner'::regrole
    order by p.oid limit 1
$$;
