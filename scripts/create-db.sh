#!/usr/bin/env bash
# create-db.sh NAME [--demo | --demo-users] [--replace | --refresh]
# Creates a company database from server/*.sql (in file order), owned by the owner role and
# reachable by the application role (server/990_grants.sql). With --demo the demo users and the
# demo company's accounting data are added; --demo-users adds only the users (the test template).
# Without either, the one administrator gets the password in DECLARATII_ADMIN_PASSWORD or typed
# at the terminal; with neither, he chooses it at the first login.
# An existing database is kept unless --replace; with --refresh it is brought up to the checkout's
# server files in place by the administration tool (its data kept), never dropped.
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

exists=$(psql -d postgres -tA -v name="$name" <<<"select 1 from pg_database where datname = :'name'")
if [ "$exists" = "1" ] && [ "$replace" -eq 0 ]; then
  [ "$refresh" -eq 1 ] || exit 0
  bash "$ROOT/admin/declaratii-admin" upgrade --sql "$ROOT/server" "$name" </dev/null
  exit
fi
# One way to build a company database: the administration tool, over the checkout's files; the
# program's files beside the executable are written by run.sh, not here.
args=(create --sql "$ROOT/server" --fara-config)
[ "$demo" -eq 1 ] && args+=(--demo)
[ "$demo" -eq 0 ] && [ "$demo_users" -eq 1 ] && args+=(--demo-users)
[ "$replace" -eq 1 ] && args+=(--replace)
bash "$ROOT/admin/declaratii-admin" "${args[@]}" "$name" >/dev/null
