#!/usr/bin/env bash
# Makes docs/dashboard.png, the README's picture: dashvane-cli's snapshot of
# the dashboard after ten seconds on the simulator's drive from 440 s into
# it (the second cruise, the engine warm), with four fault lamps lit from
# the RAM error memory.
#
#   dashboard-picture.sh [BUILD_DIR]   (default build/native)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build/native}")
work=$(mktemp -d)
"$build/dashvane-ecusim" --engine 16v-na --scenario drive --start 440 --ram-errors 0x21,0x84,0x20 >"$work/sim.out" &
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
port=""
for _ in $(seq 200); do
    port=$(awk '/^ready /{print $2; exit}' "$work/sim.out")
    [ -n "$port" ] && break
    kill -0 "$sim_pid" 2>/dev/null || { echo "dashboard-picture: the simulator ended" >&2; exit 1; }
    sleep 0.05
done
[ -n "$port" ] || { echo "dashboard-picture: the simulator did not get ready" >&2; exit 1; }
mkdir -p "$root/docs"
"$build/dashvane-cli" --port "$port" --engine 16v-na snapshot "$root/docs/dashboard.png" --ticks 20
