#!/usr/bin/env bash
# What `make run` shows once the native build is done: the simulated 16V
# ECU on a pseudo-terminal driving its ten-minute drive, and on it the
# desktop program (with a display) or, without one, dashvane-cli logging for
# 15 seconds, which leaves the CSV log, a PNG of the dashboard and a plot of
# the log; for those 15 s the drive runs 20 times as fast, from the key-on
# to the second pull-away. The simulator stops when the program ends.
#
# DASHVANE_BUILD names another build directory (default build/native),
# DASHVANE_RUN_DIR the directory for the log and the picture (build/run).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${DASHVANE_BUILD:-$root/build/native}")
out=$(realpath -m "${DASHVANE_RUN_DIR:-$root/build/run}")
mkdir -p "$out"
rm -f "$out/engine details.csv" "$out/dashboard.png" "$out/engine details.png"

for program in dashvane-ecusim dashvane dashvane-cli; do
    if [ ! -x "$build/$program" ]; then
        echo "run: $build/$program is not built (make build)" >&2
        exit 1
    fi
done

speed=1
[ -n "${DISPLAY:-}" ] || speed=20
"$build/dashvane-ecusim" --engine 16v --scenario drive --speed "$speed" --transcript "$out/ecusim-transcript.txt" \
    >"$out/ecusim.out" 2>"$out/ecusim.err" &
sim_pid=$!
stop_sim() {
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
}
trap stop_sim EXIT

port=""
for _ in $(seq 200); do
    port=$(awk '/^ready /{print $2; exit}' "$out/ecusim.out")
    [ -n "$port" ] && break
    if ! kill -0 "$sim_pid" 2>/dev/null; then
        echo "run: the simulator ended: $(cat "$out/ecusim.err")" >&2
        exit 1
    fi
    sleep 0.05
done
if [ -z "$port" ]; then
    echo "run: the simulator did not get ready within 10 s" >&2
    exit 1
fi
echo "The simulated 16V ECU (scenario drive at ${speed}x, process $sim_pid) listens on $port."

cd "$out"
if [ -n "${DISPLAY:-}" ]; then
    echo "The desktop program on it, with 16V NA chosen; File > Exit ends both."
    echo "Logging > Logging on writes $out/engine details.csv."
    "$build/dashvane" --port "$port" --engine 16v-na
else
    echo "No display: dashvane-cli logs from it for 15 seconds (5 minutes of the drive)."
    "$build/dashvane-cli" --port "$port" --engine 16v-na log --seconds 15 --snapshot "$out/dashboard.png"
    "$build/dashvane-cli" plot "$out/engine details.csv" -o "$out/engine details.png" >/dev/null
    echo "The CSV log:  $out/engine details.csv"
    echo "The picture:  $out/dashboard.png"
    echo "The plot:     $out/engine details.png"
fi
