#!/usr/bin/env bash
# The headless program against the simulated ECU: the log and its rows,
# kept log files, the readouts on stdout and as JSON, the questions, the
# snapshot, the 20V identification, the plot and the replay, and the exit
# codes of a bad option, a port that cannot be opened or is in use, and no
# port at all; a full disk, a pulled cable and Ctrl-C in a long call.
#
# cli_test.sh DASHVANE_CLI ECUSIM WORKDIR
#
# Given dashvane-cli.exe, the same table runs under Wine (wine.sh): the
# cases with no Windows form are skipped by name, with the reason.
source "$(dirname "$0")/../lib.sh"
cli=$(realpath "$1")
ecusim=$(realpath "$2")
fresh_work "$3"

# The Linux forms of what differs on Windows.
windows=
# A path as the program writes it: absolute.
shown_path() {
    if [[ $1 == /* ]]; then printf '%s' "$1"; else printf '%s' "$PWD/$1"; fi
}
# Quoted for a grep pattern (a Windows path has backslashes).
rx() { sed 's/[][\.*^$]/\\&/g' <<<"$1"; }
# The reasons of the system's calls, as strerror words them.
no_file="No such file or directory"
no_dir="No such file or directory"
# A port that is not there, in the program's words.
no_port="no such device"
# The log is opened through the C library, whose words are POSIX's on Windows too.
no_dir_crt="No such file or directory"
no_file_crt="No such file or directory"
too_large="File too large"
# The longest device path the platform opens.
path_max=4095
# The rate the simulator's line runs at once the program set 7680 baud.
line_rate=7680
if [[ $cli == *.exe ]]; then
    source "$(dirname "$0")/wine.sh"
    no_file="File not found"
    no_dir="Path not found"
    # Wine has no Windows error for a file size limit's EFBIG (it comes
    # out as "Invalid argument"): any reason will do.
    too_large="..*"
    path_max=259
    # Wine asks for 7680 with a custom divisor, which a pty refuses: the
    # pty stays at 38400 (and GetCommState says so).
    line_rate=38400
fi

# has_line FILE TEXT: FILE has the line TEXT (a sanitizer's summary may
# follow the program's last line).
has_line() { grep -qxF -- "$2" "$1"; }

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
    # Six slots in 3 s; a loaded machine may merge some (the grid's period
    # is proved on a virtual clock), never add one.
    local rows=$(($(wc -l <"$csv") - 1))
    check "3 s of ticks give 1 to 6 rows ($rows)" test "$rows" -ge 1 -a "$rows" -le 6
    local verdict
    verdict=$(rows_match_polls "$work/sim-log.transcript" "$csv")
    check "the rows hold the simulator's bytes: $verdict" grep -q 'rows match' <<<"$verdict"
    check "the status line counts the rows" grep -q "^ticks $rows  rows $rows  revs [0-9]* rpm\$" "$run/err"
    check "off a terminal it shows the first tick and the last" \
        test "$(grep -c '^ticks' "$run/err")" -eq 2 -a "$(grep '^ticks' "$run/err" | cut -d' ' -f1-2 | xargs)" = "ticks 1 ticks $rows"
    check "it tells where the log is" grep -q "^wrote [0-9]* rows to $(rx "$(shown_path "$run/engine details.csv")")\$" "$run/out"

    # --quiet: the last line only; --verbose: one a tick.
    local how lines
    while read -r how lines; do
        start_sim "sim-log$how" --engine 16v --scenario idle || return
        "$cli" --port "$sim_port" --engine 16v-na log --seconds 2 "$how" -o "$run/$how.csv" >/dev/null 2>"$run/$how.err"
        stop_pid "$sim_pid"
        local ticks
        ticks=$(awk '/^ticks / { n = $2 } END { print n + 0 }' "$run/$how.err")
        [ "$lines" = each ] && lines=$ticks
        check "log $how prints $lines status lines" test "$(grep -c '^ticks' "$run/$how.err")" -eq "$lines"
        check "log $how ends with the last ($ticks)" grep -q "^ticks $ticks  rows $(($(wc -l <"$run/$how.csv") - 1))  revs" "$run/$how.err"
        check "log $how: 2 s hold 1 to 4 ticks" test "$ticks" -ge 1 -a "$ticks" -le 4
    done <<'CASES'
--quiet 1
--verbose each
CASES
}

test_ram() {
    start_sim sim-ram --engine 16v --scenario idle || return
    "$cli" --port "$sim_port" ram >"$work/ram.out" 2>"$work/ram.err"
    check "ram exits 0" test $? -eq 0
    stop_pid "$sim_pid"
    check "ram prints its box with the caption on stdout" \
        grep -Pzq '^\[Errors currently in RAM \(hex\)\]\nRam 1: [0-9a-f]{2}\nRam 2: [0-9a-f]{2}\nRam 3: [0-9a-f]{2}\n\nRAM faults ' "$work/ram.out"
    check "and not on stderr" not grep -q 'Ram 1' "$work/ram.err"
    check "ram sends 15, 16, 17" test "$(requests_in "$work/sim-ram.transcript" | xargs)" = "15 16 17"
}

# The clear command asks first: only yes sends it (0x86, 134).
test_questions() {
    local answer args code expect
    while read -r answer args code expect; do
        [ "$args" = - ] && args=""
        start_sim "sim-clear-$answer" --engine 16v --scenario idle || return
        # shellcheck disable=SC2086
        printf '%s\n' "$answer" | "$cli" --port "$sim_port" $args clear >/dev/null 2>"$work/clear-$answer.err"
        local got=$?
        stop_pid "$sim_pid"
        check "clear answered '$answer' $args sends [$expect]" \
            test "$(requests_in "$work/sim-clear-$answer.transcript" | xargs)" = "$expect"
        check "clear answered '$answer' $args exits $code" test "$got" -eq "$code"
        check "clear asks with its caption" grep -q '^\[Think twice :)\]$' "$work/clear-$answer.err"
    done <<'CASES'
no - 1
yes - 0 134 15 16 17 29 30 31
n --yes 0 134 15 16 17 29 30 31
CASES
    check "a declined question says nothing was done" has_line "$work/clear-no.err" "dashvane-cli: nothing was done"
}

test_snapshot() {
    start_sim sim-snap --engine 16v --scenario drive || return
    "$cli" --port "$sim_port" --engine 16v-na snapshot "$work/snapshot.png" --ticks 3 >"$work/snap.out" 2>&1
    check "snapshot exits 0" test $? -eq 0
    stop_pid "$sim_pid"
    check "snapshot writes a PNG" is_png "$work/snapshot.png"
    check "the PNG is the client area" test "$(identify -format '%wx%h' "$work/snapshot.png" 2>/dev/null)" = 630x560
}

# Ports as Windows names them: COM1 to COM9 plainly, COM10 to COM256 only
# as \\.\COMn, which the program makes of either form; the bad ones get one
# line and their exit code, and leave neither a log nor the port held.
test_windows_port_names() {
    local code expect args
    local long
    long=$(printf 'x%.0s' $(seq 5000))
    : >"$work/plain-file"
    while IFS='|' read -r code expect args; do
        eval "set -- $args"
        (cd "$work" && exec "$cli" "$@") >/dev/null 2>"$work/fail.err"
        local got=$?
        check "'${args:0:60}' exits $code" test "$got" -eq "$code"
        check "'${args:0:60}' says: ${expect:0:100}" test "$(tail -1 "$work/fail.err")" = "$expect"
    done <<CASES
4|dashvane-cli: cannot open \\\\.\\COM999: $no_port|--port COM999 ram
4|dashvane-cli: cannot open \\\\.\\COM999: $no_port|--port '\\\\.\\COM999' ram
4|dashvane-cli: cannot open \\\\.\\COM10: $no_port|--port COM10 ram
4|dashvane-cli: cannot open \\\\.\\COM10: $no_port|--port '\\\\.\\COM10' ram
4|dashvane-cli: cannot open \\\\.\\COM200: $no_port|--port com200 ram
4|dashvane-cli: cannot open \\\\.\\COM256: $no_port|--port COM256 ram
4|dashvane-cli: cannot open \\\\.\\COM256: $no_port|--port '\\\\.\\COM256' ram
4|dashvane-cli: cannot open NOPE: $no_port|--port NOPE ram
4|dashvane-cli: cannot open plain-file: a regular file, not a serial port|--port plain-file ram
4|dashvane-cli: cannot open the port: the path is 5000 characters long; a path has at most 259|--port $long ram
4|dashvane-cli: cannot open \\\\.\\COM999: $no_port|--port COM999 --engine 16v-na log -o never.csv
CASES
    check "a log on a bad port leaves no file" test ! -e "$work/never.csv"
    check "the file named as the port is as it was" test ! -s "$work/plain-file"
    start_sim sim-after-bad --engine 16v --scenario idle || return
    "$cli" --port COM1 ram >/dev/null 2>&1
    check "after them COM1 opens" test $? -eq 0
    stop_pid "$sim_pid"
}

test_failures() {
    local code expect args
    # A path past the 256 bytes of a fixed buffer still opens (and here
    # fails for what it is); one past the longest device path is refused.
    local long_path long_dir=/nonexistent
    long_dir+=$(printf '/dir%.0s' {1..80})
    long_path=$(printf '/d%.0s' {1..2050})
    local long_dir_says="cannot open $long_dir/ttyECU: $no_port"
    # Windows opens no path of MAX_PATH (260) characters or more.
    [ -n "$windows" ] && long_dir_says="cannot open the port: the path is $((${#long_dir} + 7)) characters long; a path has at most 259"
    while IFS='|' read -r code expect args; do
        # The arguments as a shell would split them, so '' is an empty one.
        eval "set -- $args"
        "$cli" "$@" >/dev/null 2>"$work/fail.err"
        local got=$?
        check "'${args:0:60}' exits $code" test "$got" -eq "$code"
        check "'${args:0:60}' says: ${expect:0:100}" test "$(tail -1 "$work/fail.err")" = "$expect"
    done <<CASES
2|dashvane-cli: unknown option '--bogus' (see --help)|--bogus ram
2|dashvane-cli: unknown command 'warp' (see --help)|--port /dev/null warp
2|dashvane-cli: log needs --engine (see --help)|--port /dev/null log
2|dashvane-cli: --engine is one of 16v-na, 16v-turbo, 20v-na, 20v-turbo, not '8v' (see --help)|--engine 8v ram
2|dashvane-cli: --port needs a device path (see --help)|--port '' ram
2|dashvane-cli: --engine given twice (see --help)|--engine 16v-na --engine 16v-turbo ram
2|dashvane-cli: --port given twice (see --help)|--port /dev/null --port=/dev/null ram
2|dashvane-cli: --seconds given twice (see --help)|--engine 16v-na log --seconds 2 --seconds 3
2|dashvane-cli: --output given twice (see --help)|plot x.csv -o a.png --output=b.png
2|dashvane-cli: --output given twice (see --help)|--engine 16v-na log -o a.csv -o=b.csv
2|dashvane-cli: unknown command '-ram' (see --help)|-- -ram
2|dashvane-cli: --port needs a device path (see --help)|--port= --engine 16v-na ram
2|dashvane-cli: --output needs a file (see --help)|--port /dev/null --engine 16v-na log --output= --time --seconds 2
2|dashvane-cli: --snapshot needs the PNG file to write (see --help)|--port /dev/null --engine 16v-na log --snapshot= --time
2|dashvane-cli: --output needs a file (see --help)|plot x.csv -o= --force
2|dashvane-cli: --width needs a whole number of pixels from 400 to 8000 (see --help)|plot x.csv --width= --force
2|dashvane-cli: --height needs a whole number of pixels from 500 to 8000 (see --help)|plot x.csv --height 20000
2|dashvane-cli: --force given twice (see --help)|--engine 16v-na log --force --force
2|dashvane-cli: --yes given twice (see --help)|--yes clear --yes
2|dashvane-cli: --force takes no value (see --help)|--engine 16v-na log --force=garbage
2|dashvane-cli: --json takes no value (see --help)|--json= ram
2|dashvane-cli: unknown option '--bogus' (see --help)|plot x.csv --bogus
2|dashvane-cli: unexpected argument 'y.csv' (see --help)|plot x.csv y.csv
1|dashvane-cli: cannot open -x.csv: No such file or directory|plot -- -x.csv
2|dashvane-cli: --output needs OUT (see --help)|plot x.csv -o
2|dashvane-cli: --port needs PATH (see --help)|ram --port
2|dashvane-cli: help: no command called 'nosuchcommand' (see --help)|help nosuchcommand
2|dashvane-cli: plot writes .png or .svg, not 'x.jpg' (see --help)|plot x.csv -o x.jpg
2|dashvane-cli: plot writes .png or .svg, not 'x' (see --help)|plot x.csv -o x
2|dashvane-cli: --from must come before --to (see --help)|plot x.csv --from 60 --to 30
2|dashvane-cli: --to needs seconds on the time axis, such as 90 or 90.5 (see --help)|plot x.csv --to 1e3
2|dashvane-cli: --json goes with ram, eeprom, ages, immobiliser, faults and check (see --help)|--json clear
2|dashvane-cli: faults is a 16V command; the 20v-na engine does not have it|--port /nonexistent/ttyECU --engine 20v-na faults
2|dashvane-cli: ram is a 16V command; the 20v-na engine does not have it|--port /nonexistent/ttyECU --engine 20v-na ram
2|dashvane-cli: ram is a 16V command; the 20v-turbo engine does not have it|--port /nonexistent/ttyECU --engine 20v-turbo ram
2|dashvane-cli: clear is a 16V command; the 20v-turbo engine does not have it|--engine 20v-turbo --yes clear
2|dashvane-cli: fuel-pump is a 16V command; the 20v-na engine does not have it|fuel-pump --engine=20v-na
2|dashvane-cli: rev-counter is a 16V command; the 20v-turbo engine does not have it|--engine 20v-turbo rev-counter
2|dashvane-cli: immobiliser is a 16V command; the 20v-na engine does not have it|--json --engine 20v-na immobiliser
4|dashvane-cli: cannot open /nonexistent/ttyECU: $no_port|--port /nonexistent/ttyECU ram
4|dashvane-cli: cannot open /nonexistent/ttyECU: $no_port|ram --port=/nonexistent/ttyECU
4|dashvane-cli: $long_dir_says|--port $long_dir/ttyECU ram
4|dashvane-cli: cannot open the port: the path is 4100 characters long; a path has at most $path_max|--port $long_path ram
CASES
    [ -n "$windows" ] && test_windows_port_names
    if [ -n "$windows" ]; then
        if ! unshare -m --propagation private true 2>/dev/null; then
            skip_case "no port at all" "needs root and a mount namespace for a /dev without serial devices"
            return
        fi
        no_port_cli ram >/dev/null 2>"$work/noport.err"
    elif [ ${#hide_ports[@]} -eq 0 ]; then
        echo "skip: no port at all (needs root and a mount namespace to hide the ports)"
        return
    else
        "${hide_ports[@]}" "$cli" ram >/dev/null 2>"$work/noport.err"
    fi
    check "no port exits 3" test $? -eq 3
    check "no port says so" test "$(tail -1 "$work/noport.err")" = "dashvane-cli: no serial port found; name one with --port PATH"
    check "no port shows the no-port box first" grep -q '^\[Dashvane - Port Error\]$' "$work/noport.err"
}

# Terminals that are no serial line are refused by their path, and a
# terminal the program did use is left as it was found.
test_terminals() {
    if [ -n "$windows" ]; then
        skip_case "terminals that are no serial line" "Windows has no device path for its console; CON is refused as a device that is no serial port"
        return
    fi
    local path expect
    while IFS='|' read -r path expect; do
        [ -e "$path" ] || { echo "skip: $path (not on this machine)"; continue; }
        "$cli" --port "$path" ram >/dev/null 2>"$work/terminal.err"
        check "--port $path exits 4" test $? -eq 4
        check "--port $path says: $expect" has_line "$work/terminal.err" "dashvane-cli: cannot open the port: $expect"
    done <<'CASES'
/dev/tty|the terminal this program runs in, not a serial port
/dev/console|the console, not a serial port
/dev/tty1|the console, not a serial port
/dev/ptmx|the master side of a pseudo-terminal, not a serial port (open its /dev/pts side)
CASES
    # The terminal the program runs in, by its own name, for check too.
    local command
    for command in ram check; do
        script -qec "'$cli' --port \$(tty) $command" /dev/null >"$work/own-tty.out" 2>&1 </dev/null
        check "$command on its own terminal exits 4" test $? -eq 4
        check "$command on its own terminal says so" \
            grep -q "^dashvane-cli: cannot open the port: the terminal this program runs in, not a serial port" "$work/own-tty.out"
    done

    start_sim sim-stty --engine 16v --scenario idle --stay || return
    stty -F "$sim_port" sane 9600 || { fail "cannot set the pty up"; stop_pid "$sim_pid"; return; }
    local before
    before=$(stty -g -F "$sim_port")
    "$cli" --port "$sim_port" ram >/dev/null 2>&1
    check "a terminal used as the line is left as found" test "$(stty -g -F "$sim_port")" = "$before"
    stop_pid "$sim_pid"
}

# A process of a hostile name holding the port: check shows its name
# with the control characters escaped, never raw on the terminal.
test_hostile_names() {
    if [ -n "$windows" ]; then
        skip_case "a holder of a hostile name" "the holders of a port are read from /proc"
        return
    fi
    start_sim sim-hostile --engine 16v --scenario idle --stay || return
    # The name the kernel keeps is that of the file run.
    local evil=$work/$'\033[2J\033[31mEVIL'
    ln -sf "$(command -v sleep)" "$evil"
    (exec 9<>"$sim_port" && exec "$evil" 60) &
    local holder=$!
    started_pids+=("$holder")
    wait_until 5 file_has "/proc/$holder/comm" EVIL || fail "the holder has not its name"
    "$cli" --port "$sim_port" check >"$work/hostile.out" 2>&1
    check "check names the holder escaped" grep -qF 'also open in \x1b[2J\x1b[31mEVIL' "$work/hostile.out"
    check "no control character reaches the terminal" not grep -qP '[\x00-\x08\x0b-\x1f\x7f]' "$work/hostile.out"
    stop_pid "$holder"
    stop_pid "$sim_pid"
}

# A port that another program holds (here under its lock, as terminal
# programs take one) is refused with that reason, and given back after.
test_port_in_use() {
    if [ -n "$windows" ]; then
        # COM2 is refused with ERROR_ACCESS_DENIED, as Windows refuses a
        # port another program holds.
        "$cli" --port COM2 ram >/dev/null 2>"$work/busy.err"
        check "a held port exits 4" test $? -eq 4
        check "a held port says so" test "$(tail -1 "$work/busy.err")" = 'dashvane-cli: cannot open \\.\COM2: in use by another program'
        start_sim sim-busy --engine 16v --scenario idle || return
        "$cli" --port COM1 ram >/dev/null 2>"$work/busy-after.err"
        check "another port opens after it" test $? -eq 0
        stop_pid "$sim_pid"
        return
    fi
    start_sim sim-busy --engine 16v --scenario idle --stay || return
    # The lock stays with the descriptor that sleep inherits.
    (exec 9<>"$sim_port" && flock 9 && exec sleep 60) &
    local holder=$!
    started_pids+=("$holder")
    # The lock is taken by flock's own process before the holder becomes sleep.
    wait_until 10 sh -c "! flock -n '$sim_port' true" && wait_until 10 file_has "/proc/$holder/comm" '^sleep$' ||
        { fail "the holder took no lock"; return; }
    "$cli" --port "$sim_port" ram >/dev/null 2>"$work/busy.err"
    check "a held port exits 4" test $? -eq 4
    check "a held port says so, naming the holder" test "$(tail -1 "$work/busy.err")" = "dashvane-cli: cannot open $sim_port: in use by another program (PID $holder, sleep)"
    check "in one line" test "$(wc -l <"$work/busy.err")" -eq 1
    stop_pid "$holder"
    "$cli" --port "$sim_port" ram >/dev/null 2>"$work/busy-after.err"
    check "once let go, the port opens" test $? -eq 0
    "$cli" --port "$sim_port" ram >/dev/null 2>"$work/busy-again.err"
    check "and opens again after our own use" test $? -eq 0
    stop_pid "$sim_pid"
}

# signalled SIG PID CODE WHAT: sends SIG to PID, a program this test
# started, and checks that it ends with CODE.
signalled() {
    kill -"$1" "$2"
    if wait_until 10 gone "$2"; then
        wait "$2"
        check "$4 exits $3" test $? -eq "$3"
    else
        fail "$4: still running"
        stop_pid "$2"
    fi
}

# The last three bytes of the transcript are requests nobody answered: a
# silent poll is under way.
silent_poll_under_way() { [ "$(tail -3 "$1" 2>/dev/null | grep -c ' rx ')" -eq 3 ]; }

# The first SIGINT or SIGTERM ends the program while the core is in a long
# call (a 20V start-up on a dropped line runs about 100 s; a silent poll
# 7.7 s), with the rows so far whole. Ctrl-C is the normal end of log.
test_stop() {
    local sig engine scenario command code
    while read -r sig engine scenario command code; do
        local name="stop-$sig-$engine-$command" run
        run=$work/$name
        mkdir -p "$run"
        if [ -n "$windows" ] && [ "$sig" = TERM ]; then
            skip_case "$sig during $engine $scenario $command" "Windows has no SIGTERM; a console program is ended by Ctrl-C (the INT rows), Ctrl-Break or its window closed, which a signal under Wine does not make"
            continue
        fi
        if [ "$engine" = 20v-turbo ]; then
            start_sim "$name" --engine 20v-turbo --scenario "$scenario" || return
        else
            start_sim "$name" --engine 16v --scenario idle --fault "$scenario" || return
        fi
        local args=$command
        [ "$command" = snapshot ] && args="snapshot dash.png"
        # shellcheck disable=SC2086
        (cd "$run" && exec "$cli" --port "$sim_port" --engine "$engine" $args) >"$run/out" 2>"$run/err" &
        local pid=$!
        started_pids+=("$pid")
        if [ "$engine" = 20v-turbo ]; then
            wait_until 20 file_has "$work/$name.transcript" 'note line dropped' || { fail "$name: no dropped line"; stop_pid "$pid"; stop_pid "$sim_pid"; continue; }
        else
            wait_until 20 file_lines_at_least "$run/engine details.csv" 3 &&
                wait_until 20 silent_poll_under_way "$work/$name.transcript" || { fail "$name: no silent poll"; stop_pid "$pid"; stop_pid "$sim_pid"; continue; }
        fi
        signalled "$sig" "$pid" "$code" "$sig during $engine $scenario $command"
        if [ "$command" = log ] && [ "$engine" = 16v-na ]; then
            check "$sig: the rows so far are whole" rows_whole "$run/engine details.csv"
        elif [ "$command" = log ]; then
            check "$sig in the start-up leaves no empty log" test ! -e "$run/engine details.csv"
        fi
        stop_pid "$sim_pid"
    done <<'CASES'
TERM 20v-turbo line-dropped snapshot 143
INT 20v-turbo line-dropped snapshot 130
INT 16v-na silent-after=2 log 0
CASES
}

# A readout stopped while the ECU keeps silent shows no box of fallback
# bytes, only that it was stopped.
test_stop_readout() {
    start_sim sim-stop-ram --engine 16v --fault silent || return
    "$cli" --port "$sim_port" ram >"$work/stop-ram.out" 2>"$work/stop-ram.err" &
    local pid=$!
    started_pids+=("$pid")
    wait_until 10 file_has "$work/sim-stop-ram.transcript" ' rx ' || { fail "ram sent no request"; return; }
    kill -INT "$pid"
    wait_until 5 gone "$pid" && wait "$pid"
    check "ram stopped by Ctrl-C exits 130" test $? -eq 130
    stop_pid "$sim_pid"
    check "and prints no box" test ! -s "$work/stop-ram.out"
    # The rate notice comes at open (under Wine on every open); it is not about the stop.
    check "only that it was stopped" test "$(grep -v 'the driver cannot make' "$work/stop-ram.err" | grep -c '^dashvane-cli: \|^\[')" -eq 1
    check "in its words" has_line "$work/stop-ram.err" "dashvane-cli: interrupted; the ram readout did not finish"
}

# Every line ends with CR LF and every row has its 24 columns (25 after
# "time_s" with a second argument "time").
rows_whole() {
    local head=$csv_header columns=24
    [ "${2:-}" = time ] && head="time_s, $csv_header" columns=25
    [ "$(head -1 "$1")" = "$head" ] &&
        [ "$(grep -c $'\r$' "$1")" -eq "$(wc -l <"$1")" ] &&
        [ "$(tail -c 2 "$1" | od -An -tx1 | tr -d ' ')" = 0d0a ] &&
        ! tail -n +2 "$1" | awk -F', ' -v n="$columns" 'NF != n { bad = 1 } END { exit !bad }'
}

# The cable pulled while logging (the simulator killed, and its link gone
# with it, as a USB adapter's /dev/serial/by-id name goes), then plugged
# back (a new simulator on the same link): told once each way, and the
# rows go on in the same file. No row is written for a poll during which
# the adapter went or came back, or while it is gone: the summary counts
# those polls, and the time column shows the gap.
test_cable_pulled() {
    local run=$work/pulled link=$work/pulled/ecu port
    # On Windows COM1 is mapped to the link the run's simulators make.
    [ -n "$windows" ] && link=$com1_link
    port=$link
    [ -n "$windows" ] && port=COM1
    mkdir -p "$run"
    start_sim sim-pulled-1 --engine 16v --scenario idle --link "$link" || return
    (cd "$run" && exec "$cli" --port "$port" --engine 16v-na log --time) >"$run/out" 2>"$run/err" &
    local pid=$!
    started_pids+=("$pid")
    wait_until 10 file_lines_at_least "$run/engine details.csv" 3 || { fail "no rows before the pull"; return; }
    kill -KILL "$sim_pid"
    wait "$sim_pid" 2>/dev/null
    rm -f "$link"
    check "the loss is told" wait_until 10 file_has "$run/err" "^dashvane-cli: adapter lost: $(rx "$port") "
    check "the status line says so" wait_until 10 file_has "$run/err" '  adapter lost$'
    local before
    before=$(wc -l <"$run/engine details.csv")
    start_sim sim-pulled-2 --engine 16v --scenario idle --link "$link" || return
    check "the return is told" wait_until 10 file_has "$run/err" "^dashvane-cli: adapter back: $(rx "$port")\$"
    check "the new ECU is polled" wait_until 10 request_count_at_least "$work/sim-pulled-2.transcript" 30
    check "and logged" wait_until 10 file_lines_at_least "$run/engine details.csv" "$((before + 2))"
    kill -INT "$pid"
    wait_until 10 gone "$pid" && wait "$pid"
    check "the log ends with 0" test $? -eq 0
    stop_pid "$sim_pid"
    check "told lost once" test "$(grep -c 'adapter lost:' "$run/err")" -eq 1
    check "the rows went on in the same file" test "$(wc -l <"$run/engine details.csv")" -gt "$((before + 1))"
    check "every row is whole" rows_whole "$run/engine details.csv" time
    local skipped
    skipped=$(sed -n 's/^skipped \([0-9]*\) polls during which the adapter was lost or came back: no row for them$/\1/p' "$run/out")
    check "the summary counts the polls skipped ($skipped)" test "${skipped:-0}" -ge 2
    check "every tick is a row or a skipped poll" awk -v skipped="$skipped" \
        '/^ticks / { ticks = $2; rows = $4 } END { exit !(ticks == rows + skipped) }' "$run/err"
    # A row's time is taken when its poll ends, and polls differ in length
    # on a loaded machine: a slot's slack, not a tenth of a second.
    check "the time column shows the gap" awk -F', ' -v skipped="$skipped" \
        'NR > 2 && $1 - last > gap { gap = $1 - last } NR > 1 { last = $1 } END { exit !(gap >= 0.5 * skipped) }' \
        "$run/engine details.csv"
    check "the new ECU's line runs at 7680 ($line_rate)" \
        test "$(awk '$2 == "rate" {print $3; exit}' "$work/sim-pulled-2.transcript")" = "$line_rate"
}

# After a 20V Turbo start-up the ticks send nothing, and the line is still
# watched: an adapter pulled is told, and the one put back reopened.
test_20v_line_watched() {
    local run=$work/watched20 link=$work/watched20/ecu port
    [ -n "$windows" ] && link=$com1_link
    port=$link
    [ -n "$windows" ] && port=COM1
    mkdir -p "$run"
    start_sim sim-watched-1 --engine 20v-turbo --link "$link" || return
    (cd "$run" && exec "$cli" --port "$port" --engine 20v-turbo snapshot dash.png --ticks 60) >"$run/out" 2>"$run/err" &
    local pid=$!
    started_pids+=("$pid")
    wait_until 30 file_has "$run/out" '^block 3 ' || { fail "no identification before the pull"; stop_pid "$pid"; return; }
    kill -KILL "$sim_pid"
    wait "$sim_pid" 2>/dev/null
    rm -f "$link"
    check "after a 20V start-up a pulled adapter is told" \
        wait_until 10 file_has "$run/err" "^dashvane-cli: adapter lost: $(rx "$port") "
    start_sim sim-watched-2 --engine 20v-turbo --link "$link" || return
    check "and the one put back is reopened" wait_until 10 file_has "$run/err" "^dashvane-cli: adapter back: $(rx "$port")\$"
    stop_pid "$pid"
    stop_pid "$sim_pid"
}

# A full disk: a file size limit gives real short writes without root
# (with SIGXFSZ ignored). The rows on disk stay whole, the loss is told at
# once, and the summary counts what was written and what was lost.
test_full_disk() {
    local run=$work/full
    mkdir -p "$run"
    start_sim sim-full --engine 16v --scenario drive || return
    # 1 KB holds five rows; twelve slots leave rows to lose even if a loaded
    # machine merges some.
    (cd "$run" && ulimit -f 1 && trap '' XFSZ && exec "$cli" --port "$sim_port" --engine 16v-na log --seconds 6) \
        >"$run/out" 2>"$run/err"
    check "a full disk exits 1" test $? -eq 1
    stop_pid "$sim_pid"
    local csv="$run/engine details.csv" rows
    rows=$(($(wc -l <"$csv") - 1))
    check "the loss is told once, as a File Error" test "$(grep -c '^\[File Error\]$' "$run/err")" -eq 1
    check "with its text" grep -Pzq '\[File Error\]\nUnable to write to the log file...\nrows are being lost\n' "$run/err"
    check "the rows on disk are whole" rows_whole "$csv"
    check "the file ends at its limit" test "$(stat -c %s "$csv")" -le 1024
    check "the summary counts the rows on disk ($rows)" grep -q "^wrote $rows rows to $(rx "$(shown_path "$csv")")\$" "$run/out"
    check "and the rows lost" grep -q '^dashvane-cli: lost [1-9][0-9]* rows that could not be written: '"$too_large"'$' "$run/err"
    check "the status line counts both" grep -q "^ticks [0-9]*  rows $rows  lost [1-9][0-9]*  revs" "$run/err"
}

# --json: the bytes as numbers and the lamps the panel would light (none,
# and no bytes, when the ECU never answered); a readout the ECU never
# answers ends with 1 after what its box shows.
test_json_and_no_reply() {
    local args expect_code expect
    while IFS='|' read -r args expect_code expect; do
        # shellcheck disable=SC2086
        start_sim sim-json --engine 16v $args || return
        # shellcheck disable=SC2086
        "$cli" --port "$sim_port" --json ram >"$work/json.out" 2>"$work/json.err"
        local code=$?
        stop_pid "$sim_pid"
        check "--json ram with '$args' exits $expect_code" test "$code" -eq "$expect_code"
        check "--json ram with '$args' gives $expect" test "$(python3 -c '
import json, sys
o = json.load(open(sys.argv[1]))
print(o["command"], [v["byte"] for v in o["values"]], o["lamps"], o["replied"])' "$work/json.out")" = "$expect"
    done <<'CASES'
--ram-errors 0x21,0x04,0x00|0|ram [33, 4, 0] ['VAE open or closed', 'Lambda sensor', 'Eprom, eeprom, or ram'] True
--fault silent|1|ram [None, None, None] [] False
CASES
    check "a silent ECU is named on stderr" has_line "$work/json.err" "dashvane-cli: no reply from the ECU"

    start_sim sim-silent --engine 16v --fault silent || return
    "$cli" --port "$sim_port" eeprom >"$work/silent.out" 2>"$work/silent.err"
    check "eeprom from a silent ECU exits 1" test $? -eq 1
    stop_pid "$sim_pid"
    check "after printing what the box shows" \
        test "$(cat "$work/silent.out")" = $'[Errors currently in EEPROM (hex)]\nEeprom 1: ff\nEeprom 2: ff\nEeprom 3: ff\n\nStored faults: no reply from the ECU'
    check "and says why" has_line "$work/silent.err" "dashvane-cli: no reply from the ECU"
}

# faults in words; the clear read back for each way the ECU takes it; an
# actuator test answered or not, waited for or not.
test_faults() {
    local ram expect
    while IFS='|' read -r ram expect; do
        start_sim sim-faults --engine 16v --ram-errors "$ram" || return
        "$cli" --port "$sim_port" faults >"$work/faults.out" 2>"$work/faults.err"
        check "faults with RAM $ram exits 0" test $? -eq 0
        stop_pid "$sim_pid"
        check "faults with RAM $ram names them" test "$(sed -n '/^RAM/,/^Stored/p' "$work/faults.out" | sed '$d')" = "$(printf "$expect")"
    done <<'CASES'
0x21,0x04,0x00|RAM faults (error bytes 21 04 00 (decimal 33 4 0)):\n  VAE open or closed\n  Lambda sensor\n  Eprom, eeprom, or ram
0x00,0x78,0x08|RAM faults (error bytes 00 78 08 (decimal 0 120 8)):\n  error byte 2, bit 0x08: set (no lamp for it)\n  error byte 2, bit 0x10: set (no lamp for it)\n  error byte 2, bit 0x20: set (no lamp for it)\n  error byte 2, bit 0x40: set (no lamp for it)\n  error byte 3, bit 0x08: set (no lamp for it)
0,0,0|RAM faults (error bytes 00 00 00 (decimal 0 0 0)): no fault set
CASES
    check "faults sends RAM, EEPROM and life-count requests" \
        test "$(requests_in "$work/sim-faults.transcript" | xargs)" = "15 16 17 29 30 31 $(seq -s ' ' 32 47)"
    check "stored faults and life counts follow" grep -q '^  Cam           0 (0x00)$' "$work/faults.out"

    start_sim sim-faults-json --engine 16v --ram-errors 0x08,0,0 --eeprom-errors 0,0x10,0 || return
    "$cli" --port "$sim_port" --json faults >"$work/faults.json" 2>"$work/faults-json.err"
    check "faults --json exits 0" test $? -eq 0
    stop_pid "$sim_pid"
    check "faults --json has names, stored bytes and counts" test "$(python3 -c '
import json, sys
o = json.load(open(sys.argv[1]))
print(o["command"], [f["text"] for f in o["ram"]["faults"]], [b["byte"] for b in o["stored"]["bytes"]],
      o["stored"]["set"], o["life_counts"]["counts"][0]["label"], o["life_counts"]["replied"])' "$work/faults.json")" = \
        "faults ['Knock'] [0, 16, 0] True Throttle True"

    start_sim sim-faults-silent --engine 16v --fault silent || return
    "$cli" --port "$sim_port" faults >"$work/faults-silent.out" 2>"$work/faults-silent.err"
    check "faults from a silent ECU exits 1" test $? -eq 1
    stop_pid "$sim_pid"
    check "and says no reply for each readout, no fault" test "$(cat "$work/faults-silent.out")" = \
        $'RAM faults: no reply from the ECU\nStored faults: no reply from the ECU\nLife counts: no reply from the ECU'
}

test_clear_checked() {
    local mode code expect
    while IFS='|' read -r mode code expect; do
        start_sim "sim-clear-$mode" --engine 16v --ram-errors 0x08,0,0 --eeprom-errors 8,0,0 --clear "$mode" || return
        "$cli" --port "$sim_port" --yes clear >"$work/clear-$mode.out" 2>"$work/clear-$mode.err"
        local got=$?
        stop_pid "$sim_pid"
        check "clear with an ECU that $mode exits $code" test "$got" -eq "$code"
        check "clear with an ECU that $mode says so" test "$(head -1 "$work/clear-$mode.out")" = "$expect"
        check "clear with an ECU that $mode reads RAM and EEPROM again" \
            test "$(requests_in "$work/sim-clear-$mode.transcript" | xargs)" = "134 15 16 17 29 30 31"
    done <<'CASES'
clears|0|cleared: no fault in RAM
keeps|1|still set: Knock
silent|1|no reply from the ECU to the clear request: whether anything was cleared is unknown; run faults
CASES
    check "the stored faults are told too" has_line "$work/clear-keeps.out" \
        "stored faults: still set (EEPROM bytes 08 00 00 (decimal 8 0 0)); the program knows no names for their bits"
}

test_actuator_reports() {
    start_sim sim-test --engine 16v || return
    "$cli" --port "$sim_port" --yes injector-1 >"$work/test.out" 2>"$work/test.err"
    check "an answered test exits 0 when it is over" test $? -eq 0
    stop_pid "$sim_pid"
    check "off a terminal one line at the start and one at the end" test "$(cat "$work/test.out")" = \
        $'injector 1 test: ECU answered (0x8c); it runs 5 s ("five times in five seconds")\ninjector 1 test: ECU answered, 5 s over'

    start_sim sim-test-silent --engine 16v --silent-tests || return
    "$cli" --port "$sim_port" --yes fuel-pump >"$work/test-silent.out" 2>"$work/test-silent.err"
    check "an unanswered test exits 1" test $? -eq 1
    stop_pid "$sim_pid"
    check "and says so" test "$(cat "$work/test-silent.out")" = \
        "fuel pump test: no reply from the ECU to the request; it may not be running"

    start_sim sim-test-nowait --engine 16v || return
    "$cli" --port "$sim_port" --yes fuel-pump --no-wait >"$work/test-nowait.out" 2>"$work/test-nowait.err"
    check "--no-wait returns once answered" test $? -eq 0
    stop_pid "$sim_pid"
    check "with the start line only" test "$(cat "$work/test-nowait.out")" = \
        'fuel pump test: ECU answered (0x80); it runs 30 s ("for thirty seconds")'

    start_sim sim-test-stop --engine 16v || return
    "$cli" --port "$sim_port" --yes fuel-pump >"$work/test-stop.out" 2>"$work/test-stop.err" &
    local pid=$!
    started_pids+=("$pid")
    wait_until 20 file_has "$work/test-stop.out" '^fuel pump test: ECU answered' || fail "the fuel pump test did not start"
    signalled INT "$pid" 130 "Ctrl-C in the wait"
    stop_pid "$sim_pid"
    check "and says the ECU's test goes on" has_line "$work/test-stop.out" \
        "fuel pump test: ECU answered; the wait was ended, the ECU's test goes on for its 30 s"
}

# bytes_of FILE WORDS...: the bytes of the transcript lines whose event is
# one of WORDS, in order.
bytes_of() {
    local file=$1
    shift
    awk -v words=" $* " 'index(words, " " $2 " ") { print $3 }' "$file" | paste -sd ' '
}

# The program's transcript against the simulator's of the same run: what
# the program wrote is what the simulator received, what it read or a
# purge dropped is what the simulator sent; times are not compared.
test_transcript() {
    local args
    while IFS='|' read -r args; do
        # shellcheck disable=SC2086
        start_sim sim-tr --engine 16v $args || return
        "$cli" --port "$sim_port" --engine 16v-na --transcript "$work/cli.transcript" log --seconds 2 \
            --output "$work/tr.csv" --force >"$work/tr.out" 2>"$work/tr.err"
        check "log --transcript with '$args' exits 0" test $? -eq 0
        stop_pid "$sim_pid"
        check "with '$args' the bytes written are the simulator's received" \
            test "$(bytes_of "$work/cli.transcript" tx)" = "$(bytes_of "$work/sim-tr.transcript" rx)"
        # A reply still on its way when the port closed is the simulator's alone.
        local read sent
        read=$(bytes_of "$work/cli.transcript" rx dropped)
        sent=$(bytes_of "$work/sim-tr.transcript" tx)
        if grep -q ' purge unknown$' "$work/cli.transcript"; then
            # A port that cannot tell what its purge dropped: what it read
            # is still what was sent, less some.
            check "with '$args' the bytes read are among the simulator's sent, in order" python3 -c '
import sys
sent = iter(sys.argv[2].split())
sys.exit(0 if all(b in sent for b in sys.argv[1].split()) else 1)' "$read" "$sent"
        else
            check "with '$args' the bytes read and dropped are the simulator's sent" test "$read" = "${sent:0:${#read}}"
        fi
        check "with '$args' every line is whole" \
            not grep -Evq '^[0-9]+\.[0-9]{6} (open [^ ]+ [0-9]+|close|rate [0-9]+|timeout [0-9]+|dtr|purge|purge unknown|(tx|tx-failed|rx|dropped) 0x[0-9a-f]{2})$' "$work/cli.transcript"
    done <<'CASES'
--scenario idle
--scenario idle --fault late=600
--scenario idle --fault garbage=100
CASES
    # A stray byte before every reply leaves the reply behind for the next
    # purge, whatever the timing (a late reply lands there only by chance).
    if [ -z "$windows" ]; then
        check "a reply left behind shows as dropped by the purge" grep -q ' dropped 0x' "$work/cli.transcript"
    fi

    local bad
    mkfifo "$work/tr.fifo"
    mkdir -p "$work/tr.dir"
    for bad in "$work/tr.fifo" "$work/tr.dir" /dev/null; do
        start_sim sim-tr-bad --engine 16v || return
        "$cli" --port "$sim_port" --transcript "$bad" ram >/dev/null 2>"$work/tr-bad.err"
        check "--transcript $bad exits 1" test $? -eq 1
        stop_pid "$sim_pid"
        check "--transcript $bad is refused with its reason" grep -q "^dashvane-cli: cannot write $(rx "$bad"): .*, not a regular file\$" "$work/tr-bad.err"
        check "--transcript $bad: refused before the port opens" test -z "$(requests_in "$work/sim-tr-bad.transcript")"
    done

    start_sim sim-tr-full --engine 16v || return
    (cd "$work" && ulimit -f 1 && trap '' XFSZ && exec "$cli" --port "$sim_port" --transcript tr-full.transcript faults) \
        >"$work/tr-full.out" 2>"$work/tr-full.err"
    check "a transcript cut short by a full disk exits 1" test $? -eq 1
    stop_pid "$sim_pid"
    check "and says so" grep -q "^dashvane-cli: the transcript tr-full.transcript lacks its last [1-9][0-9]* lines, which could not be written: $too_large\$" "$work/tr-full.err"
    check "its lines on disk are whole" test "$(tail -c 1 "$work/tr-full.transcript" | od -An -tx1 | xargs)" = 0a
    check "the faults were still read" grep -q '^RAM faults' "$work/tr-full.out"
}

# --output, --force and --time: an existing log is kept unless forced.
test_kept_log() {
    local run=$work/kept
    mkdir -p "$run"
    printf 'an older log\r\n' >"$run/drive.csv"
    start_sim sim-kept --engine 16v --scenario drive --stay || return
    (cd "$run" && exec "$cli" --port "$sim_port" --engine 16v-na log --seconds 2 --output drive.csv) >"$run/out" 2>"$run/err"
    check "an existing log is refused with 1" test $? -eq 1
    check "in one line that names the option" \
        has_line "$run/err" "dashvane-cli: drive.csv exists; give --force to replace it, or another file with --output"
    check "and the file is as it was" test "$(cat "$run/drive.csv")" = $'an older log\r'
    (cd "$run" && exec "$cli" --port "$sim_port" --engine 16v-na log --seconds 2 --output drive.csv --force --time) >"$run/out" 2>"$run/err"
    check "--force replaces it" test $? -eq 0
    "$cli" --port "$sim_port" --engine 16v-na log --seconds 1 --output /nonexistent/dir/log.csv >/dev/null 2>"$run/unwritable.err"
    check "an unwritable log exits 1" test $? -eq 1
    check "naming the file" has_line "$run/unwritable.err" "dashvane-cli: cannot write /nonexistent/dir/log.csv: $no_dir"
    # Every output is tried before the port opens, not after the log ran.
    local before
    before=$(requests_in "$work/sim-kept.transcript" | wc -l)
    (cd "$run" && exec "$cli" --port "$sim_port" --engine 16v-na log --seconds 2 -o snapped.csv --snapshot /nonexistent/dir/dash.png) >/dev/null 2>"$run/snapshot.err"
    check "a snapshot into a missing folder exits 1" test $? -eq 1
    check "naming the picture" has_line "$run/snapshot.err" "dashvane-cli: cannot write /nonexistent/dir/dash.png: $no_dir"
    check "before a request or a log" test "$(requests_in "$work/sim-kept.transcript" | wc -l)" -eq "$before" -a ! -e "$run/snapped.csv"
    stop_pid "$sim_pid"
    check "--time heads the log with time_s" test "$(head -1 "$run/drive.csv")" = "time_s, $csv_header"
    check "the times are seconds with six decimals, rising" awk -F', ' 'NR > 1 {
            if ($1 !~ /^[0-9]+\.[0-9][0-9][0-9][0-9][0-9][0-9]$/ || $1 + 0 < last) exit 1; last = $1 + 0; n++ }
        END { exit n >= 2 ? 0 : 1 }' "$run/drive.csv"
    check "the other columns are the 24 of the log" awk -F', ' 'NR > 1 && NF != 25 { exit 1 }' "$run/drive.csv"
}

# Two logs on one file, both with --force: the second is refused before its
# port opens, and the first one's rows are whole and all there.
test_log_lock() {
    local run=$work/lock
    mkdir -p "$run"
    printf 'an older log\r\n' >"$run/both.csv"
    start_sim sim-lock --engine 16v --scenario drive --stay || return
    # The first runs until stopped, so it is still writing whenever the second comes.
    (cd "$run" && exec "$cli" --port "$sim_port" --engine 16v-na log -o both.csv --force) >"$run/first.out" 2>"$run/first.err" &
    local first=$!
    started_pids+=("$first")
    wait_until 20 file_lines_at_least "$run/both.csv" 3 || { fail "the first log wrote no rows"; stop_pid "$first"; stop_pid "$sim_pid"; return; }
    (cd "$run" && exec "$cli" --port "$sim_port" --engine 16v-na log --seconds 2 -o both.csv --force) >"$run/second.out" 2>"$run/second.err"
    check "a second writer of a log exits 1" test $? -eq 1
    local holder="another dashvane-cli (PID $first)"
    [ -n "$windows" ] && holder="another program"
    check "saying who writes it" has_line "$run/second.err" "dashvane-cli: both.csv is being written by $holder"
    # The port, held by the first, would have been refused with 4.
    check "in that one line, before its port opened" test "$(wc -l <"$run/second.err")" -eq 1
    signalled INT "$first" 0 "the first log, ended by Ctrl-C as usual,"
    stop_pid "$sim_pid"
    local rows
    rows=$(sed -n 's/^wrote \([0-9]*\) rows to .*/\1/p' "$run/first.out")
    check "the file holds the first log's $rows rows and its header" test "$(wc -l <"$run/both.csv")" -eq $((rows + 1))
    check "each row whole" awk -F', ' 'NR > 1 && NF != 24 { exit 1 }' "$run/both.csv"
}

test_identification() {
    start_sim sim-20v --engine 20v-turbo || return
    "$cli" --port "$sim_port" --engine 20v-turbo snapshot "$work/20v.png" --ticks 1 >"$work/20v.out" 2>"$work/20v.err"
    check "the 20V Turbo start-up exits 0" test $? -eq 0
    stop_pid "$sim_pid"
    check "it prints the simulator's ID response and three blocks" test "$(head -4 "$work/20v.out")" = \
        "$(printf '%s\n' 'ID response: 55 01 8a 20 00 10' 'block 1 (title f6): "DV-20VT-0417"' \
            'block 2 (title f6): "20V TURBO   "' 'block 3 (title f6): "SIM REV 03"')"
    check "the start-up's boxes stay on stderr" grep -q '^\[ID response\]$' "$work/20v.err"
}

# The plot of the log test_log wrote, and one line for each bad input.
test_plot() {
    local csv="$work/log/engine details.csv"
    "$cli" plot "$csv" >"$work/plot.out" 2>"$work/plot.err"
    check "plot exits 0" test $? -eq 0
    check "it writes LOG.png" is_png "$work/log/engine details.png"
    check "of the default size" test "$(identify -format '%wx%h' "$work/log/engine details.png" 2>/dev/null)" = 1200x1000
    check "and says where" grep -q "^wrote the plot of [0-9]* rows to $work/log/engine details.png\$" "$work/plot.out"
    if [ -z "$windows" ]; then
        "$cli" plot "$csv" -o "$work/plot.svg" --width 800 --height 600 >/dev/null 2>&1
        check "-o OUT.svg writes SVG" grep -q '<svg .*width="800pt" height="600pt"' "$work/plot.svg"
    else
        # The GDI back end draws bitmaps only.
        "$cli" plot "$csv" -o "$work/plot.svg" >/dev/null 2>"$work/svg.err"
        check "-o OUT.svg exits 1 on Windows" test $? -eq 1
        check "saying PNG only" has_line "$work/svg.err" "dashvane-cli: cannot write $work/plot.svg: this build writes .png plots only"
        check "and writes nothing" test ! -e "$work/plot.svg"
    fi
    local logs
    logs=$(dirname "$0")/logs
    "$cli" plot "$logs/lf.csv" -o "$work/lf.png" >/dev/null 2>&1
    check "a log with LF line ends plots" is_png "$work/lf.png"
    "$cli" plot "$logs/cut-short.csv" -o "$work/cut.png" >"$work/cut.out" 2>"$work/cut.err"
    check "a log cut short plots" is_png "$work/cut.png"
    check "with a warning naming the line" has_line "$work/cut.err" \
        "dashvane-cli: warning: $logs/cut-short.csv:4: the last row has no line end (the log was cut short); skipped"
    check "its two whole rows" grep -q '^wrote the plot of 2 rows' "$work/cut.out"

    # A time window: without a time column the rows are 0.5 s apart, so
    # 1 to 2 s holds the third, fourth and fifth. A known log: how many
    # rows a live one got depends on the machine's load.
    local known
    known=$(dirname "$0")/../../qemu/drive.csv
    "$cli" plot "$known" -o "$work/window.png" --from 1 --to 2 >"$work/window.out" 2>&1
    check "plot --from 1 --to 2 draws three rows" grep -q '^wrote the plot of 3 rows' "$work/window.out"
    "$cli" plot "$known" -o "$work/window.png" --force --from 1.75 >"$work/window.out" 2>&1
    check "plot --from alone draws to the end" grep -q "^wrote the plot of $(($(wc -l <"$known") - 5)) rows" "$work/window.out"
    "$cli" plot "$known" -o "$work/empty.png" --from 900 >/dev/null 2>"$work/window.err"
    check "a window without rows exits 1" test $? -eq 1
    check "saying where the rows are" grep -q "^dashvane-cli: .* has no rows from 900 s on (its rows run from 0 to [0-9.]* s)\$" \
        "$work/window.err"
    check "and writes nothing" test ! -e "$work/empty.png"

    # Values near the double limit: drawn at once, nothing left behind.
    local hostile
    for hostile in huge-revs huge-time close-times; do
        rm -f "$work/$hostile.png"*
        timeout 20 "$cli" plot "$logs/$hostile.csv" -o "$work/$hostile.png" >/dev/null 2>"$work/$hostile.err"
        check "plot $hostile.csv exits 0 (not killed after 20 s)" test $? -eq 0
        check "plot $hostile.csv writes a PNG" is_png "$work/$hostile.png"
        check "plot $hostile.csv leaves no temporary" test -z "$(find "$work" -name "$hostile.png.*")"
    done

    # A file beyond the reader's limit (sparse, so it costs no disk) is
    # refused by its size.
    truncate -s $((2 * 1024 * 1024 * 1024 + 1)) "$work/huge.csv"
    printf '\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0' >"$work/binary.csv"
    printf 'a picture from before' >"$work/kept.png"
    local file expect
    while IFS='|' read -r file expect; do
        file=${file//@logs/$logs}
        file=${file//@work/$work}
        "$cli" plot "$file" -o "$work/kept.png" --force >/dev/null 2>"$work/bad.err"
        local code=$?
        check "plot $(basename "$file") exits 1" test "$code" -eq 1
        check "plot $(basename "$file") says: $expect" has_line "$work/bad.err" \
            "dashvane-cli: $(sed "s|@logs|$logs|g; s|@work|$work|g" <<<"$expect")"
        check "and leaves the picture there as it was" test "$(cat "$work/kept.png")" = 'a picture from before'
    done <<'CASES'
@logs/other-program.csv|@logs/other-program.csv:1: not an engine log: the first line is not the log's header
@work/binary.csv|@work/binary.csv:1: not an engine log: the first line is not the log's header
/dev/zero|/dev/zero:1: not an engine log: the first line is not the log's header
@logs/header-only.csv|@logs/header-only.csv: the log holds no rows, only its header
@logs/short-row.csv|@logs/short-row.csv:3: 23 columns where a row has 24
@logs/bad-number.csv|@logs/bad-number.csv:3: column 4 (throttle): '70.5x' is not a number
@work/missing.csv|cannot open @work/missing.csv: No such file or directory
@work/huge.csv|@work/huge.csv: larger than 2048 MiB, more than a log of a year
CASES
    rm -f "$work/huge.csv"

    # A pipe is refused at once, in one line: the log is read twice.
    mkfifo "$work/log.fifo"
    local pipe
    for pipe in "$work/log.fifo" /dev/stdin; do
        [ -n "$windows" ] && [ "$pipe" = /dev/stdin ] && continue
        cat "$csv" | timeout 10 "$cli" plot "$pipe" -o "$work/pipe.png" >/dev/null 2>"$work/pipe.err"
        check "plot of the pipe $pipe exits 1 at once" test $? -eq 1
        if [ -n "$windows" ]; then
            skip_case "plot of a pipe: its words" "a FIFO reaches a Windows program as an empty file, which is refused as such"
            continue
        fi
        check "saying why" has_line "$work/pipe.err" \
            "dashvane-cli: cannot plot $pipe: a pipe, not a file; save the log to a file and plot that"
    done
    rm -f "$work/log.fifo"
    # A log still being written plots as it was when reading began.
    local growing=$work/growing.csv
    local row
    row=$(tail -n 1 "$logs/lf.csv")
    { cat "$logs/lf.csv"; for _ in $(seq 5000); do printf '%s\n' "$row"; done; } >"$growing"
    (while :; do printf '%s\n' "$row"; done) >>"$growing" &
    local writer=$!
    started_pids+=("$writer")
    "$cli" plot "$growing" -o "$work/growing.png" >"$work/growing.out" 2>"$work/growing.err"
    check "a log being written plots" test $? -eq 0
    stop_pid "$writer"
    rm -f "$growing"
    # An existing picture is replaced only with --force, and only a
    # regular file.
    local out
    mkdir -p "$work/dir.png"
    ln -sf "$work/kept.png" "$work/link.png"
    while IFS='|' read -r out expect; do
        if [ -n "$windows" ] && [[ $out == *link.png* ]]; then
            skip_case "plot over a symbolic link" "Wine shows a Unix symbolic link to Windows as the file it points to"
            continue
        fi
        eval "set -- $out"
        "$cli" plot "$csv" "$@" >/dev/null 2>"$work/bad.err"
        check "plot $out exits 1" test $? -eq 1
        check "plot $out says: $expect" has_line "$work/bad.err" "dashvane-cli: ${expect//@work/$work}"
    done <<'CASES'
-o "$work/kept.png"|@work/kept.png exists; give --force to replace it, or another file with -o
-o "$work/dir.png" --force|cannot write @work/dir.png: a directory, not a regular file
-o "$work/link.png" --force|cannot write @work/link.png: a symbolic link, not a regular file
CASES
    check "and the picture is as it was" test "$(cat "$work/kept.png")" = 'a picture from before'
    "$cli" plot "$csv" -o "$work/kept.png" --force >/dev/null 2>&1
    check "--force replaces a picture" is_png "$work/kept.png"
    if [ -z "$windows" ]; then
        "$cli" plot "$csv" -o "$work/upper.SVG" >/dev/null 2>&1
        check "the extension in any case" grep -q '<svg ' "$work/upper.SVG"
    else
        "$cli" plot "$csv" -o "$work/upper.PNG" >/dev/null 2>&1
        check "the extension in any case" is_png "$work/upper.PNG"
    fi
    "$cli" plot "$csv" -o /nonexistent/dir/plot.png >/dev/null 2>"$work/bad.err"
    check "an unwritable picture exits 1" test $? -eq 1
    check "naming it" has_line "$work/bad.err" "dashvane-cli: cannot write /nonexistent/dir/plot.png: $no_dir"
}

# What the user names to be written is written over only where it is a
# regular file: a device node, a FIFO or a symbolic link there is refused
# at once, with its kind, and left as it was (forced or not). A private
# device node stands for /dev/null, which as root would be replaced.
test_hostile_outputs() {
    local run=$work/hostile csv="$work/log/engine details.csv"
    mkdir -p "$run"
    printf 'victim\n' >"$run/victim"
    # Named as pictures, so that plot takes the name's format.
    mkfifo "$run/fifo.png"
    ln -s victim "$run/link.png"
    local has_node=0
    mknod "$run/null.png" c 1 3 2>/dev/null && has_node=1
    local target kind args
    while IFS='|' read -r target kind args; do
        if [ "$target" = null ] && [ "$has_node" -eq 0 ]; then
            echo "skip: $args onto a device node (needs root to make one)"
            continue
        fi
        if [ -n "$windows" ] && [ "$target" = link ]; then
            skip_case "$args onto a symbolic link" "Wine shows a Unix symbolic link to Windows as the file it points to"
            continue
        fi
        # Windows knows a FIFO as a pipe.
        [ -n "$windows" ] && [ "$target" = fifo ] && kind="a pipe"
        local path=$run/$target.png
        local words word
        read -ra words <<<"$args"
        set --
        for word in "${words[@]}"; do
            case $word in @log) set -- "$@" "$csv" ;; @) set -- "$@" "$path" ;; *) set -- "$@" "$word" ;; esac
        done
        timeout 20 "$cli" "$@" >/dev/null 2>"$run/err"
        local got=$?
        check "'$args' onto a $target exits 1" test "$got" -eq 1
        check "'$args' onto a $target says so" has_line "$run/err" "dashvane-cli: cannot write $path: $kind, not a regular file"
        check "'$args' leaves the $target as it was" test "$(stat -c %F "$path")" = "$(case $target in
            fifo) echo fifo ;; link) echo 'symbolic link' ;; null) echo 'character special file' ;; esac)"
    done <<'CASES'
null|a character device|plot @log -o @
fifo|a FIFO|plot @log -o @
link|a symbolic link|plot @log -o @
null|a character device|--port /nonexistent/ttyECU --engine 16v-na snapshot @
fifo|a FIFO|--port /nonexistent/ttyECU --engine 16v-na snapshot @
link|a symbolic link|--port /nonexistent/ttyECU --engine 16v-na snapshot @
fifo|a FIFO|--port /nonexistent/ttyECU --engine 16v-na log --snapshot @
null|a character device|--port /nonexistent/ttyECU --engine 16v-na log --output @ --force
fifo|a FIFO|--port /nonexistent/ttyECU --engine 16v-na log --output @ --force
link|a symbolic link|--port /nonexistent/ttyECU --engine 16v-na log --output @ --force
link|a symbolic link|--port /nonexistent/ttyECU --engine 16v-na log --output @
CASES
    check "the link's target is as it was" test "$(cat "$run/victim")" = victim
}

# A drive recorded from the simulator, played back and logged again, gives
# the same rows byte for byte.
test_replay() {
    local run=$work/replay
    mkdir -p "$run"
    start_sim sim-record --engine 16v --scenario drive || return
    "$cli" --port "$sim_port" --engine 16v-na log --seconds 4 --output "$run/recorded.csv" >/dev/null 2>&1
    stop_pid "$sim_pid"
    start_sim sim-replay --engine 16v --replay "$run/recorded.csv" || return
    "$cli" --port "$sim_port" --engine 16v-na log --seconds 4 --output "$run/replayed.csv" >/dev/null 2>&1
    check "the replayed drive logs exits 0" test $? -eq 0
    stop_pid "$sim_pid"
    local rows
    rows=$(($(wc -l <"$run/recorded.csv") < $(wc -l <"$run/replayed.csv") ? $(wc -l <"$run/recorded.csv") : $(wc -l <"$run/replayed.csv")))
    check "both logs hold rows" test "$rows" -ge 6
    check "the rows are the same byte for byte" cmp <(head -n "$rows" "$run/recorded.csv") <(head -n "$rows" "$run/replayed.csv")
    check "the recording's rows are not all alike" test "$(tail -n +2 "$run/recorded.csv" | sort -u | wc -l)" -ge 5
    "$ecusim" --replay "$work/log/nothing.csv" >/dev/null 2>"$run/missing.err"
    check "a missing log stops the simulator with 1" test $? -eq 1
    check "naming it" has_line "$run/missing.err" \
        "dashvane-ecusim: cannot open $work/log/nothing.csv: No such file or directory"
}

# check against the simulator in each of its adapter modes: the exit code
# and the verdict rows that tell the mode apart.
test_check() {
    local name sim_args check_args code rows cases
    if [ -z "$windows" ]; then
        cases=$(cat <<'CASES'
healthy|--engine 16v --scenario idle|--engine 16v-na|0|open +ok +opened for exclusive use;rate 7680 +ok +driver reports 7680 baud;echo +ok +no echo;live poll +ok +15 of 15 requests answered in [0-9.]+ s
echoing|--engine 16v --echo|--engine 16v-na|1|echo +fail +each byte written comes back;live poll +fail +.*each by the echo of its request
silent|--engine 16v --fault silent|--engine 16v-turbo|1|echo +ok;live poll +fail +0 of 15 requests answered
rate-limited|--engine 16v --standard-rates-only|--engine 16v-na|1|rate 7680 +ok +driver reports 7680 baud;live poll +fail +0 of 15 requests answered.*does not make 7680 baud
no-engine|--engine 16v --echo||0|echo +warn +each byte written comes back.*fine for the 20V link;all checks passed|0 failed, 1 with a warning
20v-turbo|--engine 20v-turbo|--engine 20v-turbo|0|echo +ok +each byte written comes back.*as the 20V link expects;wake-up +ok +ID response 55 01 8a 20 00 10: looks like a 20V ECU
20v-turbo-rate-limited|--engine 20v-turbo --standard-rates-only|--engine 20v-turbo|1|wake-up +fail +(no|a short) ID response after 0x10 at 5 baud
CASES
)
    else
        # The Windows form's rows: the driver from SETUPAPI (none under
        # Wine), the latency timer, and the rates read back, where Wine's
        # pty reports 38400 for 7680: so every 16V check fails its rate row
        # here, truthfully, and exits 1.
        cases=$(cat <<'CASES'
healthy|--engine 16v --scenario idle|--engine 16v-na|1|device +warn +not listed by SETUPAPI;open +ok +opened for exclusive use;rate 7680 +fail +driver reports 38400 baud for 7680;rate 4800 +ok +driver reports 4800 baud;latency +ok;echo +ok +no echo;live poll +ok +15 of 15 requests answered in [0-9.]+ s
echoing|--engine 16v --echo|--engine 16v-na|1|echo +fail +each byte written comes back;live poll +fail +.*each by the echo of its request
silent|--engine 16v --fault silent|--engine 16v-turbo|1|echo +ok;live poll +fail +0 of 15 requests answered
no-engine|--engine 16v --echo||1|echo +warn +each byte written comes back.*fine for the 20V link
20v-turbo|--engine 20v-turbo|--engine 20v-turbo|0|rate 7680 +warn +driver reports 38400 baud;5 baud +ok +not listed by SETUPAPI, and the driver takes 5 baud \(it reports 38400 baud\): the address byte is written plainly;echo +ok +each byte written comes back.*as the 20V link expects;wake-up +ok +ID response 55 01 8a 20 00 10: looks like a 20V ECU
CASES
)
        skip_case "check on the rate-limited simulators (16V, 20V Turbo)" "under Wine a pty stays at 38400 whatever rate is asked, so the simulator cannot play an adapter that lacks 7680 or 5 baud; the rate read-back is checked in the healthy case"
    fi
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
    done <<<"$cases"

    # The last line in plain words, naming the port as the table's title
    # does; an echoing adapter is told what to use.
    port_of() { head -1 "$work/check-$1.out"; }
    check "a healthy check ends in plain words" has_line "$work/check-healthy.out" \
        "$(port_of healthy): the cable answers; the ECU answered 15 of 15 requests"
    check "a silent ECU is told in plain words" has_line "$work/check-silent.out" \
        "no ECU answered on $(port_of silent): is the ignition on?"
    check "so is an echo that is all the line gives" has_line "$work/check-echoing.out" \
        "no ECU answered on $(port_of echoing): is the ignition on?"
    check "a 20V Turbo answer too" has_line "$work/check-20v-turbo.out" \
        "$(port_of 20v-turbo): the cable answers; the ECU sent its ID response"
    check "an echoing adapter is told what it is and what to use" grep -Eq \
        "^  echo +fail +.*a K-line interface that echoes; the 16V dialogue needs one that does not: use a USB-serial cable without echo" \
        "$work/check-echoing.out"

    # --json: one object per port, a line each, with its rows.
    start_sim sim-check-json --engine 16v --scenario idle || return
    "$cli" --port "$sim_port" --engine 16v-na check --json >"$work/check-json.out" 2>"$work/check-json.err"
    local json_code=$? failed=0
    # Wine's 38400 fails the rate row.
    [ -n "$windows" ] && failed=1
    check "check --json exits $failed" test "$json_code" -eq "$failed"
    stop_pid "$sim_pid"
    check "check --json gives the port, its rows and the counts" test "$(python3 -c '
import json, sys
lines = open(sys.argv[1]).read().splitlines()
o = json.loads(lines[0])
rows = {r["check"]: r["verdict"] for r in o["rows"]}
print(len(lines), o["port"] == sys.argv[2], rows["open"], rows["live poll"], o["failed"])' "$work/check-json.out" "$sim_port")" = "1 True ok ok $failed"

    # Another program holding the port is named; once it is gone the port
    # opens again (nothing left locked). On Windows the holder cannot be
    # named, and COM2 stands in for a held port (see wine.sh).
    if [ -n "$windows" ]; then
        "$cli" --port COM2 check >"$work/check-held.out" 2>&1
        check "a held port exits 4" test $? -eq 4
        check "a held port says so" grep -Eq "^  open +fail +.*in use by another program" "$work/check-held.out"
    else
    start_sim sim-check-held --engine 16v --stay || return
    sleep 60 <>"$sim_port" &
    local holder=$!
    started_pids+=("$holder")
    # The port is opened before the exec, so sleep's name means it is held.
    wait_until 10 file_has "/proc/$holder/comm" '^sleep$' || fail "the holder did not start"
    "$cli" --port "$sim_port" check >"$work/check-held.out" 2>&1
    check "a held port exits 4" test $? -eq 4
    check "a held port names its holder" grep -Eq "^  open +fail +.*sleep \(pid $holder\)" "$work/check-held.out"
    stop_pid "$holder"
    "$cli" --port "$sim_port" check >"$work/check-again.out" 2>&1
    check "the port opens after the check and its holder are gone" test $? -eq 0
    stop_pid "$sim_pid"
    fi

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
    local path expect cases
    if [ -z "$windows" ]; then
        cases=$(cat <<CASES
/dev/null|not a terminal
$work|a directory
$work/fifo|a FIFO
$work/plain|a regular file
$long|the path is 5005 characters long
/nonexistent/ttyECU|No such file or directory
CASES
)
    else
        cases=$(cat <<CASES
/dev/null|a device, but not a serial port
NUL|a device, but not a serial port
$work|a directory
$work/fifo|a pipe
$work/plain|a regular file
$long|the path is 5005 characters long
/nonexistent/ttyECU|$no_dir\$
CASES
)
    fi
    while IFS='|' read -r path expect; do
        "$cli" --port "$path" check >"$work/bad.out" 2>"$work/bad.err"
        local got=$?
        check "check on $expect exits 4" test "$got" -eq 4
        check "check on $expect says why in one line" test "$(wc -l <"$work/bad.err")" -eq 1 -a ! -s "$work/bad.out"
        check "check on $expect: $(cat "$work/bad.err")" grep -q "$expect" "$work/bad.err"
    done <<<"$cases"
}

# A real full disk where a tmpfs can be mounted (root, a mount namespace):
# 4 KB left for the log, then the space given back while it runs. The rows
# lost meanwhile are counted, and the rows after are whole.
test_full_tmpfs() {
    if [ -n "$windows" ]; then
        skip_case "a full tmpfs" "the tmpfs is mounted in a mount namespace that would need a Wine session of its own; the full disk case (a file size limit) runs"
        return
    fi
    if [ ${#hide_ports[@]} -eq 0 ]; then
        echo "skip: a full tmpfs (needs root and a mount namespace to mount one)"
        return
    fi
    local run=$work/tmpfs
    mkdir -p "$run/disk"
    start_sim sim-tmpfs --engine 16v --scenario drive || return
    # All inside the namespace, which ends with the mount: the log is
    # copied out before.
    cat >"$run/inside.sh" <<'INSIDE'
set -u
disk=$1 cli=$2 port=$3 out=$4
mount -t tmpfs -o size=64k none "$disk" || exit 90
head -c $((60 * 1024)) /dev/zero >"$disk/filler"
cd "$disk" || exit 91
"$cli" --port "$port" --engine 16v-na log >"$out/out" 2>"$out/err" &
pid=$!
waited=0
until grep -q 'rows are being lost' "$out/err"; do sleep 0.05; waited=$((waited + 1)); [ $waited -lt 400 ] || exit 92; done
grep -c $'\r$' "$disk/engine details.csv" >"$out/lines-when-full"
rm "$disk/filler"
until [ "$(grep -c $'\r$' "$disk/engine details.csv")" -ge $(($(cat "$out/lines-when-full") + 3)) ]; do
    sleep 0.05; waited=$((waited + 1)); [ $waited -lt 800 ] || exit 93
done
kill -INT $pid
wait $pid
echo $? >"$out/code"
cp "$disk/engine details.csv" "$out/log.csv"
INSIDE
    unshare -m --propagation private bash "$run/inside.sh" "$run/disk" "$cli" "$sim_port" "$run"
    check "the tmpfs run went through ($?)" test -f "$run/log.csv"
    stop_pid "$sim_pid"
    check "a full tmpfs exits 1" test "$(cat "$run/code" 2>/dev/null)" = 1
    check "its rows are whole, also after the space came back" rows_whole "$run/log.csv"
    check "rows came after the space did" test "$(wc -l <"$run/log.csv")" -ge $(($(cat "$run/lines-when-full") + 3))
    check "the loss is counted" grep -q '^dashvane-cli: lost [1-9][0-9]* rows that could not be written: No space left on device$' "$run/err"
    check "and told once" test "$(grep -c '^\[File Error\]$' "$run/err")" -eq 1
}

# What an owner meets first, in one line each with its exit code: a log
# or a snapshot that cannot be had with the engine given, an output that
# exists, the environment's defaults (an option given wins), and a port
# that cannot be opened said without the desktop program's boxes.
test_owner_refusals() {
    local code expect env args run=$work/refusals
    mkdir -p "$run"
    : >"$run/kept.png"
    while IFS='|' read -r code expect env args; do
        eval "set -- $args"
        local -a vars=()
        [ "$env" = - ] || read -ra vars <<<"$env"
        (cd "$run" && exec env "${vars[@]}" "$cli" "$@") >"$run/out" 2>"$run/err"
        local got=$?
        check "'$env ${args:0:60}' exits $code" test "$got" -eq "$code"
        check "'$env ${args:0:60}' says in one line: ${expect:0:100}" \
            test "$(cat "$run/err")" = "$expect"
    done <<CASES
2|dashvane-cli: log needs a 16V engine; a 20V ECU sends no live data|-|--port /nonexistent/ttyECU --engine 20v-na log
2|dashvane-cli: log needs a 16V engine; a 20V ECU sends no live data|-|--engine 20v-turbo log --seconds 2
2|dashvane-cli: snapshot needs --engine (see --help)|-|--port /nonexistent/ttyECU snapshot x.png
1|dashvane-cli: kept.png exists; give --force to replace it, or another file with FILE.png|-|--port /nonexistent/ttyECU --engine 16v-na snapshot kept.png
1|dashvane-cli: kept.png exists; give --force to replace it, or another file with --snapshot|-|--port /nonexistent/ttyECU --engine 16v-na log --snapshot kept.png -o new.csv
4|dashvane-cli: cannot open /nonexistent/ttyECU: $no_port|-|--port /nonexistent/ttyECU --engine 16v-na snapshot kept.png --force
4|dashvane-cli: cannot open /nonexistent/ttyECU: $no_port|DASHVANE_PORT=/nonexistent/ttyECU|ram
4|dashvane-cli: cannot open /nonexistent/other: $no_port|DASHVANE_PORT=/nonexistent/ttyECU|--port /nonexistent/other ram
4|dashvane-cli: cannot open /nonexistent/ttyECU: $no_port|DASHVANE_PORT=/nonexistent/ttyECU DASHVANE_ENGINE=16v-turbo|log -o env.csv
2|dashvane-cli: DASHVANE_ENGINE is one of 16v-na, 16v-turbo, 20v-na, 20v-turbo, not '8v' (see --help)|DASHVANE_ENGINE=8v|--port /nonexistent/ttyECU ram
2|dashvane-cli: log needs a 16V engine; a 20V ECU sends no live data|DASHVANE_ENGINE=20v-na|--port /nonexistent/ttyECU log
4|dashvane-cli: cannot open /nonexistent/ttyECU: $no_port|DASHVANE_ENGINE=20v-na|--port /nonexistent/ttyECU --engine 16v-na log -o env.csv
1|dashvane-cli: cannot open missing.csv: $no_file_crt|DASHVANE_PORT=/nonexistent/ttyECU DASHVANE_ENGINE=16v-na|plot missing.csv
CASES
    check "the refused outputs are as they were" test ! -s "$run/kept.png" -a ! -e "$run/new.csv" -a ! -e "$run/env.csv"
    env -u DASHVANE_PORT "$cli" --help >"$run/help"
    check "--help tells of DASHVANE_PORT" grep -q '^  DASHVANE_PORT  *the port when --port is not given$' "$run/help"
    check "--help tells of DASHVANE_ENGINE" grep -q '^  DASHVANE_ENGINE  *the engine when --engine is not given$' "$run/help"
    if [ -n "$windows" ]; then
        skip_case "a port the user may not open" "Windows has no device permissions of this kind"
        return
    fi
    # Root opens any device: the program runs as nobody on the simulator's pty.
    start_sim sim-denied --engine 16v --scenario idle --stay || return
    setpriv --reuid 65534 --regid 65534 --clear-groups "$cli" --port "$sim_port" ram >/dev/null 2>"$run/denied.err"
    check "a port the user may not open exits 4" test $? -eq 4
    check "and says how to be let in, in one line" test "$(cat "$run/denied.err")" = \
        "dashvane-cli: cannot open $sim_port: permission denied: add yourself to the dialout group (sudo usermod -aG dialout \$USER, then log in again)"
    stop_pid "$sim_pid"
}

# Ctrl-C in the middle of a poll: no row mixes two polls. A known log is
# replayed with late replies (a poll then takes about a second), and the
# program is interrupted while a request waits for its reply; every row
# written is one of the known log's, and the cut poll is counted.
test_interrupted_poll() {
    local known try run
    known=$(realpath "$(dirname "$0")/../../qemu/drive.csv")
    for try in 1 2 3; do
        run=$work/interrupted-$try
        mkdir -p "$run"
        start_sim "sim-interrupted-$try" --engine 16v --replay "$known" --loop --fault late=60 || return
        (cd "$run" && exec "$cli" --port "$sim_port" --engine 16v-na log) >"$run/out" 2>"$run/err" &
        local pid=$!
        started_pids+=("$pid")
        # Rows from the first polls, then a request that waits for its reply.
        wait_until 60 file_lines_at_least "$run/engine details.csv" $((1 + try)) &&
            wait_until 10 sh -c "tail -1 '$work/sim-interrupted-$try.transcript' | grep -q ' rx 0x0[2-9a-f]'" ||
            { fail "interrupted poll $try: no poll under way"; stop_pid "$pid"; stop_pid "$sim_pid"; continue; }
        kill -INT "$pid"
        wait_until 10 gone "$pid" || fail "interrupted poll $try: still running"
        wait "$pid"
        check "Ctrl-C in poll $((try + 1)) exits 0" test $? -eq 0
        stop_pid "$sim_pid"
        local odd
        odd=$(tail -n +2 "$run/engine details.csv" | tr -d '\r' | grep -vxF -f <(tail -n +2 "$known" | tr -d '\r') | head -1)
        check "every row is one of the known log's${odd:+ (not: $odd)}" test -z "$odd"
        check "the cut poll is counted" has_line "$run/out" "skipped the poll under way when stopped: no row for it"
    done
}

# The 20V Turbo start-up on a dropped line, run to its end (about 140 s
# of the protocol's time-outs, so a ctest of its own runs it beside the
# rest): a status line on a terminal meanwhile, and the identification
# marked incomplete with exit 1.
test_20v_dropped() {
    if [ -n "$windows" ]; then
        skip_case "the 20V dropped line to its end" "the table under Wine runs the stop on it; this one's terminal is a pty of script(1)"
        return
    fi
    local run=$work/dropped
    mkdir -p "$run"
    start_sim sim-dropped --engine 20v-turbo --scenario line-dropped || return
    (cd "$run" && exec script -qec "'$cli' --port '$sim_port' --engine 20v-turbo snapshot dash.png --ticks 1" /dev/null) >"$run/tty" 2>&1 </dev/null
    check "a start-up whose line dropped exits 1" test $? -eq 1
    stop_pid "$sim_pid"
    check "a status line told what it waited for" grep -aq 'waiting for block [0-9]* from the ECU, [0-9]* s' "$run/tty"
    check "the identification is marked incomplete" \
        grep -aq '^dashvane-cli: the identification is incomplete: the link ended before its last block' "$run/tty"
    check "and no snapshot was made of it" test ! -e "$run/dash.png"
}

# DASHVANE_CLI_CASES="test_ram test_log" runs only those.
for case in test_failures test_full_disk test_full_tmpfs test_cable_pulled test_20v_line_watched test_stop \
    test_stop_readout test_terminals test_hostile_names test_port_in_use test_check test_ram test_json_and_no_reply \
    test_kept_log test_log_lock test_identification test_replay test_questions test_snapshot test_log test_plot \
    test_hostile_outputs test_faults test_clear_checked test_actuator_reports test_transcript test_owner_refusals \
    test_interrupted_poll; do
    if [[ " ${DASHVANE_CLI_CASES:-$case} " == *" $case "* ]]; then
        case_started=$SECONDS
        "$case"
        echo "--- $case: $((SECONDS - case_started)) s"
    fi
done
# Only when asked for by name (its own ctest).
[[ " ${DASHVANE_CLI_CASES:-} " == *" test_20v_dropped "* ]] && test_20v_dropped
if [ -n "$windows" ]; then
    echo "skipped on Windows: ${#windows_skipped[@]}"
    printf '  %s\n' "${windows_skipped[@]}"
fi
[ "$failures" -eq 0 ]
