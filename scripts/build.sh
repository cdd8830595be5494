#!/usr/bin/env bash
# Configures (once) and builds the project into build/ with Ninja and ccache.
set -euo pipefail
source "$(dirname "$0")/env.sh"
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
start=$(date +%s)
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$BUILD_DIR" -j "$(nproc)"
echo "Compilarea a durat $(( $(date +%s) - start )) s."
