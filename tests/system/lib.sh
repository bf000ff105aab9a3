# Helpers for the system tests of the Linux programs: the simulator on a
# pseudo-terminal, a private X display, waits with time-outs, and clean-up
# of exactly the processes a test started.
#
# Sourced by the test scripts, which then call fresh_work.
set -uo pipefail
# The transcript and the CSV log, as every front end's tests read them.
source "$(dirname "${BASH_SOURCE[0]}")/lib/transcript.sh"

started_pids=()
failures=0

# fresh_work DIR: an empty scratch directory, $work.
fresh_work() {
    work=$(realpath -m "$1")
    rm -rf "$work" && mkdir -p "$work"
}

cleanup() {
    local pid
    for pid in "${started_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${started_pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    started_pids=()
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

check() { # check DESCRIPTION COMMAND...
    local what=$1
    shift
    if "$@"; then
        echo "ok: $what"
    else
        fail "$what"
    fi
}

# wait_until SECONDS COMMAND...: polls COMMAND every 50 ms; false at the
# time-out.
wait_until() {
    local deadline=$((SECONDS + $1))
    shift
    while ! "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}

not() { ! "$@"; }
file_has() { [ -f "$1" ] && grep -q -- "$2" "$1"; }
file_lines_at_least() { [ -f "$1" ] && [ "$(wc -l <"$1")" -ge "$2" ]; }
gone() { ! kill -0 "$1" 2>/dev/null; }
# The file starts with the PNG signature.
is_png() { [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ]; }

# start_sim NAME ARGS...: dashvane-ecusim with a transcript in
# $work/NAME.transcript; sets sim_pid and sim_port once it is ready.
start_sim() {
    local name=$1
    shift
    # Emptied here, not by the redirection below: that runs in the child,
    # and until it does a reused name still shows the last one's port.
    : >"$work/$name.out"
    "$ecusim" "$@" --transcript "$work/$name.transcript" >"$work/$name.out" 2>"$work/$name.err" &
    sim_pid=$!
    started_pids+=("$sim_pid")
    if ! wait_until 10 file_has "$work/$name.out" '^ready '; then
        fail "the simulator is not ready: $(cat "$work/$name.err")"
        return 1
    fi
    sim_port=$(awk '/^ready /{print $2; exit}' "$work/$name.out")
}

stop_pid() { # stop_pid PID: one this test started
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

# A command prefix that hides the machine's own serial ports (a private
# mount of an empty /sys/class/tty), so the port list holds only what the
# test names; the program keeps the process id. Empty where that cannot be
# had (not root, no mount namespaces).
hide_ports=()
if [ "$(id -u)" -eq 0 ] && unshare -m --propagation private sh -c 'mount -t tmpfs none /sys/class/tty' 2>/dev/null; then
    hide_ports=(unshare -m --propagation private sh -c 'mount -t tmpfs none /sys/class/tty && exec "$@"' sh)
fi

# start_xvfb: a private X display on a free number; sets DISPLAY.
start_xvfb() {
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/xvfb.display" 2>"$work/xvfb.err" &
    started_pids+=("$!")
    if ! wait_until 20 test -s "$work/xvfb.display"; then
        fail "Xvfb did not start: $(cat "$work/xvfb.err")"
        return 1
    fi
    export DISPLAY=":$(head -1 "$work/xvfb.display")"
}

# find_window PATTERN: the id of the first top-level window whose name
# matches, within 10 s.
find_window() {
    wait_until 10 window_up "$1" || return 1
    xdotool search --name "$1" 2>/dev/null | head -1
}

window_up() { xdotool search --name "$1" >/dev/null 2>&1; }
window_name_is() { [ "$(xdotool getwindowname "$1" 2>/dev/null)" = "$2" ]; }
