#!/usr/bin/env bash
# The server is the boundary: what an ordinary person (ion), the connection file's role and the
# administrator may do, tried with psql as each of them would, every attack refused by the server.
set -euo pipefail
source "$(dirname "$0")/../../scripts/env.sh"   # the server administrator's connection
as() { local u="$1" p="$2"; shift 2; PGUSER="$u" PGPASSWORD="$p" psql -d "$TEST_DB" -X -q -tA -v ON_ERROR_STOP=1 -c "$1"; }
ion() { as ion ion123 "$1"; }
adm() { as administrator admin "$1"; }
gate() { as "$APP_USER" "$DECLARATII_APP_PASSWORD" "$1"; }
su() { psql -d "$TEST_DB" -X -q -tA -v ON_ERROR_STOP=1 -c "$1"; }
fail() { echo "ESEC: $*" >&2; exit 1; }
tag="$$"

# refused WHO SQL: the server answers with an error (a right, a check or a policy), never a result.
refused() {
  local who="$1" sql="$2" out
  if out=$("$who" "$sql" 2>&1); then fail "$who a putut: $sql ($out)"; fi
  grep -qiE "permission denied|must be|must have|trebuie|exista deja|doar administratorul|nu este|not allowed|violates row-level|nu poate|nu are|cannot" <<<"$out" \
    || fail "$who refuzat din alt motiv: $sql ($out)"
}

echo "== an ordinary person"
# Another person's server process, for ion to try to end.
PGAPPNAME=victima PGUSER=administrator PGPASSWORD=admin psql -d "$TEST_DB" -X -qc "select pg_sleep(60)" >/dev/null 2>&1 &
victim=$!
for _ in $(seq 1 100); do
  [ "$(su "select count(*) from pg_stat_activity where application_name = 'victima' and datname = current_database()")" = 1 ] && break
  sleep 0.1
done
[ "$(ion "select session_user || ':' || fnSessionPerson() || ':' || fnIsAdministrator()")" = "ion:2:false" ] || fail "ion's session"
while IFS= read -r sql; do
  [ -n "$sql" ] && refused ion "$sql"
done <<'SQL'
update QIR_REP_REPORT_ACTION set ProcedureName = 'fnUserDelete', ParameterValues = '2'
insert into QIR_REP_REPORT_GRUP (REPORTID, IdGrup) values (900, 2)
update QIR_REP_REPORT set PROCEDURENAME = 'pg_sleep'
update QIR_REP_PARAM set WHERECLAUSE = '1=1'
insert into Rep_View (IdView, Name, DBName) values (999, 'x', 'erp.partener')
update _ConfigurationParams set VAL = 'x'
update LNG_Translation set EN = 'x'
update _Utilizator set WindowsUsers = 'X\ion' where IdPersoana = 1
insert into _Utilizator (IdPersoana, NumeUtilizator) values (4, 'x')
update _Persoana set IsActiv = 0 where IdPersoana = 1
select fnUserInsert(5, 'intrus', null, 'RO', null)
select fnUserUpdate(1, 1, 'administrator', 'SCRAM-SHA-256$4096:YWJj$YWJj:YWJj', 'RO', null)
select fnUserDelete(3)
select roluri.persoana('ion', null, true, true, true)
select rolpassword from pg_authid
alter role administrator password 'x'
alter role maria nologin
create role strain login
grant declaratii_roluri to ion
select pg_terminate_backend(pid) from pg_stat_activity where application_name = 'victima'
select * from _eFact_Cheie
select * from _eFact_ConfStore
select _eFact_SetConf('TokenUrl', 'https://rau.example/token')
update _eFact_Conf set ConfValue = 'https://rau.example/' where Conf = 'ApiUrl'
insert into _eFact_Hosts (Gazda) values ('rau.example')
select * from _eFact_RequestContext('{X}')
insert into _ConnectedUsers (SPID, Login_time, IdUser) values (1, now(), 1)
insert into _DocumentLock (IdTipDocument, IdDocument, SPID, DataLogin, IdPersoana) values (1, 1, 1, now(), 1)
insert into _LatestMenus (IdPersoana, Meniu, Data) values (1, 'x', now())
insert into QIR_REP_REPORT_USER_NOTVISIBLE (REPORTID, IDPERSOANA) values (900, 1)
update _FisiereServer set Sha256 = null
copy (select 1) to program 'true'
create table public.strain (a int)
SQL
kill "$victim" 2>/dev/null || true
# What goes unrefused must not reach another person: no rows for another, the session's person.
[ "$(ion "select count(*) from _Utilizator where NumeUtilizator = 'ion'")" = 1 ] || fail "ion cannot read the users"
[ "$(ion "select count(*) from _eFact_Conf where Conf in ('Token', 'RefreshToken', 'ClientSecret')")" = 0 ] \
  || fail "ion sees the e-Factura secrets"
[ "$(ion "insert into LOG_LOG (Message) values ('x') returning Utilizator")" = ion ] || fail "the log does not name ion"
adm "insert into _ConnectedUsers (SPID, Login_time, IdUser) values (pg_backend_pid(), now(), 1)"
[ "$(ion "update _ConnectedUsers set HostName = 'x', IdUser = 2 where IdUser = 1 returning 1")" = "" ] || fail "ion changed another's session"
[ "$(ion "delete from _ConnectedUsers where IdUser = 1 returning 1")" = "" ] || fail "ion removed another's session"
ion "insert into _LatestMenus (IdPersoana, Meniu, Data) values (2, 'acD406', now())"
# His own settings touch only him; another company's database is closed to him.
ion "alter role ion set datestyle = 'SQL, DMY'"
[ "$(adm "show datestyle")" = "ISO, MDY" ] || [ "$(adm "show datestyle")" = "ISO, YMD" ] || fail "ion's setting reached the administrator"
su "alter role ion reset datestyle"
other="${TEST_DB}_alta"
trap 'psql -d postgres -qc "drop database if exists \"$other\" with (force)" >/dev/null 2>&1' EXIT
psql -d postgres -qc "create database \"$other\" owner $OWNER_ROLE"
psql -d "$other" -qc "revoke all on database \"$other\" from public"
if PGUSER=ion PGPASSWORD=ion123 psql -d "$other" -X -tAc "select 1" >/dev/null 2>&1; then fail "ion entered another company"; fi
if PGUSER="$APP_USER" PGPASSWORD="$DECLARATII_APP_PASSWORD" psql -d postgres -X -tAc "select 1" >/dev/null 2>&1 \
   && [ "$(PGUSER="$APP_USER" PGPASSWORD="$DECLARATII_APP_PASSWORD" psql -d postgres -X -tAc "select has_database_privilege('$other', 'connect')")" = t ]; then
  fail "the connection file's role may enter any database"
fi

echo "== report rights held by the server"
# An open report's routine runs for everybody; a right row for a group ion is not in closes it
# to him (and to a command line of his), his own group's row opens it again.
ion "insert into QIR_REP_REPORT_USER_NOTVISIBLE (REPORTID, IDPERSOANA) values (900, 2)"
[ "$(ion "select count(*) from _rpt__TestDrepturi()")" = 1 ] || fail "an open report is closed to ion"
adm "insert into QIR_REP_REPORT_GRUP (REPORTID, IdGrup) values (900, 1)"
refused ion "select count(*) from _rpt__TestDrepturi()"
[ "$(adm "select count(*) from _rpt__TestDrepturi()")" = 1 ] || fail "the administrator lost a report"
adm "insert into QIR_REP_REPORT_GRUP (REPORTID, IdGrup) values (900, 2)"
[ "$(ion "select count(*) from _rpt__TestDrepturi()")" = 1 ] || fail "ion's group right does not open the report"
adm "delete from QIR_REP_REPORT_GRUP where REPORTID = 900"

echo "== the connection file's role"
[ "$(gate "select fnWindowsUser('NIMENI\\nimeni') is null")" = t ] || fail "the gate cannot ask an identity"
while IFS= read -r sql; do
  [ -n "$sql" ] && refused gate "$sql"
done <<'SQL'
select * from _Persoana
select * from _Utilizator
select * from erp.partener
select fnSessionPerson()
select * from _eFact_Conf
create temporary table t (a int)
SQL

echo "== e-Factura secrets"
# The administrator sets the token; it is stored encrypted, and reaches a sender only for his own
# taken request, never another's, never after the request is done.
adm "select _eFact_SetConf('Token', 'jeton-secret-$tag')"
[ "$(su "select count(*) from _eFact_ConfStore where ConfValue like '%jeton-secret%' or position(convert_to('jeton-secret', 'UTF8') in coalesce(Secret, '')) > 0")" = 0 ] \
  || fail "the token is stored in clear"
refused adm "select _eFact_SetConf('ApiUrl', 'http://api.anaf.ro/')"
refused adm "select _eFact_SetConf('ApiUrl', 'https://user@api.anaf.ro/')"
adm "select _eFact_SetConf('ApiUrl', 'https://api.anaf.ro/test/FCTEL/rest/')"
su "insert into _eFact_Invoice (IdDocument, NumarFactura, Invoice) values ('T$tag', 'T$tag', '<x/>')" 2>/dev/null \
  || su "insert into _eFact_Invoice (IdDocument, NumarFactura) values ('T$tag', 'T$tag')"
req="$(ion "select _eFact_NewRequest('upload', 'T$tag')")"
ion "select * from _eFact_TakeRequest('$req')" >/dev/null
[ "$(ion "select Token from _eFact_RequestContext('$req')")" = "jeton-secret-$tag" ] || fail "the sender does not get the token"
refused adm "select Token from _eFact_RequestContext('$req')"
refused gate "select Token from _eFact_RequestContext('$req')"
ion "update _eFact_Request set Stare = 'finalizat' where Request = '$req'"
refused ion "select Token from _eFact_RequestContext('$req')"
[ "$(ion "update _eFact_Request set Solicitant = 'administrator' where Request = '$req' returning Solicitant")" = ion ] \
  || fail "a request changed its maker"
# A maria without the senders' right gets nothing of the exchange.
refused_maria() { if out=$(psql -h "$PG_DATA" -U maria -d "$TEST_DB" -X -tAc "$1" 2>&1); then fail "maria a putut: $1 ($out)"; fi; }
refused_maria "select _eFact_NewRequest('upload', 'T$tag')"
# The authorisation page and the exchange of its code are the administrators'; a token's renewal a sender's.
refused ion "select _eFact_AuthorizeUrl('http://127.0.0.1:1/efactura', 'stare')"
refused ion "call _eFact_ObtainToken('cod', 'http://127.0.0.1:1/efactura')"
refused_maria "select * from _eFact_RenewToken(null)"

echo "== users and their roles"
adm "insert into _Persoana (IdPersoana, Nume, IsActiv, NivAccesConta) values (7, 'Persoana ț', 1, 10)"
adm "insert into _GrupXUtilizator (IdGrup, IdPersoana, AlegereLocatie, IdSpatiu) values (2, 7, 0, 1)"
refused adm "select fnUserInsert(7, 'p7_$tag', 'parola in clar', 'RO', null)"
refused adm "select fnUserInsert(7, 'postgres', null, 'RO', null)"
refused adm "select fnUserInsert(7, 'declaratii_owner', null, 'RO', null)"
verifier="$(su "select rolpassword from pg_authid where rolname = 'ion'")"
adm "select fnUserInsert(7, 'p7_$tag', '$verifier', 'RO', null)"
trap 'psql -d postgres -qc "drop database if exists \"$other\" with (force)" >/dev/null 2>&1; psql -d postgres -qc "drop role if exists \"p7_$tag\"" >/dev/null 2>&1' EXIT
[ "$(as "p7_$tag" ion123 "select fnSessionPerson()")" = 7 ] || fail "the new user cannot log in"
adm "update _Persoana set IsActiv = 0 where IdPersoana = 7"
if PGUSER="p7_$tag" PGPASSWORD=ion123 psql -d "$TEST_DB" -X -tAc "select 1" >/dev/null 2>&1; then fail "an inactive person logs in"; fi
adm "select fnUserDelete(7)"
[ "$(su "select count(*) from pg_roles where rolname = 'p7_$tag'")" = 0 ] || fail "a deleted user keeps his role"

echo "== a new company database: one administrator, with the password given"
db="${TEST_DB}_nou"
trap 'for d in "$other" "$db"; do psql -d postgres -qc "drop database if exists \"$d\" with (force)" >/dev/null 2>&1; done
      for g in persoane administratori efactura; do psql -d postgres -qc "drop role if exists \"${db}_$g\"" >/dev/null 2>&1; done
      psql -d postgres -qc "drop role if exists \"p7_$tag\"" >/dev/null 2>&1' EXIT
DECLARATII_ADMIN_PASSWORD="ignorata" bash "$ROOT/scripts/create-db.sh" "$db" </dev/null >/dev/null
[ "$(psql -d "$db" -X -tAc "select string_agg(NumeUtilizator, ',') from _Utilizator")" = "administrator" ] || fail "users of a new database"
# The administrator's role is the server's: it keeps the password it has in the other companies.
[ "$(PGUSER=administrator PGPASSWORD=admin psql -d "$db" -X -tAc "select fnSessionPerson()")" = 1 ] \
  || fail "the administrator cannot enter the new company"
if PGUSER=ion PGPASSWORD=ion123 psql -d "$db" -X -tAc "select 1" >/dev/null 2>&1; then fail "ion entered a company he is not in"; fi
echo "ok"
