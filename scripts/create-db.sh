#!/usr/bin/env bash
# create-db.sh NAME [--demo | --demo-users] [--replace | --refresh]
# Creates a company database from server/*.sql (in file order), owned by the owner role and
# reachable by the application role (server/990_grants.sql). With --demo the demo users and the
# demo company's accounting data are added; --demo-users adds only the users (the test template).
# Without either, the one administrator gets the password in DECLARATII_ADMIN_PASSWORD or typed
# at the terminal; with neither, he chooses it at the first login.
# An existing database is kept unless --replace, or unless --refresh and it was built from other
# server files than the checkout's.
set -euo pipefail
source "$(dirname "$0")/env.sh"
name="$1"; shift
demo=0; demo_users=0; replace=0; refresh=0
for a in "$@"; do
  case "$a" in
    --demo) demo=1; demo_users=1 ;; --demo-users) demo_users=1 ;;
    --replace) replace=1 ;; --refresh) refresh=1 ;;
    *) echo "Argument necunoscut: $a" >&2; exit 2 ;;
  esac
done

# Statements that carry a secret are never written to the server log.
quiet_log="set log_statement = 'none'; set log_min_duration_statement = -1; set log_min_error_statement = 'panic';"

# The roles are the cluster's; each run makes sure they exist with exactly these powers.
psql -d postgres -q -X -v ON_ERROR_STOP=1 -v owner="$OWNER_ROLE" -v app="$APP_USER" -v reader="$REPORT_ROLE" >/dev/null <<SQL
$quiet_log
\getenv app_password DECLARATII_APP_PASSWORD
select format('create role %I', :'owner') where not exists (select 1 from pg_roles where rolname = :'owner') \gexec
select format('create role %I', :'app') where not exists (select 1 from pg_roles where rolname = :'app') \gexec
select format('create role %I', :'reader') where not exists (select 1 from pg_roles where rolname = :'reader') \gexec
alter role :"owner" with nologin nosuperuser nocreatedb nocreaterole noreplication nobypassrls;
alter role :"app" with login nosuperuser nocreatedb nocreaterole noreplication nobypassrls password :'app_password';
-- The view-based reports run as the reader: it may only read the report views (server/320_report_views.sql).
alter role :"reader" with nologin nosuperuser nocreatedb nocreaterole noreplication nobypassrls;
select format('grant %I to %I', :'reader', :'app') where not pg_has_role(:'app', :'reader', 'member') \gexec
-- A bound value (a password) of the program never reaches the log, in any database.
alter role :"app" set log_parameter_max_length = 0;
alter role :"app" set log_parameter_max_length_on_error = 0;
SQL

# The server files the database is built from, remembered in the database's comment.
files=("$ROOT"/server/[0-9]*.sql)
demo_files=()
[ "$demo_users" -eq 1 ] && demo_files+=("$ROOT"/server/demo/0[0-9]*.sql)
[ "$demo" -eq 1 ] && demo_files+=("$ROOT"/server/demo/[1-9]*.sql)
stamp="schema:$(cat "${files[@]}" "${demo_files[@]}" "$0" | sha1sum | cut -c1-40)"
exists=$(psql -d postgres -tAc "select 1 from pg_database where datname = '$name'")
if [ "$exists" = "1" ]; then
  if [ "$refresh" -eq 1 ]; then
    built=$(psql -d postgres -tAc "select shobj_description(oid, 'pg_database') from pg_database where datname = '$name'")
    if [ "$built" != "$stamp" ]; then
      echo "Baza de date $name a fost construita din alte fisiere server/; o refac."
      replace=1
    fi
  fi
  [ "$replace" -eq 1 ] || exit 0
  psql -d postgres -qc "drop database \"$name\" with (force)"
fi
psql -d postgres -qc "create database \"$name\" owner $OWNER_ROLE"
# Build under a temporary name would hide a half-built database; a failure drops it instead.
trap 'psql -d postgres -qc "drop database if exists \"$name\" with (force)" >/dev/null 2>&1' ERR
# A bound value (a password) never reaches the log, whatever the statement logging.
psql -d postgres -qc "alter database \"$name\" set log_parameter_max_length = 0" \
                 -c "alter database \"$name\" set log_parameter_max_length_on_error = 0"
# A file whose first line starts with "-- superuser" (extensions, functions in an untrusted
# language such as plpython3u) runs as the superuser; every other file runs as the owner role.
# What such a file creates, extensions' members aside, is then handed to the owner, so the grants
# file covers it too (the owner still cannot redefine a function in an untrusted language).
to_owner="do \$\$ declare o record; begin
  for o in select format('alter routine %s owner to $OWNER_ROLE', p.oid::regprocedure) as sql from pg_proc p
           where p.proowner = current_user::regrole and p.pronamespace not in ('pg_catalog'::regnamespace, 'information_schema'::regnamespace)
             and not exists (select 1 from pg_depend d where d.classid = 'pg_proc'::regclass and d.objid = p.oid and d.deptype = 'e')
           union all
           select format('alter table %s owner to $OWNER_ROLE', c.oid::regclass) from pg_class c
           where c.relowner = current_user::regrole and c.relkind in ('r', 'p', 'v', 'm', 'f')
             and c.relnamespace not in ('pg_catalog'::regnamespace, 'information_schema'::regnamespace, 'pg_toast'::regnamespace)
             and not exists (select 1 from pg_depend d where d.classid = 'pg_class'::regclass and d.objid = c.oid and d.deptype = 'e')
  loop execute o.sql; end loop;
end \$\$"
for f in "${files[@]}" "${demo_files[@]}"; do
  if head -n1 "$f" | grep -q '^-- superuser'; then
    psql -d "$name" -q -X -v ON_ERROR_STOP=1 -f "$f" -c "$to_owner" >/dev/null
  else
    psql -d "$name" -q -X -v ON_ERROR_STOP=1 -c "set role $OWNER_ROLE" -f "$f" >/dev/null
  fi
done

if [ "$demo_users" -eq 0 ]; then
  if [ -z "${DECLARATII_ADMIN_PASSWORD:-}" ] && [ -t 0 ]; then
    read -rsp "Parola utilizatorului administrator (Enter: o alege la prima logare): " pw; echo
    if [ -n "$pw" ]; then
      read -rsp "Confirmati parola: " pw2; echo
      [ "$pw" = "$pw2" ] || { echo "Parolele difera." >&2; false; }
      export DECLARATII_ADMIN_PASSWORD="$pw"
    fi
  fi
  if [ -n "${DECLARATII_ADMIN_PASSWORD:-}" ]; then
    psql -d "$name" -q -X -v ON_ERROR_STOP=1 >/dev/null <<SQL
$quiet_log
set role $OWNER_ROLE;
\getenv admin_password DECLARATII_ADMIN_PASSWORD
update _Utilizator set Parola = fnPasswordHash(:'admin_password'), SchimbaParola = 0 where IdPersoana = 1;
SQL
  else
    echo "Baza de date $name: utilizatorul administrator isi alege parola la prima logare."
  fi
fi
psql -d postgres -qc "comment on database \"$name\" is '$stamp'"
trap - ERR
