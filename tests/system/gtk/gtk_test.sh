#!/usr/bin/env bash
# The desktop program under Xvfb, driven through its menus with xdotool,
# against the simulated ECU: title and port list, the engine and the polls,
# the log, the exit, the no-port box.
#
# gtk_test.sh DASHVANE ECUSIM WORKDIR
source "$(dirname "$0")/../lib.sh"
dashvane=$(realpath "$1")
ecusim=$(realpath "$2")
fresh_work "$3"

# menu WINDOW KEYS...: real key strokes (XTEST) to the window, focused
# first as there is no window manager. Keys sent as events to one window
# (xdotool key --window) reach a modal box that opens meanwhile out of order
# and can answer it.
menu() {
    xdotool windowfocus --sync "$1"
    shift
    xdotool key --delay 50 "$@"
}

# A locale with a decimal comma, made for the test where the locale
# sources are installed: GTK takes the user's locale, and the log must not.
comma_locale=()
make_comma_locale() {
    mkdir -p "$work/locale"
    if localedef -i de_DE -f UTF-8 "$work/locale/de_DE.UTF-8" 2>/dev/null; then
        comma_locale=(env LOCPATH="$work/locale" LC_ALL=de_DE.UTF-8)
    else
        echo "skip: the drive under a decimal-comma locale (no locale sources)"
    fi
}

# Every row: ten "%f", three bytes, the empty column, ten percentages.
rows_keep_their_format() {
    local num='-?[0-9]+\.[0-9]{6}'
    local row="^$num(, $num){9}(, [0-9]+){3}, (, [0-9]+){10}"$'\r$'
    [ "$(tail -n +2 "$1" | wc -l)" -ge 1 ] && ! tail -n +2 "$1" | grep -Eqv "$row"
}

test_drive() {
    local run=$work/drive
    mkdir -p "$run"
    start_sim sim16v --engine 16v --scenario drive || return
    (cd "$run" && exec "${hide_ports[@]}" "${comma_locale[@]}" "$dashvane" --port "$sim_port" --trace) 2>"$run/trace" &
    local pid=$!
    started_pids+=("$pid")

    local win
    win=$(find_window '^Dashvane V0.3') || { fail "no main window"; return; }
    check "the start-up title" window_name_is "$win" "Dashvane V0.3"
    check "the named port is listed first" file_has "$run/trace" "^port 0 ($sim_port)\$"

    local before
    before=$(requests_in "$work/sim16v.transcript" | wc -l)
    check "no request before an engine is chosen" test "$before" -eq 0
    check "the status line asks for the engine" \
        wait_until 5 file_has "$run/trace" '^status choose the engine (Engine menu)$'
    import -window "$win" "$work/status-choose.png" 2>/dev/null || fail "no screenshot of the status line"

    menu "$win" alt+e Return
    check "16V NA gives its title" wait_until 5 window_name_is "$win" "Dashvane V0.3 - 16V NA"
    # Two polls of fifteen requests, the first starting with request 1.
    check "the simulator sees the polls" wait_until 10 request_count_at_least "$work/sim16v.transcript" 30

    menu "$win" alt+l Return
    check "Logging on sets its check mark" wait_until 5 file_has "$run/trace" '^check 40012 on$'
    check "rows reach the log while it is on" wait_until 10 file_lines_at_least "$run/engine details.csv" 4
    check "the status line tells the log and its rows" wait_until 5 file_has "$run/trace" \
        "^status answering 15 of 15; logging to $run/engine details.csv, [1-9][0-9]* rows\$"
    import -window "$win" "$work/status-logging.png" 2>/dev/null || fail "no screenshot of the status line"
    import -window root "$work/dashboard.png" 2>/dev/null || fail "no screenshot"
    menu "$win" alt+l Down Return
    check "Logging off sets its check mark" wait_until 5 file_has "$run/trace" '^check 40013 on$'
    check "the log starts with its header" test "$(head -1 "$run/engine details.csv")" = "$csv_header"

    menu "$win" alt+f x
    if wait_until 10 gone "$pid"; then
        wait "$pid"
        check "E&xit ends with 0" test $? -eq 0
    else
        fail "E&xit did not end the program"
    fi
    local rows
    rows=$(($(wc -l <"$run/engine details.csv") - 1))
    check "the log keeps its rows after the exit ($rows)" test "$rows" -ge 3
    check "the rows keep the decimal point and their columns in any locale" \
        rows_keep_their_format "$run/engine details.csv"
    stop_pid "$sim_pid"
}

# A box's own loop keeps the ticks going: with the log file unopenable
# (a directory of its name) "Logging on" shows its box, and the polls go on
# while it is up.
test_box_keeps_ticking() {
    local run=$work/box
    mkdir -p "$run/engine details.csv"
    start_sim sim-box --engine 16v --scenario idle || return
    (cd "$run" && exec "${hide_ports[@]}" "$dashvane" --port "$sim_port" --engine 16v-na --trace) 2>"$run/trace" &
    local pid=$!
    started_pids+=("$pid")
    local win box
    win=$(find_window '^Dashvane V0.3 - 16V NA$') || { fail "no main window"; return; }
    menu "$win" alt+l Return
    find_window '^File Error$' >/dev/null || { fail "no File Error box"; return; }
    check "the File Error text" file_has "$run/trace" '^box File Error: Unable to open the log file...$'
    local polled
    polled=$(requests_in "$work/sim-box.transcript" | wc -l)
    check "ticks go on while the box is up" \
        wait_until 5 request_count_at_least "$work/sim-box.transcript" $((polled + 30))
    check "the box is still up meanwhile" window_up '^File Error$'
    check "nothing answered it meanwhile" not file_has "$run/trace" '^answer File Error'
    box=$(find_window '^File Error$') && menu "$box" Return
    check "Return answers it" wait_until 5 file_has "$run/trace" '^answer File Error: ok$'
    check "the log stays off" wait_until 5 file_has "$run/trace" '^check 40013 on$'
    check "the status line tells the path and the reason" wait_until 5 file_has "$run/trace" \
        "^status answering 15 of 15; cannot log to $run/engine details.csv: Is a directory\$"
    import -window "$win" "$work/status-log-error.png" 2>/dev/null || fail "no screenshot of the status line"
    menu "$win" alt+f x
    wait_until 10 gone "$pid" || fail "E&xit did not end the program"
    stop_pid "$sim_pid"
}

# "Logging on" on a log the headless program writes: refused, the box as
# for any log that cannot be opened, the reason in the status line, and the
# other program's rows left alone.
test_log_being_written() {
    local run=$work/locked
    mkdir -p "$run"
    start_sim sim-writer --engine 16v --scenario drive || return
    local writer_sim=$sim_pid
    # It logs until stopped, so it still writes whenever the window asks.
    (cd "$run" && exec "$(dirname "$dashvane")/dashvane-cli" --port "$sim_port" --engine 16v-na log) >"$run/cli.out" 2>"$run/cli.err" &
    local writer=$!
    started_pids+=("$writer")
    wait_until 20 file_lines_at_least "$run/engine details.csv" 2 || { fail "the headless log wrote no rows"; stop_pid "$writer"; stop_pid "$writer_sim"; return; }
    start_sim sim-locked --engine 16v --scenario idle || return
    (cd "$run" && exec "${hide_ports[@]}" "$dashvane" --port "$sim_port" --engine 16v-na --trace) 2>"$run/trace" &
    local pid=$!
    started_pids+=("$pid")
    local win box
    win=$(find_window '^Dashvane V0.3 - 16V NA$') || { fail "no main window"; return; }
    menu "$win" alt+l Return
    box=$(find_window '^File Error$') || { fail "no File Error box"; return; }
    check "the status line names the writer" \
        wait_until 5 file_has "$run/trace" "^status .*engine details.csv is being written by another dashvane-cli (PID $writer)\$"
    menu "$box" Return
    check "the log stays off" wait_until 5 file_has "$run/trace" '^check 40013 on$'
    menu "$win" alt+f x
    wait_until 10 gone "$pid" || fail "E&xit did not end the program"
    kill -INT "$writer"
    wait_until 10 gone "$writer" || fail "the headless log goes on after Ctrl-C"
    wait "$writer"
    local rows
    rows=$(sed -n 's/^wrote \([0-9]*\) rows to .*/\1/p' "$run/cli.out")
    check "the headless log keeps its $rows rows" test "$(wc -l <"$run/engine details.csv")" -eq $((rows + 1))
    stop_pid "$sim_pid"
    stop_pid "$writer_sim"
}

test_no_port() {
    if [ ${#hide_ports[@]} -eq 0 ]; then
        echo "skip: no-port box (needs root and a mount namespace to hide the ports)"
        return
    fi
    "${hide_ports[@]}" "$dashvane" --trace 2>"$work/noport.trace" &
    local pid=$!
    started_pids+=("$pid")
    local box
    box=$(find_window '^Dashvane - Port Error$') || { fail "no no-port box"; return; }
    check "the no-port text" file_has "$work/noport.trace" \
        "^box Dashvane - Port Error: I'm sorry - I can't find any serial or USB ports. Please attach one and restart the program.\$"
    menu "$box" Return
    if wait_until 10 gone "$pid"; then
        wait "$pid"
        check "no port ends with 0" test $? -eq 0
    else
        fail "the program goes on after the no-port box"
    fi
}

# A port that another program holds: the open-failure boxes name the cause,
# then the program ends as on any failed open.
test_port_in_use() {
    start_sim sim-busy --engine 16v --stay || return
    (exec 9<>"$sim_port" && flock 9 && exec sleep 60) &
    local holder=$!
    started_pids+=("$holder")
    wait_until 5 sh -c "! flock -n '$sim_port' true" || { fail "the holder took no lock"; return; }
    "${hide_ports[@]}" "$dashvane" --port "$sim_port" --trace 2>"$work/busy.trace" &
    local pid=$! box
    started_pids+=("$pid")
    box=$(find_window '^GetLastError$') || { fail "no GetLastError box"; return; }
    check "the reason is the other program" file_has "$work/busy.trace" '^box GetLastError: in use by another program$'
    menu "$box" Return
    box=$(find_window '^Serial port error$') || { fail "no Serial port error box"; return; }
    menu "$box" Return
    if wait_until 10 gone "$pid"; then
        wait "$pid"
        check "a held port ends the program with 0" test $? -eq 0
    else
        fail "the program goes on after a held port"
    fi
    stop_pid "$holder"
    stop_pid "$sim_pid"
}

# The cable pulled and plugged back (the simulator killed, its link gone,
# a new one on the same link): the status line under the dashboard follows.
# status_shown_anew WINDOW BEFORE.png AFTER.png: a screenshot of the window
# whose status line (its last 20 rows) differs from BEFORE's.
status_shown_anew() {
    import -window "$1" "$3" 2>/dev/null || return 1
    ! cmp -s <(convert "$2" -gravity South -crop 630x20+0+0 +repage rgb:- 2>/dev/null) \
        <(convert "$3" -gravity South -crop 630x20+0+0 +repage rgb:- 2>/dev/null)
}

test_cable_pulled() {
    local run=$work/pulled link=$work/pulled/ecu
    mkdir -p "$run"
    start_sim sim-pulled-1 --engine 16v --scenario idle --link "$link" || return
    (cd "$run" && exec "${hide_ports[@]}" "$dashvane" --port "$link" --engine 16v-na --trace) 2>"$run/trace" &
    local pid=$!
    started_pids+=("$pid")
    local win
    win=$(find_window '^Dashvane V0.3 - 16V NA$') || { fail "no main window"; return; }
    check "the status line counts the replies" wait_until 10 file_has "$run/trace" '^status answering 15 of 15$'
    import -window "$win" "$work/status-live.png" 2>/dev/null
    kill -KILL "$sim_pid"
    wait "$sim_pid" 2>/dev/null
    rm -f "$link"
    check "the status line tells the loss and the values' age" wait_until 10 file_has "$run/trace" \
        '^status adapter lost; not live: the values are from [0-2][0-9]:[0-5][0-9]:[0-5][0-9]$'
    check "and shows it" wait_until 5 status_shown_anew "$win" "$work/status-live.png" "$work/status-not-live.png"
    start_sim sim-pulled-2 --engine 16v --scenario idle --link "$link" || return
    check "the new ECU is polled" wait_until 10 request_count_at_least "$work/sim-pulled-2.transcript" 30
    check "the status line tells the replies again" \
        wait_until 10 sh -c "grep -A100 '^status adapter lost' '$run/trace' | grep -q '^status answering 15 of 15\$'"
    import -window "$win" "$work/status-line.png" 2>/dev/null || fail "no screenshot of the status line"
    menu "$win" alt+f x
    wait_until 10 gone "$pid" || fail "E&xit did not end the program"
    stop_pid "$sim_pid"
}

# A silent ECU: the status line says so once a poll's worth of requests
# went unanswered.
test_status_silent() {
    start_sim sim-quiet --engine 16v --fault silent || return
    "${hide_ports[@]}" "$dashvane" --port "$sim_port" --engine 16v-na --trace 2>"$work/quiet.trace" &
    local pid=$!
    started_pids+=("$pid")
    check "no reply is told" wait_until 20 file_has "$work/quiet.trace" '^status no reply from the ECU$'
    stop_pid "$pid"
    stop_pid "$sim_pid"
}

# A full disk (a file size limit, SIGXFSZ ignored): the loss is told once
# in a File Error box, logging stays on, and the rows on disk stay whole.
test_full_disk() {
    local run=$work/full
    mkdir -p "$run"
    start_sim sim-full --engine 16v --scenario drive || return
    (cd "$run" && ulimit -f 1 && trap '' XFSZ &&
        exec "${hide_ports[@]}" "$dashvane" --port "$sim_port" --engine 16v-na --trace) 2>"$run/trace" &
    local pid=$! win box
    started_pids+=("$pid")
    win=$(find_window '^Dashvane V0.3 - 16V NA$') || { fail "no main window"; return; }
    menu "$win" alt+l Return
    box=$(find_window '^File Error$') || { fail "no File Error box"; return; }
    check "the box tells the loss" file_has "$run/trace" '^box File Error: Unable to write to the log file...$'
    menu "$box" Return
    check "it is answered" wait_until 5 file_has "$run/trace" '^answer File Error: ok$'
    check "logging stays on" not file_has "$run/trace" '^check 40013 on$'
    check "ticks go on" wait_until 10 request_count_at_least "$work/sim-full.transcript" 150
    check "told once" test "$(grep -c '^box File Error' "$run/trace")" -eq 1
    menu "$win" alt+f x
    wait_until 10 gone "$pid" || fail "E&xit did not end the program"
    stop_pid "$sim_pid"
    check "the rows on disk are whole" rows_keep_their_format "$run/engine details.csv"
    check "and end with CR LF" test "$(tail -c 2 "$run/engine details.csv" | od -An -tx1 | tr -d ' ')" = 0d0a
}

# --transcript: the program's side of the simulator's transcript, the
# bytes in order; a FIFO refused before the port opens.
test_transcript() {
    start_sim sim-tr --engine 16v --scenario idle || return
    "${hide_ports[@]}" "$dashvane" --port "$sim_port" --engine 16v-na --transcript "$work/gtk.transcript" 2>"$work/tr.err" &
    local pid=$! win
    started_pids+=("$pid")
    win=$(find_window '^Dashvane V0.3 - 16V NA$') || { fail "no main window with --transcript"; return; }
    wait_until 10 request_count_at_least "$work/sim-tr.transcript" 30
    menu "$win" alt+f x
    wait_until 10 gone "$pid" || fail "E&xit did not end the program"
    stop_pid "$sim_pid"
    local written received
    written=$(awk '$2 == "tx" { print $3 }' "$work/gtk.transcript" | paste -sd ' ')
    received=$(awk '$2 == "rx" { print $3 }' "$work/sim-tr.transcript" | paste -sd ' ')
    check "the transcript's bytes written are the simulator's received" test -n "$written" -a "$written" = "$received"
    check "it ends with the close" test "$(tail -1 "$work/gtk.transcript" | cut -d' ' -f2)" = close

    mkfifo "$work/tr.fifo"
    start_sim sim-tr-fifo --engine 16v || return
    "$dashvane" --port "$sim_port" --transcript "$work/tr.fifo" 2>"$work/tr-fifo.err"
    check "a FIFO as the transcript exits 1" test $? -eq 1
    stop_pid "$sim_pid"
    check "with its reason" grep -qxF "dashvane: cannot write $work/tr.fifo: a FIFO, not a regular file" "$work/tr-fifo.err"
    check "before the port opens" test -z "$(requests_in "$work/sim-tr-fifo.transcript")"
}

test_command_line() {
    local out
    out=$("$dashvane" --help)
    check "--help exits 0 and tells of --port" grep -q -- '--port PATH' <<<"$out"
    local expect args long_path
    long_path=$(printf '/d%.0s' {1..2050})
    while IFS='|' read -r expect args; do
        eval "set -- $args"
        "$dashvane" "$@" 2>"$work/bad.err"
        check "'${args:0:40}' exits 2" test $? -eq 2
        check "'${args:0:40}' says: $expect" test "$(tail -1 "$work/bad.err")" = "$expect"
    done <<CASES
dashvane: unknown argument '--bogus' (see --help)|--bogus
dashvane: --port needs a device path (see --help)|--port ''
dashvane: --engine given twice (see --help)|--port /dev/null --engine 16v-na --engine 20v-na
dashvane: --port: the path is 4100 characters long; a path has at most 4095 (see --help)|--port $long_path
dashvane: unknown argument '--trace=yes' (see --help)|--trace=yes
CASES
}

# Drawing outside paint reaches the screen at once: against a silent ECU
# each request waits out the read time-out with the activity lamp red.
test_lamp() {
    start_sim sim-silent --engine 16v --fault silent || return
    "${hide_ports[@]}" "$dashvane" --port "$sim_port" --engine 16v-na 2>"$work/lamp.err" &
    local pid=$!
    started_pids+=("$pid")
    local win
    win=$(find_window '^Dashvane V0.3 - 16V NA$') || { fail "no main window for the lamp"; return; }
    wait_until 5 request_count_at_least "$work/sim-silent.transcript" 2
    # The lamp is the disc at (1, 1)-(15, 15) of the client area, under the
    # menu bar at the window's top left. Taken until red: a screenshot may
    # fall between two requests, or before the drawing reached the screen.
    check "the activity lamp is red during a request" wait_until 10 sh -c \
        "import -window '$win' -crop 20x60+0+0 '$work/lamp.png' 2>/dev/null && convert '$work/lamp.png' txt:- | grep -qi '#FF0000'"
    stop_pid "$pid"
    stop_pid "$sim_pid"
}

# With a silent ECU each poll holds the thread for about 7.7 s. The tick
# waits below input, so File > Exit, pressed once, ends the program after
# at most the poll in progress, not after polls that keep taking the
# thread back.
test_exit_with_silent_ecu() {
    start_sim sim-mute --engine 16v --fault silent || return
    "${hide_ports[@]}" "$dashvane" --port "$sim_port" --engine 16v-na 2>"$work/mute.err" &
    local pid=$!
    started_pids+=("$pid")
    local win
    win=$(find_window '^Dashvane V0.3 - 16V NA$') || { fail "no main window with a silent ECU"; return; }
    wait_until 5 request_count_at_least "$work/sim-mute.transcript" 2
    menu "$win" alt+f x
    # The poll in progress (up to 7.7 s) and the exit; the ticks that came
    # before the fix took a minute and more.
    check "File > Exit with a silent ECU ends the program at the end of the poll" wait_until 15 gone "$pid"
    stop_pid "$pid"
    stop_pid "$sim_pid"
}

# The program shows its own drawing without the paint handler; an expose
# from the window system runs it, as WM_PAINT does: the window uncovered
# after another window lay over it.
paints_in() { grep -c '^paint$' "$1"; }
test_expose_paints() {
    start_sim sim-expose --engine 16v --scenario idle || return
    "${hide_ports[@]}" "$dashvane" --port "$sim_port" --engine 16v-na --trace 2>"$work/expose.trace" &
    local pid=$!
    started_pids+=("$pid")
    local win
    win=$(find_window '^Dashvane V0.3 - 16V NA$') || { fail "no main window for the expose"; return; }
    wait_until 5 request_count_at_least "$work/sim-expose.transcript" 30
    local before
    before=$(paints_in "$work/expose.trace")
    wait_until 5 request_count_at_least "$work/sim-expose.transcript" 60
    check "the polls show their drawing without running the paint handler" \
        test "$(paints_in "$work/expose.trace")" -eq "$before"
    # No window manager: a new window lies where it asks, over the dashboard.
    eval "$(xdotool getwindowgeometry --shell "$win")"
    xmessage -geometry "300x200+$((X + 100))+$((Y + 100))" "over the dashboard" 2>/dev/null &
    local cover=$!
    started_pids+=("$cover")
    find_window '^xmessage$' >/dev/null || { fail "no covering window"; stop_pid "$pid"; return; }
    stop_pid "$cover"
    check "uncovering the window runs the paint handler" \
        wait_until 5 eval 'test "$(paints_in "$work/expose.trace")" -gt "$before"'
    stop_pid "$pid"
    stop_pid "$sim_pid"
}

test_command_line
make_comma_locale
start_xvfb || exit 1
test_lamp
test_exit_with_silent_ecu
test_expose_paints
test_transcript
test_status_silent
test_cable_pulled
test_full_disk
test_port_in_use
test_no_port
test_log_being_written
test_box_keeps_ticking
test_drive
echo "screenshot: $work/dashboard.png"
[ "$failures" -eq 0 ]
