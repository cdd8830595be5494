# Shared settings of the set-up scripts; sourced, not run.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${DECLARATII_BUILD_DIR:-$ROOT/build}"
# The compiler cache, the same for every script that builds (build.sh, package.sh).
# Paths relative to the checkout let a fresh clone reuse the compiler cache of an earlier one.
# The build folder's own path is left out of the hash too (it only names where debug info was made).
export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
# Files compiled with the shared precompiled header stay cacheable.
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
# ...and hash the checksum written beside that header rather than the header (cmake/pch-launcher.sh).
export CCACHE_PCH_EXTSUM=1
# Qt Test puts the checkout's folders in two defines that only QFINDTESTDATA reads, which no test
# uses: left out of the hash, a fresh clone's tests come from the cache too.
export CCACHE_IGNOREOPTIONS="-DQT_TESTCASE_BUILDDIR=* -DQT_TESTCASE_SOURCEDIR=*"
PG_BIN="${DECLARATII_PG_BIN:-/usr/lib/postgresql/15/bin}"
# A private server: its own port and data folder, never the system cluster.
export PGHOST="${DECLARATII_PGHOST:-127.0.0.1}"
export PGPORT="${DECLARATII_PGPORT:-55432}"
export PGUSER="${DECLARATII_PGUSER:-declaratii}"
export PGPASSWORD="${DECLARATII_PGPASSWORD:-declaratii}"
# The roles of the company databases (names fixed: server/990_grants.sql uses them). The owner
# builds the databases and cannot log in; the program, the demo and the tests connect as the
# application role, which is no superuser and owns nothing.
OWNER_ROLE=declaratii_owner
APP_USER=declaratii_app
# The view-based reports run as this role, which may only read the report views.
REPORT_ROLE=declaratii_rapoarte
export DECLARATII_APP_PASSWORD="${DECLARATII_APP_PASSWORD:-declaratii_app}"
PG_DATA="${DECLARATII_PGDATA:-/tmp/declaratii-pg-$PGPORT}"
PG_LOG="$PG_DATA.log"

# initdb refuses root: run the server as an unprivileged account then.
as_server_user() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}
