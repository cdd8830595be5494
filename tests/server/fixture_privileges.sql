-- A report of the catalogue with a routine of its own, for the rights held by the server.
create function _rpt__TestDrepturi() returns table (a integer) language sql as $$ select 1 $$;
insert into QIR_REP_REPORT (REPORTID, NAME, PROCEDURENAME) values (900, 'Test drepturi', '_rpt__TestDrepturi');
