#!/usr/bin/env bash
# Installs the Debian packages the project needs; skips the work when all are present.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache lld pkg-config git libpq-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libqscintilla2-qt6-dev
  postgresql-15 postgresql-contrib postgresql-client-15 postgresql-plpython3-15
  libxlsxwriter-dev libshp-dev libcurl4-openssl-dev libxml2-dev libxml2-utils zlib1g-dev
  default-jre-headless libsaxonhe-java
  xvfb xauth
  python3-pyftpdlib
  poppler-utils
  help2man lintian libssl-dev cmark-gfm
  libreoffice-calc-nogui libreoffice-base-drivers qt6-charts-dev libqt6opengl6-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Instalez pachetele: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
