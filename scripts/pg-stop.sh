#!/usr/bin/env bash
# Stops the private PostgreSQL server when it runs.
set -euo pipefail
source "$(dirname "$0")/env.sh"
if [ -f "$PG_DATA/postmaster.pid" ]; then
  as_server_user "$PG_BIN/pg_ctl" -D "$PG_DATA" -m fast -w stop >/dev/null || true
fi
