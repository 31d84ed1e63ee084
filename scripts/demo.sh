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

# The demo keeps its settings beside its data, never in the user's own store.
export QV_SETTINGS_FILE="$demo/qvprog-settings.ini"
if [ ! -f "$QV_SETTINGS_FILE" ]; then
  # Serial port 2 is the simulated native RS-485 bus, port 3 the ModBus line.
  cat > "$QV_SETTINGS_FILE" <<INI
[Comunica%E7%E3o]
Serial=2
SerialDevice2=$demo/ttyQV485
SerialDevice3=$demo/ttyQVMB
INI
fi
# QV_DEMO_PORT=3 starts the program on the ModBus line instead of the bus.
if [ -n "${QV_DEMO_PORT:-}" ]; then
  sed -i "s/^Serial=.*/Serial=${QV_DEMO_PORT}/" "$QV_SETTINGS_FILE"
fi

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

"$build/src/sim/qvsim" --config data/demo/qvsim-demo.ini --link-dir "$demo" > "$demo/qvsim.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do
  grep -q '^ready' "$demo/qvsim.log" 2>/dev/null && break
  sleep 0.1
done
echo "Simulated instruments:"
sed -n 's/^link /  /p' "$demo/qvsim.log"

# Register the simulated instruments once (each gets its collection database).
cli=("$build/src/cli/qvprog-cli" --data "$demo" --yes)
if ! "${cli[@]}" equip list 2>/dev/null | grep -q .; then
  add() { "${cli[@]}" equip add "$@" >/dev/null; }
  add --ref QV7200R --serie 001201 --protocol S --medium S --address 1 --speed 3 --location "Demo bus, panel 1"
  add --ref QV7100R --serie 001101 --protocol S --medium S --address 1 --speed 3 --location "Demo bus, panel 2"
  add --ref QV7300R --serie 001301 --protocol S --medium S --address 1 --speed 3 --location "Demo bus, panel 3"
  add --ref QV3300C --serie 003301 --protocol S --medium S --address 1 --speed 3 --location "Demo bus, main board"
  add --ref QV3500C --serie 003501 --protocol M --medium S --address 1 --speed 3 --location "ModBus line"
  add --ref QV7600R --serie 007601 --protocol M --medium S --address 2 --speed 3 --location "ModBus line (portable)"
  add --ref QV7450R --serie 074501 --protocol M --medium T --address 10 --speed 3 --ip 127.0.0.1 --port 502 --location "Behind the gateway"
  add --ref QV2050T --serie 020501 --protocol M --medium T --address 11 --speed 3 --ip 127.0.0.1 --port 502 --location "Behind the gateway"
fi
echo "Registered instruments:"
"${cli[@]}" equip list | sed 's/^/  /'

app=("$build/src/app/qvprog" --data "$demo")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting the application under a virtual X server (xvfb-run)."
  echo "To see it, run scripts/demo.sh from a desktop session."
  xvfb-run -a "${app[@]}"
else
  "${app[@]}"
fi
