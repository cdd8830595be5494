-- A fill that fails in any step gives the declaration back at once, on a connection that stays
-- open: another fill or an export of it must not wait for that connection to close.
call erp.spGenerateCompany(Seed => 3, StartDate => date '2024-05-01', Months => 1, LinesPerMonth => 400);
insert into saft.d406 (Id406, DataStart, DataEnd, State) values (13, '2024-05-01', '2024-05-31', 0);
call saft.spD406_FillData_Header(13);
create temporary table failures (step text, failed boolean, held boolean);

\set ON_ERROR_STOP off
set test.fail_in = 'd406gl';
call saft.spD406_FillData(Id406 => 13, StartDate => '2024-05-01', EndDate => '2024-05-31', LogId => '{F1}');
insert into failures select 'ledger', not exists (select 1 from saft.d406_Log where LogId = '{F1}' and LogText = 'Final: toate datele'),
    exists (select 1 from pg_locks l where l.locktype = 'advisory' and l.pid = pg_backend_pid() and l.objid = 13);
set test.fail_in = 'd406_purchaseinvoicedetail';
call saft.spD406_FillData(Id406 => 13, StartDate => '2024-05-01', EndDate => '2024-05-31', LogId => '{F2}');
insert into failures select 'invoices', not exists (select 1 from saft.d406_Log where LogId = '{F2}' and LogText = 'Final: toate datele'),
    exists (select 1 from pg_locks l where l.locktype = 'advisory' and l.pid = pg_backend_pid() and l.objid = 13);
set test.fail_in = 'd406_paymentdetailtaxinformation';
call saft.spD406_FillData_Payments(Id406 => 13, StartDate => '2024-05-01', EndDate => '2024-05-31', LogId => '{F3}');
insert into failures select 'payments', not exists (select 1 from saft.d406_Log where LogId = '{F3}' and LogText = 'Final plati'),
    exists (select 1 from pg_locks l where l.locktype = 'advisory' and l.pid = pg_backend_pid() and l.objid = 13);
\set ON_ERROR_STOP on
reset test.fail_in;

do $$
declare
    r record;
begin
    if (select count(*) from failures) <> 3 then
        raise exception 'a step was not tried';
    end if;
    for r in select * from failures loop
        if not r.failed then
            raise exception '%: the planted failure did not stop the fill', r.step;
        end if;
        if r.held then
            raise exception '%: the declaration stays locked after the failed fill', r.step;
        end if;
    end loop;
end $$;

-- Without the fault the same connection fills it, and gives it back at the end.
call saft.spD406_FillData(Id406 => 13, StartDate => '2024-05-01', EndDate => '2024-05-31', LogId => '{F4}');
do $$
begin
    if exists (select 1 from pg_locks l where l.locktype = 'advisory' and l.pid = pg_backend_pid() and l.objid = 13) then
        raise exception 'the declaration stays locked after a fill';
    end if;
end $$;
