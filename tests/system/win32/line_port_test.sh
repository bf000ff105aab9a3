#!/usr/bin/env bash
# The Win32 line port as the headless program sets it up, under Wine on a
# pseudo-terminal: a stop (Ctrl-C) ends a blocked read, and a device that
# goes away is told once and opened again when it is back.
#
#   line_port_test.sh LINEPORT_EXE OUT_DIR ECUSIM
set -uo pipefail
source "$(dirname "$0")/lib.sh"

[ $# -eq 3 ] || { echo "usage: $0 LINEPORT_EXE OUT_DIR ECUSIM" >&2; exit 2; }
system_init "$1" "$1" "$2" "$3"

link="$OUT_DIR/com1"

com1_ready() { (cd "$OUT_DIR" && wine "$DASHVANE_EXE" COM1 --ready) >/dev/null 2>&1; }

start_lineport()
{
    wait_until "COM1 mapped" com1_ready || fail "COM1 never opened as a comm port"
    (cd "$OUT_DIR" && exec wine "$DASHVANE_EXE" COM1) >"$OUT_DIR/program.log" 2>"$OUT_DIR/program.err" &
    PROGRAM_PID=$!
}

said() { grep -qx "$1" <(tr -d '\r' <"$OUT_DIR/program.log"); }
said_like() { grep -qE "$1" <(tr -d '\r' <"$OUT_DIR/program.log"); }

# The Windows process itself (the wine launcher only waits for it).
windows_process() { pgrep -f '^[^ ]*lineport\.exe' | head -n 1; }

# Ctrl-C reaches the console handler; the 60 s read ends at once.
interrupt()
{
    local pid
    wait_until "the Windows process" test -n "$(windows_process)" || fail "no lineport.exe process"
    pid=$(windows_process)
    kill -INT "$pid"
    wait_until "stopped" said "stopped 2" || fail "the read did not end at the stop"
    wait_for_exit
    expect_eq "exit code" "$EXIT_CODE" 0
}

case_stop_ends_a_blocked_read()
{
    start_ecusim stop --stay --link "$link"
    map_com1 "$link"
    start_lineport
    wait_until "open" said "open" || fail "the port did not open"
    interrupt
}

case_adapter_lost_and_back()
{
    start_ecusim lost --stay --link "$link"
    map_com1 "$link"
    start_lineport
    wait_until "open" said "open" || fail "the port did not open"
    stop_peer
    wait_until "lost" said_like '^lost COM1: ' || fail "the loss was not told"
    start_ecusim back --stay --link "$link"
    wait_until "back" said "back COM1" || fail "the port was not opened again"
    expect_eq "losses told" "$(grep -c '^lost ' "$OUT_DIR/program.log")" 1
    interrupt
}

# Open refused with ERROR_ACCESS_DENIED, as a port another program holds
# is on Windows (Wine shares a pty between openers, so a directory stands
# in): "in use by another program", exit 4.
case_access_denied()
{
    mkdir -p "$OUT_DIR/not-a-port"
    map_com1 "$OUT_DIR/not-a-port"
    local code=0
    (cd "$OUT_DIR" && wine "$DASHVANE_EXE" COM1) >"$OUT_DIR/program.log" 2>&1 || code=$?
    expect_eq "the program's words" "$(tr -d '\r' <"$OUT_DIR/program.log")" "cannot open: in use by another program"
    expect_eq "its exit code" "$code" 4
}

make_prefix
run_case "a stop ends a blocked read" case_stop_ends_a_blocked_read
run_case "an adapter lost and back" case_adapter_lost_and_back
run_case "a port refused with ERROR_ACCESS_DENIED" case_access_denied
system_summary
