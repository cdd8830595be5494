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

# The server files the database is built from, remembered in the database's comment.
files=("$ROOT"/server/[0-9]*.sql)
demo_files=()
[ "$demo_users" -eq 1 ] && demo_files+=("$ROOT"/server/demo/0[0-9]*.sql)
[ "$demo" -eq 1 ] && demo_files+=("$ROOT"/server/demo/[1-9]*.sql)
stamp="schema:$(cat "${files[@]}" "${demo_files[@]}" "$0" "$ROOT/admin/declaratii-admin" | sha1sum | cut -c1-40)"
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
fi
# One way to build a company database: the administration tool, over the checkout's files; the
# program's files beside the executable are written by run.sh, not here.
args=(create --sql "$ROOT/server" --fara-config)
[ "$demo" -eq 1 ] && args+=(--demo)
[ "$demo" -eq 0 ] && [ "$demo_users" -eq 1 ] && args+=(--demo-users)
[ "$replace" -eq 1 ] && args+=(--replace)
bash "$ROOT/admin/declaratii-admin" "${args[@]}" "$name" >/dev/null
psql -d postgres -qc "comment on database \"$name\" is '$stamp'"
