#!/usr/bin/env bash
# Sets up, builds, starts the private server, runs every test through CTest, stops the server,
# and exits with CTest's status.
set -uo pipefail
source "$(dirname "$0")/env.sh"
bash "$ROOT/scripts/install-deps.sh" || exit 1
bash "$ROOT/scripts/build.sh" || exit 1
bash "$ROOT/scripts/pg-start.sh" --fast || exit 1
( cd "$BUILD_DIR" && ctest -j "$(nproc)" --output-on-failure --timeout 1200 )
status=$?
bash "$ROOT/scripts/pg-stop.sh"
exit $status
