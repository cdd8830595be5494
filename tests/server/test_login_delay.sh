#!/usr/bin/env bash
# A wrong password is answered only after the server's wait (auth_delay), so passwords cannot be
# guessed at speed. Runs alone (RUN_SERIAL): the wait is a sleep that another session's CREATE or
# DROP DATABASE cuts short, since its signal wakes every server process.
set -euo pipefail
source "$(dirname "$0")/../../scripts/env.sh"
fail() { echo "ESEC: $*" >&2; exit 1; }
[ "$(psql -d "$TEST_DB" -X -tAc "select setting::int from pg_settings where name = 'auth_delay.milliseconds'")" -ge 1000 ] || fail "the server does not slow failed logins"
slowest=0
for attempt in 1 2 3; do
  start=$(date +%s%N)
  PGUSER=ion PGPASSWORD=gresit psql -d "$TEST_DB" -X -tAc "select 1" >/dev/null 2>&1 || true
  elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
  [ "$elapsed" -gt "$slowest" ] && slowest=$elapsed
  [ "$slowest" -ge 900 ] && break
done
[ "$slowest" -ge 900 ] || fail "a wrong password was answered in $slowest ms"
# The right password is not slowed.
start=$(date +%s%N)
PGUSER=ion PGPASSWORD=ion123 psql -d "$TEST_DB" -X -tAc "select 1" >/dev/null || fail "ion cannot log in"
elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
[ "$elapsed" -lt 900 ] || fail "a right password waited $elapsed ms"
echo ok
