#!/usr/bin/env bash
# create-db.sh NAME [--demo] [--replace | --refresh]
# Creates a company database from server/*.sql (in file order). With --demo the demo company's
# accounting data is generated into it as well. An existing database is kept unless --replace, or
# unless --refresh and it was built from other server files than the checkout's.
set -euo pipefail
source "$(dirname "$0")/env.sh"
name="$1"; shift
demo=0; replace=0; refresh=0
for a in "$@"; do
  case "$a" in
    --demo) demo=1 ;; --replace) replace=1 ;; --refresh) refresh=1 ;;
    *) echo "Argument necunoscut: $a" >&2; exit 2 ;;
  esac
done
# The server files the database is built from, remembered in the database's comment.
files=("$ROOT"/server/[0-9]*.sql)
[ "$demo" -eq 1 ] && files+=("$ROOT"/server/demo/[0-9]*.sql)
stamp="schema:$(cat "${files[@]}" | sha1sum | cut -c1-40)"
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
psql -d postgres -qc "create database \"$name\""
# Build under a temporary name would hide a half-built database; a failure drops it instead.
trap 'psql -d postgres -qc "drop database if exists \"$name\" with (force)" >/dev/null 2>&1' ERR
for f in "$ROOT"/server/[0-9]*.sql; do
  psql -d "$name" -q -v ON_ERROR_STOP=1 -f "$f" >/dev/null
done
if [ "$demo" -eq 1 ] && ls "$ROOT"/server/demo/[0-9]*.sql >/dev/null 2>&1; then
  for f in "$ROOT"/server/demo/[0-9]*.sql; do
    psql -d "$name" -q -v ON_ERROR_STOP=1 -f "$f" >/dev/null
  done
fi
psql -d postgres -qc "comment on database \"$name\" is '$stamp'"
trap - ERR
