-- Applied again whenever it changes: every statement here can run twice.

-- The arguments of a routine as the report window reads them: first the return value, then
-- each input argument as "@name" in declaration order ("@$3" for the third argument when it has
-- no name, the name StoredProc binds it by), with a type name the values row can cast to and
-- the OLE DB type number. The routine is found by name ignoring case, optionally with its schema;
-- of overloads, the first made in the first schema of the search path (as StoredProc calls it);
-- an unknown name gives no rows.
create or replace function dbo.sp_procedure_params_rowset(procedure_name varchar)
returns table (PROCEDURE_CATALOG varchar, PROCEDURE_SCHEMA varchar, "PROCEDURE_NAME" varchar,
               PARAMETER_NAME varchar, ORDINAL_POSITION integer, PARAMETER_TYPE smallint,
               PARAMETER_HASDEFAULT boolean, IS_NULLABLE boolean, DATA_TYPE smallint,
               TYPE_NAME varchar)
language sql stable as $$
    with routine as (
        select p.oid, n.nspname, p.proname, p.proargtypes, p.proallargtypes, p.proargmodes,
               p.proargnames, p.pronargs, p.pronargdefaults
        from pg_proc p join pg_namespace n on n.oid = p.pronamespace
        where (lower(p.proname) = lower(procedure_name) and n.nspname = any (current_schemas(false)))
           or lower(n.nspname || '.' || p.proname) = lower(procedure_name)
        order by array_position(current_schemas(false), n.nspname::text) nulls last, p.oid
        limit 1
    ), args as (
        select r.*, a.ord, a.typ,
               coalesce(r.proargmodes[a.ord], 'i') as mode,
               coalesce(nullif(r.proargnames[a.ord], ''), '$' || a.ord) as argname
        from routine r,
             unnest(coalesce(r.proallargtypes, r.proargtypes::oid[])) with ordinality as a(typ, ord)
    ), inputs as (
        select a.*, row_number() over (order by a.ord) as pos
        from args a where a.mode in ('i', 'b', 'v')
    ), typed as (
        select i.*, t.typname,
               case when t.typname in ('int4') then 'integer'
                    when t.typname in ('int2') then 'smallint'
                    when t.typname in ('int8') then 'bigint'
                    when t.typname in ('varchar', 'text', 'bpchar', 'name') then 'varchar'
                    when t.typname = 'date' then 'date'
                    when t.typname in ('timestamp', 'timestamptz') then 'timestamp'
                    when t.typname = 'numeric' then 'numeric'
                    when t.typname in ('float8', 'float4') then 'double precision'
                    when t.typname = 'bool' then 'boolean'
                    else format_type(t.oid, null) end as typename,
               case t.typname when 'int4' then 3 when 'int2' then 2 when 'int8' then 20
                              when 'varchar' then 129 when 'text' then 129 when 'bpchar' then 129
                              when 'date' then 133 when 'timestamp' then 135 when 'timestamptz' then 135
                              when 'numeric' then 131 when 'float8' then 5 when 'float4' then 4
                              when 'bool' then 11 else 0 end as oledb
        from inputs i join pg_type t on t.oid = i.typ
    )
    select current_database()::varchar, r.nspname::varchar, r.proname::varchar, '@RETURN_VALUE'::varchar,
           0, 4::smallint, false, false, 3::smallint, 'integer'::varchar
    from routine r
    union all
    select current_database()::varchar, t.nspname::varchar, t.proname::varchar, ('@' || t.argname)::varchar,
           t.pos::integer, 1::smallint, t.pos > t.pronargs - t.pronargdefaults, true,
           t.oledb::smallint, t.typename::varchar
    from typed t
    order by 5
$$;
