-- Applied again whenever it changes: every statement here can run twice.
-- One fill or export of a declaration at a time. A fill deletes and reinserts the declaration's
-- rows and an export reads them in many statements, so a second one on the same declaration would
-- interleave with the first; it is refused at once instead of waiting behind it. The lock belongs
-- to the connection: a fill that commits between its steps holds it across them (Session), the
-- short ones only for their transaction. A connection that already holds it may take it again.

create or replace function saft.fnD406_LockKey()
returns integer language sql immutable parallel safe as
$$ select 406 $$;

create or replace function saft.fnD406_Lock(Id406 integer, Session boolean default true)
returns void language plpgsql as
$$
declare
    v_got boolean;
begin
    if Id406 is null then
        return;
    end if;
    if Session then
        v_got := pg_try_advisory_lock(saft.fnD406_LockKey(), Id406);
    else
        v_got := pg_try_advisory_xact_lock(saft.fnD406_LockKey(), Id406);
    end if;
    if not v_got then
        raise exception 'Eroare: Declaratia % este in lucru pe alta conexiune (se readuc datele sau se exporta). Reincercati dupa terminarea operatiei.', Id406
            using errcode = '55P03';
    end if;
end
$$;

-- Gives back one hold taken with Session; answers whether there was one.
create or replace function saft.fnD406_Unlock(Id406 integer)
returns boolean language sql as
$$
    select case when exists (select 1 from pg_locks l
                             where l.locktype = 'advisory' and l.pid = pg_backend_pid() and l.mode = 'ExclusiveLock'
                               and l.classid = saft.fnD406_LockKey()::oid and l.objid = fnD406_Unlock.Id406::oid
                               and l.objsubid = 2)
                then pg_advisory_unlock(saft.fnD406_LockKey(), fnD406_Unlock.Id406) else false end
$$;

-- Gives back every hold this connection has on a declaration: a fill that failed half-way (its
-- nested steps each took one) must not keep others out until its connection closes.
create or replace function saft.fnD406_UnlockAll(Id406 integer)
returns void language plpgsql as
$$
begin
    while saft.fnD406_Unlock(fnD406_UnlockAll.Id406) loop
    end loop;
end
$$;
