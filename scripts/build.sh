#!/usr/bin/env bash
# Configures (once) and builds the project into build/ with Ninja and ccache.
set -euo pipefail
source "$(dirname "$0")/env.sh"
start=$(date +%s)
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$BUILD_DIR" -j "$(nproc)"
echo "Compilarea a durat $(( $(date +%s) - start )) s."
