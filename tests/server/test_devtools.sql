-- Source texts and object lists of the developer tools.

do $$
declare
    body text;
    n integer;
begin
    -- every overload, the rows joined giving the text back line for line
    select string_agg("Text", ''), count(*) into body, n from sp_helptext('DEV_T_OVER');
    if body is null or body not like '%(a integer)%' or body not like '%(a text)%' or body not like '%select a || ''x''%' then
        raise exception 'both overloads expected, got %', body;
    end if;
    if body <> pg_get_functiondef('dev_t_over(integer)'::regprocedure) || pg_get_functiondef('dev_t_over(text)'::regprocedure) then
        raise exception 'lines joined must give the definitions back: %', body;
    end if;

    select string_agg("Text", '') into body from sp_helptext('dev_t_other.dev_t_view');
    if body not like 'create or replace view dev_t_other.dev_t_view as%' or body not like '%1 AS unu%' then
        raise exception 'view text expected, got %', body;
    end if;

    select string_agg("Text", '') into body from sp_helptext('dev_t_other.dev_t_mat');
    if body is null or body not like 'create materialized view dev_t_other.dev_t_mat as%' or body not like '%2 AS doi%' then
        raise exception 'materialised view text expected, got %', body;
    end if;

    select string_agg("Text", '') into body from sp_helptext('dev_t_o''q');
    if body not like '%"dev_t_o''q"()%' then
        raise exception 'a quoted name must be found, got %', body;
    end if;

    select count(*) into n from sp_helptext('dev_t_table');
    if n <> 0 then
        raise exception 'a table has no source text, got % rows', n;
    end if;

    begin
        perform sp_helptext('dev_t_missing');
        raise exception 'unknown name accepted';
    exception when undefined_object then
        null;
    end;
end $$;

-- lists: own objects only, schema named outside the search path, no extension or catalogue members
do $$
begin
    if not exists (select 1 from _DevTableList where name = 'dev_t_table')
       or not exists (select 1 from _DevTableList where name = 'dev_t_other.dev_t_view')
       or not exists (select 1 from _DevTableList where name = 'saft.d406') then
        raise exception 'table list misses own tables or views';
    end if;
    if not exists (select 1 from _DevProcList where name = 'dev_t_over')
       or not exists (select 1 from _DevProcList where name = 'dev_t_other.dev_t_view')
       or exists (select 1 from _DevProcList where name = 'dev_t_table') then
        raise exception 'procedure list wrong';
    end if;
    if exists (select 1 from _DevProcList where name in ('crypt', 'gen_salt', 'digest', 'now', 'pg_sleep'))
       or exists (select 1 from _DevTableList where name like 'pg\_%' or name like 'information_schema.%') then
        raise exception 'extension or catalogue members listed';
    end if;
end $$;

-- help texts: written once per owner, replaced on the next save
call Help_SetText('TFFRaportD406', 'prima & < > ș ț "', 1);
call Help_SetText('TFFRaportD406', 'a doua ă î â 😀', 2);
do $$
begin
    if Help_GetText('TFFRaportD406') <> 'a doua ă î â 😀' or (select IdUser from _Help where Owner = 'TFFRaportD406') <> 2
       or Help_GetText('necunoscut') is not null then
        raise exception 'help text round trip failed';
    end if;
end $$;
