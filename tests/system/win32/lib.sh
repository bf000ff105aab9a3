# Shared harness of the Win32 system tests: dashvane.exe under Wine on a
# virtual X display, COM1 mapped to a pseudo-terminal. Source it, call
# system_init, then start_xvfb and make_prefix once per run; each case
# runs in a subshell (run_case) and cleans up what it started.
#
# Everything started here is ended by its process id; the Wine server of
# the run's own prefix is ended with `wineserver -k`.
#
# To put something else behind COM1, set DASHVANE_PEER to its command line
# (split at spaces, never evaluated), or define peer_command after sourcing
# this file; it must exec the peer, so that the process id is the peer's.
# The peer prints a /dev/pts/N path on one of its first lines and keeps the
# pty open until it is ended. start_ecusim puts the simulated ECU there.

system_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$system_dir/../lib/transcript.sh"

# Seconds any wait may take before the case fails.
wait_limit=${DASHVANE_WAIT_LIMIT:-30}
# A wait for what the running program shows ends when it shows or when the
# program ends; this bound only keeps a hung program from holding the run.
program_wait_limit=${DASHVANE_PROGRAM_WAIT_LIMIT:-300}

DASHVANE_EXE=
WINCTL_EXE=
ECUSIM=
OUT_DIR=
XVFB_PID=
PROGRAM_PID=
PEER_PID=
PEER_PTY=
SIM_TRANSCRIPT=
ecusim_args=()
MAIN_XWIN=
FOUND_XWIN=
BOX_TEXT=
BOX_OWNER=
EXIT_CODE=
failures=0
passes=0

log() { printf '%s\n' "$*" >&2; }

# Ends the current case (a subshell of run_case) as failed.
fail()
{
    log "FAIL: $*"
    exit 1
}

expect_eq()
{
    local what=$1 actual=$2 expected=$3
    [ "$actual" = "$expected" ] ||
        fail "$what: expected [$expected], got [$actual]"
}

# system_init DASHVANE_EXE WINCTL_EXE OUT_DIR [ECUSIM]: ECUSIM is the
# simulator, a native program; a path that is not one ends the run.
system_init()
{
    DASHVANE_EXE=$(realpath "$1")
    WINCTL_EXE=$(realpath "$2")
    OUT_DIR=$3
    if [ -n "${4:-}" ]; then
        [ -x "$4" ] || { log "no simulator at $4: build the native programs first (make build)"; exit 1; }
        ECUSIM=$(realpath "$4")
    fi
    mkdir -p "$OUT_DIR"
    OUT_DIR=$(realpath "$OUT_DIR")
    local tool
    for tool in wine wineserver wineboot Xvfb xdotool import unshare python3; do
        command -v "$tool" >/dev/null || { log "missing tool: $tool (make deps)"; exit 1; }
    done
    export WINEPREFIX="$OUT_DIR/prefix"
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="
    trap stop_all EXIT
    trap 'exit 130' INT TERM
}

# Polls COMMAND until it succeeds or wait_limit seconds have passed.
wait_until()
{
    local what=$1
    shift
    local deadline=$((SECONDS + wait_limit))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
    log "  seen: $what"
}

# Polls COMMAND until it succeeds: while the program started last runs,
# up to program_wait_limit (a loaded machine may take long to show a
# window); once it has ended (or without one), wait_limit more at most, for
# what it may have started.
wait_for_program()
{
    local what=$1
    shift
    local deadline=$((SECONDS + program_wait_limit)) ended=
    until "$@"; do
        if [ -z "$ended" ] && program_gone; then
            ended=1
            [ $((SECONDS + wait_limit)) -lt "$deadline" ] && deadline=$((SECONDS + wait_limit))
        fi
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
    log "  seen: $what"
}

# Xvfb on a display number it picks itself (-displayfd), so parallel runs
# never meet on one display. A white root shows the black window's edges
# in the screenshot.
start_xvfb()
{
    local number_file="$OUT_DIR/xvfb.display"
    rm -f "$number_file"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -wr -nolisten tcp 3>"$number_file" 2>"$OUT_DIR/xvfb.log" &
    XVFB_PID=$!
    wait_until "X display" test -s "$number_file" || { log "Xvfb did not start"; exit 1; }
    export DISPLAY=":$(cat "$number_file")"
}

# A fresh prefix for this run only: one wineboot for every case.
make_prefix()
{
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    wineboot -i >"$OUT_DIR/wineboot.log" 2>&1 || true
    wineserver -w
    # No crash dialog: a crashing program is to fail its case, not wait for a click.
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
    wineserver -w
    [ -d "$WINEPREFIX/drive_c" ] || { log "wineboot made no prefix"; exit 1; }
}

# The registry maps the port (a symlink in dosdevices would be rewritten);
# the next Wine session reads it.
map_com1()
{
    wine reg add 'HKLM\Software\Wine\Ports' /v COM1 /t REG_SZ /d "$1" /f >/dev/null 2>&1 ||
        fail "cannot map COM1 to $1"
    restart_wine_session
}

unmap_com1()
{
    wine reg delete 'HKLM\Software\Wine\Ports' /v COM1 /f >/dev/null 2>&1 || true
    restart_wine_session
}

# A new session reads the port map again. Its server is started here, so
# it does not hold the first program's log open.
restart_wine_session()
{
    end_wine_session
    wineserver -p >>"$OUT_DIR/wineserver.log" 2>&1
}

end_wine_session()
{
    wineserver -k 2>/dev/null || true
    wineserver -w
}

peer_command()
{
    if [ ${#ecusim_args[@]} -gt 0 ]; then
        exec "$ECUSIM" "${ecusim_args[@]}"
    fi
    if [ -n "${DASHVANE_PEER:-}" ]; then
        local -a command
        read -ra command <<<"$DASHVANE_PEER"
        exec "${command[@]}"
    fi
    exec python3 "$system_dir/pty_holder.py" "$OUT_DIR/peer-received.bin"
}

# Starts the peer and sets PEER_PTY to its pseudo-terminal.
start_peer()
{
    local output="$OUT_DIR/peer.out"
    : >"$output"
    rm -f "$OUT_DIR/peer-received.bin"
    peer_command >"$output" 2>"$OUT_DIR/peer.err" &
    PEER_PID=$!
    wait_until "peer pty" grep -qE '/dev/pts/[0-9]+' "$output" || fail "the peer printed no pty path"
    PEER_PTY=$(grep -oE '/dev/pts/[0-9]+' "$output" | head -n 1)
}

# start_ecusim NAME ARGS...: the simulated ECU as the peer, its transcript
# in SIM_TRANSCRIPT ($OUT_DIR/NAME.transcript). It ends by itself when the
# program closes the line.
start_ecusim()
{
    [ -n "$ECUSIM" ] || fail "no simulator given to the run"
    SIM_TRANSCRIPT="$OUT_DIR/$1.transcript"
    shift
    rm -f "$SIM_TRANSCRIPT"
    ecusim_args=("$@" --transcript "$SIM_TRANSCRIPT")
    start_peer
}

peer_gone() { [ -z "$PEER_PID" ] || ! kill -0 "$PEER_PID" 2>/dev/null; }

# Waits for the peer to end by itself; its exit code must be 0.
wait_for_peer_exit()
{
    wait_until "the peer ended" peer_gone || fail "the peer did not end (stderr: $(cat "$OUT_DIR/peer.err"))"
    local code=0
    wait "$PEER_PID" || code=$?
    PEER_PID=
    expect_eq "the peer's exit code" "$code" 0
}

# start_program [WRAPPER...]: dashvane.exe in the background, optionally
# behind a wrapper command that ends by exec'ing its arguments.
start_program()
{
    (cd "$OUT_DIR" && exec "$@" wine "$DASHVANE_EXE") >"$OUT_DIR/program.log" 2>&1 &
    PROGRAM_PID=$!
}

program_running() { [ -n "$PROGRAM_PID" ] && kill -0 "$PROGRAM_PID" 2>/dev/null; }

program_gone() { ! program_running; }

# Waits for the program to end and sets EXIT_CODE to its exit code.
wait_for_exit()
{
    wait_until "program ended" program_gone || fail "the program did not end"
    EXIT_CODE=0
    wait "$PROGRAM_PID" || EXIT_CODE=$?
    PROGRAM_PID=
}

# Sets FOUND_XWIN to the visible X window with this title, if any.
xwindow_named()
{
    FOUND_XWIN=$(xdotool search --onlyvisible --name "^$(quoted "$1")\$" 2>/dev/null | head -n 1)
    [ -n "$FOUND_XWIN" ]
}

# Regex-quoted, as xdotool matches names as patterns.
quoted() { printf '%s' "$1" | sed 's/[][\.*^$()+?{}|]/\\&/g'; }

# Sets MAIN_XWIN to the X window with exactly this title.
wait_for_title()
{
    wait_for_program "title \"$1\"" xwindow_named "$1" ||
        fail "no window titled \"$1\" (titles: $(winctl title 2>/dev/null))"
    MAIN_XWIN=$FOUND_XWIN
}

winctl() { wine "$WINCTL_EXE" "$@" 2>/dev/null | tr -d '\r'; }

box_line()
{
    local line
    line=$(winctl boxes | awk -F '\t' -v c="$1" '$1 == c' | head -n 1)
    [ -n "$line" ] || return 1
    BOX_TEXT=$(printf '%s' "$line" | cut -f 2)
    BOX_OWNER=$(printf '%s' "$line" | cut -f 3)
}

# Sets BOX_TEXT (newlines as \n) and BOX_OWNER (owned or unowned) of the
# open message box with this caption.
wait_for_box()
{
    # Its X window first: no Wine client of ours joins the session before
    # the program has started it (the no-port case needs that).
    wait_for_program "box window \"$1\"" xwindow_named "$1" || fail "no window titled \"$1\""
    wait_for_program "box \"$1\"" box_line "$1" ||
        fail "no message box \"$1\" (open: $(winctl boxes | cut -f 1 | paste -sd ,))"
    log "  text: $BOX_TEXT ($BOX_OWNER)"
}

no_box() { [ -z "$(winctl boxes)" ]; }

wait_for_no_box() { wait_until "no box open" no_box || fail "a message box stayed open"; }

post_command() { winctl post "$1" >/dev/null || fail "cannot post command $1"; }

press_button() { winctl press "$1" "${2:-ok}" >/dev/null || fail "cannot press ${2:-ok} on \"$1\""; }

# Keys to the main window; without a window manager it must have the focus.
press_keys()
{
    timeout 10 xdotool windowfocus --sync "$MAIN_XWIN" || fail "cannot focus the window"
    local key
    for key in "$@"; do
        timeout 10 xdotool key --window "$MAIN_XWIN" "$key" || fail "cannot press $key"
    done
}

# choose_menu POPUP_KEY KEY...: opens a popup by its mnemonic, waits until
# the menu shows, then the keys that choose the item (Down Down Return).
choose_menu()
{
    press_keys "$1"
    wait_until "popup open" popup_open || fail "the menu did not open on $1"
    shift
    local key
    for key in "$@"; do
        # The item may end the program before the key is released: no check here.
        timeout 10 xdotool key --window "$MAIN_XWIN" "$key" 2>/dev/null
    done
}

# A popup menu is one more visible X window of the program.
popup_open()
{
    xdotool search --onlyvisible --class '^dashvane\.exe$' 2>/dev/null | grep -qvx "$MAIN_XWIN"
}

screenshot() { import -window root "$1" || fail "no screenshot"; }

stop_program()
{
    if program_running; then
        kill "$PROGRAM_PID" 2>/dev/null
        wait "$PROGRAM_PID" 2>/dev/null
    fi
    PROGRAM_PID=
}

stop_peer()
{
    if [ -n "$PEER_PID" ] && kill -0 "$PEER_PID" 2>/dev/null; then
        kill "$PEER_PID" 2>/dev/null
        wait "$PEER_PID" 2>/dev/null
    fi
    PEER_PID=
}

stop_all()
{
    stop_program
    stop_peer
    if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
        wineserver -k 2>/dev/null || true
    fi
    if [ -n "$XVFB_PID" ] && kill -0 "$XVFB_PID" 2>/dev/null; then
        kill "$XVFB_PID" 2>/dev/null
        wait "$XVFB_PID" 2>/dev/null
    fi
    XVFB_PID=
}

# run_case NAME FUNCTION: the function runs in a subshell that ends the
# program and the peer it started, whatever happens.
run_case()
{
    local name=$1 function=$2 started=$SECONDS
    # DASHVANE_SYSTEM_CASES=WORD runs only the cases whose name holds WORD;
    # "WORD|WORD" those that hold either.
    local word wanted=
    IFS='|' read -ra words <<<"${DASHVANE_SYSTEM_CASES:-}"
    [ ${#words[@]} -gt 0 ] || wanted=1
    for word in "${words[@]}"; do
        [[ $name == *"$word"* ]] && wanted=1
    done
    [ -n "$wanted" ] || return 0
    log "--- $name"
    (
        trap 'stop_program; stop_peer' EXIT
        "$function"
    )
    if [ $? -eq 0 ]; then
        passes=$((passes + 1))
        log "PASS $name ($((SECONDS - started)) s)"
    else
        failures=$((failures + 1))
        log "FAILED $name ($((SECONDS - started)) s); program output:"
        sed 's/^/  | /' "$OUT_DIR/program.log" >&2 2>/dev/null || true
    fi
}

system_summary()
{
    log "system tests: $passes passed, $failures failed"
    [ "$failures" -eq 0 ]
}
