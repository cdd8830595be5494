#!/usr/bin/env bash
# The program's role: no superuser powers, every table of the company (also one added by a later
# server file) but never a password hash; a new company database gets one administrator only.
set -euo pipefail
source "$(dirname "$0")/../../scripts/env.sh"   # the administrator's connection
app() { PGUSER="$APP_USER" PGPASSWORD="$DECLARATII_APP_PASSWORD" psql -d "$TEST_DB" -X -q -tA -v ON_ERROR_STOP=1 -c "$1"; }
admin() { psql -d "$TEST_DB" -X -q -tA -v ON_ERROR_STOP=1 -c "$1"; }
fail() { echo "$*" >&2; exit 1; }

[ "$(app "select rolsuper or rolcreaterole or rolcreatedb from pg_roles where rolname = current_user")" = f ] \
  || fail "the application role has administrative attributes"
[ "$(app "show log_parameter_max_length")" = 0 ] || fail "bound values would be logged"

# Each of these must be refused for lack of privilege (SQLSTATE 42501).
while IFS= read -r sql; do
  [ -z "$sql" ] && continue
  out=$(app "do \$\$ begin execute \$q\$$sql\$q\$; raise exception 'allowed'; exception when insufficient_privilege then null; end \$\$" 2>&1) \
    || fail "not refused for lack of privilege: $sql ($out)"
done <<'SQL'
select Parola from _Utilizator
update _Utilizator set Parola = null
copy (select 1) to program 'true'
select pg_read_file('postgresql.conf')
create table public.strain (a int)
create schema strain
create extension file_fdw
create extension hstore
alter role declaratii_app superuser
alter table _Persoana add column x int
drop table _Persoana
SQL

# The role of the view-based reports reads the report views and nothing else; the program's role
# takes it for one transaction.
[ "$(app "set role $REPORT_ROLE; select count(*) >= 0 from rapoarte.parteneri")" = t ] \
  || fail "the report role cannot read the report views"
while IFS= read -r sql; do
  [ -z "$sql" ] && continue
  out=$(app "set role $REPORT_ROLE; do \$\$ begin execute \$q\$$sql\$q\$; raise exception 'allowed'; exception when insufficient_privilege then null; end \$\$" 2>&1) \
    || fail "not refused to the report role: $sql ($out)"
done <<'SQL'
select count(*) from erp.partener
select count(*) from _Persoana
select count(*) from Rep_Report
insert into rapoarte.conturi (simbol, denumire, tip) values ('x', 'x', 'A')
update rapoarte.parteneri set nume = nume
select erp.rnd(1, 1, 1)
SQL

# A table, sequence and function that the owner adds after the build need no grant line.
admin "set role $OWNER_ROLE; create table saft.t_nou (id serial primary key, v text);
       create function saft.fn_nou() returns int language sql as 'select 7'"
[ "$(app "insert into saft.t_nou (v) values ('ș&<') returning id")" = 1 ] || fail "new table not reachable"
[ "$(app "select saft.fn_nou()")" = 7 ] || fail "new function not reachable"

# A new company database: the administrator alone, with the password given at creation.
db="${TEST_DB}_nou"
trap 'psql -d postgres -qc "drop database if exists \"$db\" with (force)" >/dev/null 2>&1' EXIT
DECLARATII_ADMIN_PASSWORD="Parolă'&1" bash "$ROOT/scripts/create-db.sh" "$db" </dev/null >/dev/null
q="select string_agg(NumeUtilizator || ':' || SchimbaParola, ',') from _Utilizator"
[ "$(psql -d "$db" -X -tAc "$q")" = "administrator:0" ] || fail "users of a new database: $(psql -d "$db" -X -tAc "$q")"
[ "$(PGUSER="$APP_USER" PGPASSWORD="$DECLARATII_APP_PASSWORD" psql -d "$db" -X -tAc \
     "select count(*) from fnLogin('administrator', 'Parolă''&1')")" = 1 ] || fail "the given password does not log in"
[ "$(psql -d "$db" -X -tAc "select count(*) from _Persoana")" = 1 ] || fail "demo persons in a new database"
