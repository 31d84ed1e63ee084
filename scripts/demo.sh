#!/usr/bin/env bash
# Installs what is missing, builds, prepares a demo data folder with simulated
# instruments and starts the desktop application on it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/install-deps.sh
scripts/build.sh
build=${QV_BUILD_DIR:-build}
demo=${QV_DEMO_DIR:-$root/demo-data}
mkdir -p "$demo"

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

# Simulated instruments, when the simulator knows the demo configuration.
if [ -x "$build/src/sim/qvsim" ] && [ -f data/demo/qvsim-demo.ini ]; then
  "$build/src/sim/qvsim" --config data/demo/qvsim-demo.ini --link-dir "$demo" &
  pids+=($!)
fi

app=("$build/src/app/qvprog" --data "$demo")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found. Starting the application under a virtual X server (xvfb-run);"
  echo "to see it, run this command from a desktop session, or run by hand:"
  echo "  xvfb-run -a ${app[*]}"
  xvfb-run -a "${app[@]}"
else
  "${app[@]}"
fi
