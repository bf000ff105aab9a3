#!/usr/bin/env bash
# Makes docs/plot.png, the README's plot: the simulator's ten-minute drive
# logged by dashvane-cli with its time column, in real time (so it takes ten
# minutes), three fault lamps lit from the RAM error memory and the water
# sensor going open circuit at 540 s, drawn by dashvane-cli plot.
#
#   plot-picture.sh [BUILD_DIR]   (default build/native)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build/native}")
work=$(mktemp -d)
"$build/dashvane-ecusim" --engine 16v --scenario drive --drive-event water-open@540 --ram-errors 0x21,0x04,0x00 >"$work/sim.out" &
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
port=""
for _ in $(seq 200); do
    port=$(awk '/^ready /{print $2; exit}' "$work/sim.out")
    [ -n "$port" ] && break
    kill -0 "$sim_pid" 2>/dev/null || { echo "plot-picture: the simulator ended" >&2; exit 1; }
    sleep 0.05
done
[ -n "$port" ] || { echo "plot-picture: the simulator did not get ready" >&2; exit 1; }
"$build/dashvane-cli" --port "$port" --engine 16v-na log --seconds 600 --time --output "$work/drive.csv" 2>/dev/null
mkdir -p "$root/docs"
"$build/dashvane-cli" plot "$work/drive.csv" -o "$root/docs/plot.png" --force
