#!/usr/bin/env bash
# The headless program against the simulated ECU: the log and its rows,
# a readout, the questions, the snapshot, and the exit codes of a bad
# option, a port that cannot be opened and no port at all.
#
# cli_test.sh DASHVANE_CLI ECUSIM WORKDIR
source "$(dirname "$0")/../lib.sh"
cli=$(realpath "$1")
ecusim=$(realpath "$2")
fresh_work "$3"

test_log() {
    local run=$work/log
    mkdir -p "$run"
    start_sim sim-log --engine 16v --scenario drive || return
    (cd "$run" && exec "$cli" --port "$sim_port" --engine 16v-na log --seconds 3) >"$run/out" 2>"$run/err"
    check "log --seconds 3 exits 0" test $? -eq 0
    stop_pid "$sim_pid"
    local csv="$run/engine details.csv"
    check "the log starts with its header" test "$(head -1 "$csv")" = "$csv_header"
    check "every line ends with CR LF" test "$(grep -c $'\r$' "$csv")" -eq "$(wc -l <"$csv")"
    check "3 s of ticks give 5 or 6 rows" test "$(($(wc -l <"$csv") - 1))" -ge 5
    local verdict
    verdict=$(rows_match_polls "$work/sim-log.transcript" "$csv")
    check "the rows hold the simulator's bytes: $verdict" grep -q 'rows match' <<<"$verdict"
    check "the status line counts the rows" grep -q '^ticks 6  rows 6  revs [0-9]* rpm$' "$run/err"
    check "it tells where the log is" grep -q "^wrote [0-9]* rows to $run/engine details.csv\$" "$run/out"
}

test_ram() {
    start_sim sim-ram --engine 16v --scenario idle || return
    "$cli" --port "$sim_port" ram >"$work/ram.out" 2>"$work/ram.err"
    check "ram exits 0" test $? -eq 0
    stop_pid "$sim_pid"
    check "ram prints its box with the caption" \
        grep -Pzq '\[Errors currently in RAM \(hex\)\]\nRam 1: [0-9a-f]{2}\nRam 2: [0-9a-f]{2}\nRam 3: [0-9a-f]{2}\n' "$work/ram.err"
    check "ram sends 15, 16, 17" test "$(requests_in "$work/sim-ram.transcript" | xargs)" = "15 16 17"
}

# The clear command asks first: only yes sends it (0x86, 134).
test_questions() {
    local answer args expect
    while read -r answer args expect; do
        [ "$args" = - ] && args=""
        start_sim "sim-clear-$answer" --engine 16v --scenario idle || return
        # shellcheck disable=SC2086
        printf '%s\n' "$answer" | "$cli" --port "$sim_port" $args clear >/dev/null 2>"$work/clear-$answer.err"
        stop_pid "$sim_pid"
        check "clear answered '$answer' $args sends [$expect]" \
            test "$(requests_in "$work/sim-clear-$answer.transcript" | xargs)" = "$expect"
        check "clear asks with its caption" grep -q '^\[Think twice :)\]$' "$work/clear-$answer.err"
    done <<'CASES'
no -
yes - 134
n --yes 134
CASES
}

test_snapshot() {
    start_sim sim-snap --engine 16v --scenario drive || return
    "$cli" --port "$sim_port" --engine 16v-na snapshot "$work/snapshot.png" --ticks 3 >"$work/snap.out" 2>&1
    check "snapshot exits 0" test $? -eq 0
    stop_pid "$sim_pid"
    check "snapshot writes a PNG" is_png "$work/snapshot.png"
    check "the PNG is the client area" test "$(identify -format '%wx%h' "$work/snapshot.png" 2>/dev/null)" = 630x560
}

test_failures() {
    local code expect args
    while IFS='|' read -r code expect args; do
        # shellcheck disable=SC2086
        "$cli" $args >/dev/null 2>"$work/fail.err"
        local got=$?
        check "'$args' exits $code" test "$got" -eq "$code"
        check "'$args' says: $expect" test "$(tail -1 "$work/fail.err")" = "$expect"
    done <<'CASES'
2|dashvane-cli: unknown option '--bogus' (see --help)|--bogus ram
2|dashvane-cli: unknown command 'warp' (see --help)|--port /dev/null warp
2|dashvane-cli: log needs --engine (see --help)|--port /dev/null log
2|dashvane-cli: --engine is one of 16v-na, 16v-turbo, 20v-na, 20v-turbo, not '8v' (see --help)|--engine 8v ram
4|dashvane-cli: cannot open /nonexistent/ttyECU: No such file or directory|--port /nonexistent/ttyECU ram
CASES
    if [ ${#hide_ports[@]} -eq 0 ]; then
        echo "skip: no port at all (needs root and a mount namespace to hide the ports)"
        return
    fi
    "${hide_ports[@]}" "$cli" ram >/dev/null 2>"$work/noport.err"
    check "no port exits 3" test $? -eq 3
    check "no port says so" test "$(tail -1 "$work/noport.err")" = "dashvane-cli: no serial port found; name one with --port PATH"
    check "no port shows the no-port box first" grep -q '^\[Dashvane - Port Error\]$' "$work/noport.err"
}

# check against the simulator in each of its adapter modes: the exit code
# and the verdict rows that tell the mode apart.
test_check() {
    local name sim_args check_args code rows
    while IFS='|' read -r name sim_args check_args code rows; do
        # shellcheck disable=SC2086
        start_sim "sim-check-$name" $sim_args || return
        # shellcheck disable=SC2086
        "$cli" --port "$sim_port" $check_args check >"$work/check-$name.out" 2>"$work/check-$name.err"
        local got=$?
        stop_pid "$sim_pid"
        check "check on the $name simulator exits $code" test "$got" -eq "$code"
        local row
        IFS=';' read -ra row_list <<<"$rows"
        for row in "${row_list[@]}"; do
            check "check on the $name simulator: $row" grep -Eq "^  $row" "$work/check-$name.out"
        done
        check "check on the $name simulator writes only live-data requests and its wake-up" \
            not grep -Eq ' rx 0x([89a-f][0-9a-f]|[2-7][0-9a-f]|1[2-9a-f])$' "$work/sim-check-$name.transcript"
    done <<'CASES'
healthy|--engine 16v --scenario idle|--engine 16v-na|0|open +ok +opened for exclusive use;rate 7680 +ok +driver reports 7680 baud;echo +ok +no echo;live poll +ok +15 of 15 requests answered in [0-9.]+ s
echoing|--engine 16v --echo|--engine 16v-na|1|echo +fail +each byte written comes back;live poll +fail +.*each by the echo of its request
silent|--engine 16v --fault silent|--engine 16v-turbo|1|echo +ok;live poll +fail +0 of 15 requests answered
rate-limited|--engine 16v --standard-rates-only|--engine 16v-na|1|rate 7680 +ok +driver reports 7680 baud;live poll +fail +0 of 15 requests answered.*does not make 7680 baud
no-engine|--engine 16v --echo||0|echo +warn +each byte written comes back.*fine for the 20V link;all checks passed|0 failed, 1 with a warning
20v-turbo|--engine 20v-turbo|--engine 20v-turbo|0|echo +ok +each byte written comes back.*as the 20V link expects;wake-up +ok +ID response 55 01 8a 20 00 10: looks like a 20V ECU
20v-turbo-rate-limited|--engine 20v-turbo --standard-rates-only|--engine 20v-turbo|1|wake-up +fail +(no|a short) ID response after 0x10 at 5 baud
CASES

    # Another program holding the port is named; once it is gone the port
    # opens again (nothing left locked).
    start_sim sim-check-held --engine 16v --stay || return
    sleep 60 <>"$sim_port" &
    local holder=$!
    started_pids+=("$holder")
    wait_until 10 test -e "/proc/$holder/fd/0"
    "$cli" --port "$sim_port" check >"$work/check-held.out" 2>&1
    check "a held port exits 4" test $? -eq 4
    check "a held port names its holder" grep -Eq "^  open +fail +.*sleep \(pid $holder\)" "$work/check-held.out"
    stop_pid "$holder"
    "$cli" --port "$sim_port" check >"$work/check-again.out" 2>&1
    check "the port opens after the check and its holder are gone" test $? -eq 0
    stop_pid "$sim_pid"

    # A port that goes away during the check: the checks end at their own
    # time-outs and say so.
    start_sim sim-check-vanish --engine 16v --fault silent || return
    "$cli" --port "$sim_port" --engine 16v-na check >"$work/check-vanish.out" 2>&1 &
    local checker=$!
    started_pids+=("$checker")
    wait_until 10 file_has "$work/check-vanish.out" '^  echo '
    stop_pid "$sim_pid"
    check "a port gone during the check ends it within its time-outs" wait_until 15 gone "$checker"
    wait "$checker"
    check "a port gone during the check exits 1" test $? -eq 1
    check "a port gone during the check fails the poll" grep -Eq '^  live poll +fail' "$work/check-vanish.out"

    # What is no serial port gets one line and exit 4.
    mkfifo "$work/fifo"
    : >"$work/plain"
    local long
    long=/tmp/$(printf 'x%.0s' $(seq 5000))
    local path expect
    while IFS='|' read -r path expect; do
        "$cli" --port "$path" check >"$work/bad.out" 2>"$work/bad.err"
        local got=$?
        check "check on $expect exits 4" test "$got" -eq 4
        check "check on $expect says why in one line" test "$(wc -l <"$work/bad.err")" -eq 1 -a ! -s "$work/bad.out"
        check "check on $expect: $(cat "$work/bad.err")" grep -q "$expect" "$work/bad.err"
    done <<CASES
/dev/null|not a terminal
$work|a directory
$work/fifo|a FIFO
$work/plain|a regular file
$long|the path is 5005 characters long
/nonexistent/ttyECU|No such file or directory
CASES
}

test_failures
test_check
test_ram
test_questions
test_snapshot
test_log
[ "$failures" -eq 0 ]
