#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (no display, no hardware
# needed: window tests use the offscreen platform, instruments are simulated).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
build=${QV_BUILD_DIR:-build}
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600
