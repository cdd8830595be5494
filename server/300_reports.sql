-- Applied again whenever it changes: every statement here can run twice.
-- The report catalogue: categories, reports, their parameters and follow-up actions, each
-- person's hidden reports, the keys of multi-select parameters and the history of runs.
-- Report routines are functions named _rpt__...; they return a table, or refcursors when they
-- need columns decided at run time or several result sets.

create table if not exists QIR_REP_REPORTCATEGORY (
    REPORTCATEGORYID  integer primary key,
    NAME              varchar(200) not null check (btrim(NAME) <> '')
);

create table if not exists QIR_REP_REPORT (
    REPORTID          integer primary key,
    REPORTCATEGORYID  integer references QIR_REP_REPORTCATEGORY(REPORTCATEGORYID),
    NAME              varchar(200) not null,
    PROCEDURENAME     varchar(200),
    ISCRYSTAL         smallint not null default 0,
    CRYSTALFILE       varchar(200),
    Description       text,
    CheckActive       integer not null default 0,
    IsActiv           integer not null default 1,
    IsNotSort         integer not null default 0
);
create index if not exists IX_QIR_REP_REPORT_Category on QIR_REP_REPORT (REPORTCATEGORYID);

-- A row hides the report from that person's list.
create table if not exists QIR_REP_REPORT_USER_NOTVISIBLE (
    REPORTID    integer not null references QIR_REP_REPORT(REPORTID) on delete cascade,
    IDPERSOANA  integer not null,
    primary key (REPORTID, IDPERSOANA)
);

-- Parameters and actions go with their report: a deleted report leaves none behind.
create table if not exists QIR_REP_PARAM (
    PARAMID              integer primary key,
    REPORTID             integer not null references QIR_REP_REPORT(REPORTID) on delete cascade,
    NAME                 varchar(200) not null,
    PARAMNAME            varchar(200),
    ISMULTIPLE           smallint not null default 0,
    ISDATETIME           smallint not null default 0,
    LOOKUPNAME           varchar(200),
    LOOKUPTABLE          varchar(200),
    LOOKUPFIELD          varchar(200),
    KEYFIELD             varchar(200),
    ORDERFIELD           varchar(200),
    WHERECLAUSE          varchar(200),
    DependentParameters  varchar(2000),
    ISTREE               smallint not null default 0,
    PARENTID             varchar(100),
    DefaultValue         varchar(500),
    IsCheck              integer not null default 0,
    CheckVal             varchar(100),
    UnCheckVal           varchar(100),
    Width                integer,
    CheckActiveClause    varchar(800),
    IsInvisible          integer not null default 0,
    IsMandatory          integer not null default 0
);
create index if not exists IX_QIR_REP_PARAM_Report on QIR_REP_PARAM (REPORTID);

create table if not exists QIR_REP_REPORT_ACTION (
    ReportActionId   integer primary key,
    ReportId         integer not null references QIR_REP_REPORT(REPORTID) on delete cascade,
    Name             varchar(300) not null,
    ProcedureName    varchar(300) not null,
    ParameterValues  varchar(300) not null
);
create index if not exists IX_QIR_REP_REPORT_ACTION_Report on QIR_REP_REPORT_ACTION (ReportId);

-- Which groups may run a report. A report without rows here is open to every user; one with
-- rows only to the members of those groups. The administrator (person 1) runs every report.
create table if not exists QIR_REP_REPORT_GRUP (
    REPORTID  integer not null references QIR_REP_REPORT(REPORTID) on delete cascade,
    IdGrup    integer not null references _Grup(IdGrup) on delete cascade,
    primary key (REPORTID, IdGrup)
);

-- Keys chosen for a multi-select parameter of a pending run, read by the report routine.
create table if not exists QIR_REP_KEYS (
    session    integer not null,
    keyId      varchar(200) not null,
    logindate  timestamp not null,
    spid       integer not null
);
create index if not exists IX_QIR_REP_KEYS_Session on QIR_REP_KEYS (session, spid);

-- Every run's chosen keys, kept so that a past run can be restored. The run is part of the key:
-- two runs of one window with the same choice share session, key, login and process.
create table if not exists LOG_QIR_REP_KEYS (
    SESSION    integer not null,
    KEYID      varchar(200) not null,
    LOGINDATE  timestamp not null,
    SPID       integer not null,
    IDLOG      integer not null,
    primary key (SESSION, KEYID, LOGINDATE, SPID, IDLOG)
);

-- The application log also records report runs: which table the entry is about and the
-- session (process id and its login time) that wrote it.
alter table LOG_LOG add column if not exists TableName varchar(100), add column if not exists Login_time timestamp;
create index if not exists IX_LOG_LOG_Login on LOG_LOG (Login_time);

create table if not exists log_report (
    IdLog          integer primary key references LOG_LOG(Id) on delete cascade,
    ReportName     varchar(500),
    ProcedureName  varchar(500),
    Filters        varchar(1000),
    Result         varchar(500)
);

-- Identifiers of the catalogue, one sequence per name; "Session" numbers the multi-select
-- choices, unique across users.
create sequence if not exists qir_rep_reportcategory_seq;
create sequence if not exists qir_rep_report_seq;
create sequence if not exists qir_rep_reportparam_seq;
create sequence if not exists qir_rep_reportaction_seq;
create sequence if not exists qir_rep_session_seq;

create or replace function qir_rep_GetNextId(Nume varchar, inout NextId integer default 0) returns integer
language plpgsql as $$
begin
    NextId := case upper(qir_rep_GetNextId.Nume)
        when 'REPORTCATEGORY' then nextval('qir_rep_reportcategory_seq')
        when 'REPORT' then nextval('qir_rep_report_seq')
        when 'REPORTPARAM' then nextval('qir_rep_reportparam_seq')
        when 'REPORTACTION' then nextval('qir_rep_reportaction_seq')
        when 'SESSION' then nextval('qir_rep_session_seq')
    end;
    if NextId is null then
        raise exception 'Eroare: Nu exista generator de identificatori pentru "%".', qir_rep_GetNextId.Nume;
    end if;
end
$$;

-- The reports a person may run (see QIR_REP_REPORT_GRUP).
create or replace function _GetUserReportRights(personid integer) returns table (reportid integer)
language sql stable as $$
    select r.REPORTID from QIR_REP_REPORT r
    where personid = 1
       or not exists (select 1 from QIR_REP_REPORT_GRUP g where g.REPORTID = r.REPORTID)
       or exists (select 1 from QIR_REP_REPORT_GRUP g
                  join _GrupXUtilizator gu on gu.IdGrup = g.IdGrup
                  where g.REPORTID = r.REPORTID and gu.IdPersoana = personid)
$$;

-- Runs of reports: logs one entry for the calling session and answers its IdLog. The filter
-- text is cut to what the history keeps, so a long choice never makes the run fail.
create or replace function _LogReportRun(ReportName varchar, ProcedureName varchar, Filters varchar,
                              inout IdLog integer default null) returns integer
language plpgsql as $$
declare
    v_login timestamp;
begin
    -- The session is the process id together with its start: a registered session has that
    -- very login time, and a process id reused by a connection that never registered (the
    -- command line) is never taken for an older session of somebody else.
    select a.backend_start into v_login from pg_stat_activity a where a.pid = pg_backend_pid();
    insert into LOG_LOG (Message, TableName, SPID, Login_time)
    values ('Raport: ' || left(coalesce(_LogReportRun.ReportName, ''), 290), '_Report', pg_backend_pid(), v_login)
    returning Id into IdLog;
    insert into log_report (IdLog, ReportName, ProcedureName, Filters)
    values (IdLog, left(_LogReportRun.ReportName, 500), left(_LogReportRun.ProcedureName, 500),
            left(_LogReportRun.Filters, 1000));
end
$$;

-- The statements that recreate one report of the catalogue elsewhere, as result sets whose
-- first column is script text: the header line, then the category, the report, its
-- parameters and its actions. Values are written as literals by format('%L').
create or replace function QIR_REP_ScriptReport(ReportId integer) returns setof refcursor
language plpgsql as $$
declare
    c1 refcursor := 'script_header';
    c2 refcursor := 'script_category';
    c3 refcursor := 'script_report';
    c4 refcursor := 'script_params';
    c5 refcursor := 'script_actions';
    v_id integer := QIR_REP_ScriptReport.ReportId;
begin
    open c1 for
        select format('-- Raport %s: %s', r.REPORTID, r.NAME) as script
        from QIR_REP_REPORT r where r.REPORTID = v_id;
    return next c1;
    open c2 for
        select format('insert into QIR_REP_REPORTCATEGORY (REPORTCATEGORYID, NAME) select %s, %L '
                      'where not exists (select 1 from QIR_REP_REPORTCATEGORY where REPORTCATEGORYID = %s);',
                      c.REPORTCATEGORYID, c.NAME, c.REPORTCATEGORYID) as script
        from QIR_REP_REPORTCATEGORY c join QIR_REP_REPORT r on r.REPORTCATEGORYID = c.REPORTCATEGORYID
        where r.REPORTID = v_id;
    return next c2;
    open c3 for
        select format('delete from QIR_REP_REPORT where REPORTID = %s;', r.REPORTID) as script
        from QIR_REP_REPORT r where r.REPORTID = v_id
        union all
        select format('insert into QIR_REP_REPORT (REPORTID, REPORTCATEGORYID, NAME, PROCEDURENAME, ISCRYSTAL, '
                      'CRYSTALFILE, Description, CheckActive, IsActiv, IsNotSort) values '
                      '(%s, %s, %L, %L, %s, %L, %L, %s, %s, %s);',
                      r.REPORTID, coalesce(r.REPORTCATEGORYID::text, 'null'), r.NAME, r.PROCEDURENAME,
                      r.ISCRYSTAL, r.CRYSTALFILE, r.Description, r.CheckActive, r.IsActiv, r.IsNotSort)
        from QIR_REP_REPORT r where r.REPORTID = v_id;
    return next c3;
    open c4 for
        select format('insert into QIR_REP_PARAM (PARAMID, REPORTID, NAME, PARAMNAME, ISMULTIPLE, ISDATETIME, '
                      'LOOKUPNAME, LOOKUPTABLE, LOOKUPFIELD, KEYFIELD, ORDERFIELD, WHERECLAUSE, DependentParameters, '
                      'ISTREE, PARENTID, DefaultValue, IsCheck, CheckVal, UnCheckVal, Width, CheckActiveClause, '
                      'IsInvisible, IsMandatory) values '
                      '(%s, %s, %L, %L, %s, %s, %L, %L, %L, %L, %L, %L, %L, %s, %L, %L, %s, %L, %L, %s, %L, %s, %s);',
                      p.PARAMID, p.REPORTID, p.NAME, p.PARAMNAME, p.ISMULTIPLE, p.ISDATETIME, p.LOOKUPNAME,
                      p.LOOKUPTABLE, p.LOOKUPFIELD, p.KEYFIELD, p.ORDERFIELD, p.WHERECLAUSE, p.DependentParameters,
                      p.ISTREE, p.PARENTID, p.DefaultValue, p.IsCheck, p.CheckVal, p.UnCheckVal,
                      coalesce(p.Width::text, 'null'), p.CheckActiveClause, p.IsInvisible, p.IsMandatory) as script
        from QIR_REP_PARAM p where p.REPORTID = v_id order by p.PARAMID;
    return next c4;
    open c5 for
        select format('insert into QIR_REP_REPORT_ACTION (ReportActionId, ReportId, Name, ProcedureName, '
                      'ParameterValues) values (%s, %s, %L, %L, %L);',
                      a.ReportActionId, a.ReportId, a.Name, a.ProcedureName, a.ParameterValues) as script
        from QIR_REP_REPORT_ACTION a where a.ReportId = v_id order by a.ReportActionId;
    return next c5;
end
$$;

-- Only the administrator writes SQL fragments that the report window pastes into its lookup
-- statements (WHERECLAUSE, CheckActiveClause, ORDERFIELD, the lookup names); the check runs on
-- the server so that no other client can slip one in. The session's person comes from its
-- password login.
create or replace function qir_rep_fnSessionPerson() returns integer
language sql stable as $$
    -- The login's own record of the process, which the program's role cannot write; a row of
    -- _ConnectedUsers it can insert itself would let any connection pass for the administrator.
    select public.fnSessionPerson()
$$;

-- The set-up scripts (the owner of the table, without a program session) pass; any other
-- session must be the administrator's.
create or replace function qir_rep_trgParamFragments() returns trigger
language plpgsql as $$
begin
    if coalesce(qir_rep_fnSessionPerson(), 0) = 1
       or (qir_rep_fnSessionPerson() is null
           and current_user = (select pg_get_userbyid(c.relowner) from pg_class c where c.oid = tg_relid)) then
        return new;
    end if;
    if tg_op = 'INSERT' and (coalesce(new.WHERECLAUSE, '') <> '' or coalesce(new.CheckActiveClause, '') <> ''
                             or coalesce(new.ORDERFIELD, '') <> '' or coalesce(new.LOOKUPTABLE, '') <> ''
                             or coalesce(new.LOOKUPFIELD, '') <> '' or coalesce(new.KEYFIELD, '') <> ''
                             or coalesce(new.PARENTID, '') <> '' or coalesce(new.DefaultValue, '') <> '')
       or tg_op = 'UPDATE' and (new.WHERECLAUSE is distinct from old.WHERECLAUSE
                                or new.CheckActiveClause is distinct from old.CheckActiveClause
                                or new.ORDERFIELD is distinct from old.ORDERFIELD
                                or new.LOOKUPTABLE is distinct from old.LOOKUPTABLE
                                or new.LOOKUPFIELD is distinct from old.LOOKUPFIELD
                                or new.KEYFIELD is distinct from old.KEYFIELD
                                or new.PARENTID is distinct from old.PARENTID
                                or new.DefaultValue is distinct from old.DefaultValue) then
        raise exception 'Eroare: Doar administratorul poate scrie clauzele si sursele parametrilor de raport.';
    end if;
    return new;
end
$$;

create or replace trigger trg_QIR_REP_PARAM_Fragments before insert or update on QIR_REP_PARAM
    for each row execute function qir_rep_trgParamFragments();
