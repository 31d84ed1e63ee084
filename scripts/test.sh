#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (no display, no hardware
# needed: window tests use the offscreen platform, instruments are simulated).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
build=${QV_BUILD_DIR:-build}
export QT_QPA_PLATFORM=offscreen
# The database suites also run against a throw-away PostgreSQL cluster
# (QV_NO_PG=1 skips it; those cases then report themselves skipped).
if [ -z "${QV_NO_PG:-}" ]; then
  QV_TEST_PG=$(scripts/pg-cluster.sh start)
  export QV_TEST_PG
  trap 'scripts/pg-cluster.sh stop "$QV_TEST_PG"' EXIT
fi
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600
