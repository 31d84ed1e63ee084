#!/usr/bin/env bash
# Installs, by Debian package name, whatever the build, the tests and the demo
# need and this machine lacks. Safe to run again: it installs only what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev qt6-svg-dev qt6-charts-dev
  qt6-translations-l10n
  libgl-dev libsqlite3-dev sqlite3 postgresql libpq-dev libsodium-dev libgcab-dev gcab libmodbus-dev
  libxlsxwriter-dev libmspack-dev zlib1g-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  socat xvfb xauth cabextract
  ${QV_EXTRA_PACKAGES:-}
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    SUDO=sudo
  else
    SUDO=
  fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
