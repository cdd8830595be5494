#!/usr/bin/env bash
# pg-start.sh [--fast]: starts (creating it when missing) the private PostgreSQL server.
# A plain start keeps PostgreSQL's durability defaults, since a user may type real data into it;
# --fast (the test path only) turns off fsync, synchronous commit and full-page writes for this
# run of the server. A running server is kept, except that a plain start restarts a fast one.
set -euo pipefail
source "$(dirname "$0")/env.sh"
fast=0
for a in "$@"; do
  case "$a" in
    --fast) fast=1 ;;
    *) echo "Argument necunoscut: $a" >&2; exit 2 ;;
  esac
done

# A running server that does not slow failed logins (started before, or by hand) is restarted.
if [ -f "$PG_DATA/postmaster.pid" ] && as_server_user "$PG_BIN/pg_ctl" -D "$PG_DATA" status >/dev/null 2>&1 \
   && ! psql -d postgres -tAc "show shared_preload_libraries" 2>/dev/null | grep -q auth_delay; then
  echo "Serverul privat ruleaza fara intarzierea logarilor esuate; il repornesc."
  as_server_user "$PG_BIN/pg_ctl" -D "$PG_DATA" -m fast -w stop >/dev/null
fi
if [ -f "$PG_DATA/postmaster.pid" ] && as_server_user "$PG_BIN/pg_ctl" -D "$PG_DATA" status >/dev/null 2>&1; then
  [ "$fast" -eq 1 ] && exit 0
  [ "$(psql -d postgres -tAc 'show fsync' 2>/dev/null)" = "off" ] || exit 0
  echo "Serverul privat rula fara fsync (teste); il repornesc cu setarile implicite."
  as_server_user "$PG_BIN/pg_ctl" -D "$PG_DATA" -m fast -w stop >/dev/null
fi
if [ ! -f "$PG_DATA/PG_VERSION" ]; then
  mkdir -p "$PG_DATA"
  [ "$(id -u)" -eq 0 ] && chown postgres:postgres "$PG_DATA"
  chmod 700 "$PG_DATA"
  pwfile="$(mktemp)"; printf '%s\n' "$PGPASSWORD" > "$pwfile"
  [ "$(id -u)" -eq 0 ] && chown postgres "$pwfile"
  as_server_user "$PG_BIN/initdb" -D "$PG_DATA" -U "$PGUSER" --pwfile="$pwfile" \
    --auth-local=scram-sha-256 --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 >/dev/null
  rm -f "$pwfile"
  cat >> "$PG_DATA/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
port = $PGPORT
unix_socket_directories = '$PG_DATA'
max_connections = 200
shared_buffers = 256MB
CONF
fi
# Failed logins wait a second on the server (auth_delay), so passwords cannot be guessed quickly.
if ! grep -q "^shared_preload_libraries = 'auth_delay'" "$PG_DATA/postgresql.conf"; then
  as_server_user sh -c "printf '%s\n' \"shared_preload_libraries = 'auth_delay'\" 'auth_delay.milliseconds = 1000' >> '$PG_DATA/postgresql.conf'"
fi
# Persons log in with their role's password over TCP; over the local socket the server proves a
# system identity itself (peer) and maps it to a person's role: the demo maps the user running it
# to maria (pg_ident.conf), and any user to the gate role, which needs no password there.
# Written anew at every start, so a renamed user follows.
os_user="$(id -un)"
as_server_user sh -c "cat > '$PG_DATA/pg_hba.conf'" <<HBA
# TYPE  DATABASE  USER  ADDRESS       METHOD
local   all       $APP_USER           peer map=declaratii_poarta
local   all       all                 peer map=declaratii
host    all       all   127.0.0.1/32  scram-sha-256
host    all       all   ::1/128       scram-sha-256
HBA
as_server_user sh -c "cat > '$PG_DATA/pg_ident.conf'" <<IDENT
# MAPNAME     SYSTEM-USERNAME  PG-USERNAME
declaratii    $os_user         maria
# Every user of the machine may ask, as the gate, who a system identity is; nothing more.
declaratii_poarta  /^.*\$     $APP_USER
IDENT
# Data folders made by earlier versions of this script had the speed settings written in.
as_server_user sed -i -E '/^(fsync|synchronous_commit|full_page_writes) = off$/d' "$PG_DATA/postgresql.conf"
options=()
[ "$fast" -eq 1 ] && options=(-o "-c fsync=off -c synchronous_commit=off -c full_page_writes=off")
touch "$PG_LOG"; [ "$(id -u)" -eq 0 ] && chown postgres "$PG_LOG"
as_server_user "$PG_BIN/pg_ctl" -D "$PG_DATA" -l "$PG_LOG" -w -t 60 "${options[@]}" start >/dev/null
echo "Serverul PostgreSQL privat ruleaza pe $PGHOST:$PGPORT ($PG_DATA)"
