-- Applied again whenever it changes: every statement here can run twice.

-- Developer tools: source text of server objects, the lists the SQL console offers, and the
-- help texts written for each window.

-- Objects of the company database, neither the catalogue's nor an extension's (pgcrypto lives
-- in public). A name outside the search path carries its schema.
create or replace view _DevObjects as
select case when pg_table_is_visible(c.oid) then c.relname::text
            else n.nspname || '.' || c.relname end as name,
       case when c.relkind in ('v', 'm') then 'V' else 'U' end as xtype
from pg_class c
join pg_namespace n on n.oid = c.relnamespace
where c.relkind in ('r', 'p', 'v', 'm', 'f')
  and n.nspname not in ('pg_catalog', 'information_schema') and n.nspname not like 'pg\_%'
  and not exists (select 1 from pg_depend d
                  where d.classid = 'pg_class'::regclass and d.objid = c.oid and d.deptype = 'e')
union
select distinct case when pg_function_is_visible(p.oid) then p.proname::text
                     else n.nspname || '.' || p.proname end,
       case when p.prokind = 'p' then 'P' when p.proretset then 'TF' else 'FN' end
from pg_proc p
join pg_namespace n on n.oid = p.pronamespace
where p.prokind in ('f', 'p')
  and n.nspname not in ('pg_catalog', 'information_schema') and n.nspname not like 'pg\_%'
  and not exists (select 1 from pg_depend d
                  where d.classid = 'pg_proc'::regclass and d.objid = p.oid and d.deptype = 'e');

-- Tables and views, for completion.
create or replace view _DevTableList as
select distinct name from _DevObjects where xtype in ('U', 'V');

-- Procedures, functions and views: the objects that have a source text.
create or replace view _DevProcList as
select distinct name from _DevObjects where xtype in ('P', 'V', 'TF', 'FN');

-- The source of a function or procedure (every overload) or of a view, materialised or not, one
-- row per line, each with its own line end, so the rows joined give the text back. A table has no
-- source: no rows.
-- The name is matched as written and folded to lower case, qualified or in any schema.
create or replace function sp_helptext(objname text)
returns table ("Text" text)
language plpgsql stable as $$
declare
    schema_part text;
    name_part text := objname;
    found_any boolean := false;
    src text;
    line text;
    lines text[];
    i integer;
begin
    if objname is null or btrim(objname) = '' then
        raise exception 'Numele obiectului lipseste.' using errcode = '42704';
    end if;
    if position('.' in objname) > 0
       and exists (select 1 from pg_namespace where nspname in (split_part(objname, '.', 1), lower(split_part(objname, '.', 1)))) then
        schema_part := split_part(objname, '.', 1);
        name_part := substr(objname, length(schema_part) + 2);
    end if;

    for src in
        (select pg_get_functiondef(p.oid)
        from pg_proc p join pg_namespace n on n.oid = p.pronamespace
        where p.prokind in ('f', 'p')
          and p.proname in (name_part, lower(name_part))
          and (schema_part is null or n.nspname in (schema_part, lower(schema_part)))
          and n.nspname not in ('pg_catalog', 'information_schema')
        order by n.nspname, p.oid)
      union all
        (select case c.relkind when 'm' then 'create materialized view ' else 'create or replace view ' end
               || quote_ident(n.nspname) || '.' || quote_ident(c.relname)
               || E' as\n' || pg_get_viewdef(c.oid, true) || E'\n'
        from pg_class c join pg_namespace n on n.oid = c.relnamespace
        where c.relkind in ('v', 'm')
          and c.relname in (name_part, lower(name_part))
          and (schema_part is null or n.nspname in (schema_part, lower(schema_part)))
        order by n.nspname)
    loop
        found_any := true;
        lines := string_to_array(src, E'\n');
        for i in 1 .. coalesce(array_length(lines, 1), 0) loop
            line := lines[i];
            if i < array_length(lines, 1) then
                "Text" := line || E'\n';
                return next;
            elsif line <> '' then
                "Text" := line;
                return next;
            end if;
        end loop;
    end loop;

    if not found_any and not exists (
        select 1 from pg_class c join pg_namespace n on n.oid = c.relnamespace
        where c.relname in (name_part, lower(name_part))
          and (schema_part is null or n.nspname in (schema_part, lower(schema_part)))) then
        raise exception 'Obiectul "%" nu exista in baza de date.', objname using errcode = '42704';
    end if;
end $$;

-- Help texts a developer writes for a window, by owner (the window's name).
create table if not exists _Help (
    Owner        varchar(2000) primary key,
    Text         text,
    IdUser       integer,
    ModificatLa  timestamp not null default localtimestamp
);

create or replace function Help_GetText(Owner varchar(2000))
returns text
language sql stable as $$
    select h.Text from _Help h where h.Owner = Help_GetText.Owner
$$;

create or replace procedure Help_SetText(Owner varchar(2000), Text text, IdUser integer)
language sql as $$
    insert into _Help (Owner, Text, IdUser, ModificatLa)
    values (Help_SetText.Owner, Help_SetText.Text, Help_SetText.IdUser, localtimestamp)
    on conflict (Owner) do update
        set Text = excluded.Text, IdUser = excluded.IdUser, ModificatLa = excluded.ModificatLa
$$;
