#!/usr/bin/env bash
# package.sh [--test]: builds the Debian package declaratii_<version>_<arch>.deb in build/ with
# CPack (programs in /usr/bin, server SQL, schemas and layouts in /usr/share/declaratii, manual
# pages, desktop entry). With --test the package is unpacked into a temporary root and tried
# there against the private server (tests/packaging/test_package.sh).
set -euo pipefail
source "$(dirname "$0")/env.sh"
test_after=0
for a in "$@"; do
  case "$a" in
    --test) test_after=1 ;;
    *) echo "Argument necunoscut: $a" >&2; exit 2 ;;
  esac
done
bash "$ROOT/scripts/install-deps.sh"
# The package installs under /usr, whatever an earlier configuration chose.
cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"
rm -f "$BUILD_DIR"/declaratii_*.deb
(cd "$BUILD_DIR" && cpack -G DEB >/dev/null)
deb="$(ls "$BUILD_DIR"/declaratii_*.deb)"
echo "Pachetul: $deb"
if [ "$test_after" -eq 1 ]; then
  bash "$ROOT/scripts/pg-start.sh" --fast
  bash "$ROOT/tests/packaging/test_package.sh" "$deb"
fi
