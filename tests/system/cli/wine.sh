# The Windows form of the headless program's table: dashvane-cli.exe under
# Wine, sourced by cli_test.sh when the program it is given ends in .exe.
#
# One prefix for the run. COM1 is mapped once to a fixed link in the work
# directory, and every simulator of the run puts its pty behind that link
# (--link), so a new simulator needs no new mapping (a changed mapping
# would take effect only after the Wine server restarts). COM2 is mapped
# to a directory, which CreateFileA refuses with ERROR_ACCESS_DENIED as
# Windows refuses a port another program holds: Wine lets any number of
# programs open one pty, so a held port cannot be had otherwise.
#
# $cli becomes a small wrapper (wine_cli.py) that runs the exe under Wine
# with its CR LF line ends (the console's text mode) made LF, passes its
# exit code on, and hands SIGINT and SIGTERM to the Windows process, where
# Wine makes a SIGINT the console's CTRL_C_EVENT. The log files the
# program writes are read as they are, byte for byte.

windows=1
windows_exe=$cli
com1_link=$work/com1
com2_dir=$work/com2-held

for tool in wine wineserver wineboot; do
    command -v "$tool" >/dev/null || { echo "missing tool: $tool (make deps)" >&2; exit 1; }
done
export WINEPREFIX=$work/prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

wine_cleanup() {
    cleanup
    wineserver -k 2>/dev/null || true
}
trap wine_cleanup EXIT

make_wine_prefix() {
    mkdir -p "$WINEPREFIX" "$com2_dir"
    wineboot -i >"$work/wineboot.log" 2>&1 || true
    wineserver -w
    [ -d "$WINEPREFIX/drive_c" ] || { echo "wineboot made no prefix" >&2; exit 1; }
    # No crash dialog: a crash is to fail its case, not wait for a click.
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
    wine reg add 'HKLM\Software\Wine\Ports' /v COM1 /t REG_SZ /d "$com1_link" /f >/dev/null 2>&1
    wine reg add 'HKLM\Software\Wine\Ports' /v COM2 /t REG_SZ /d "$com2_dir" /f >/dev/null 2>&1
    start_wine_session
}

# One persistent session for the run, started here with its output to a
# file, so that no service of the session holds a case's output open.
start_wine_session() {
    wineserver -k 2>/dev/null || true
    wineserver -w
    wineserver -p >>"$work/wineserver.log" 2>&1
    wine reg query 'HKLM\Software\Wine\Ports' >>"$work/wineserver.log" 2>&1
}
make_wine_prefix

cli=$work/dashvane-cli
printf '#!/usr/bin/env bash\nexec python3 %q %q "$@"\n' "$(realpath "$(dirname "${BASH_SOURCE[0]}")/wine_cli.py")" "$windows_exe" >"$cli"
chmod +x "$cli"

# The simulator behind COM1.
start_sim() {
    local name=$1 arg link=(--link "$com1_link") wake=()
    shift
    for arg in "$@"; do
        [ "$arg" = --link ] && link=()
        # Wine leaves a pty at 38400 when asked for 5 baud.
        [ "$arg" = 20v-turbo ] && wake=(--wake-any-rate)
    done
    # A simulator a failed case left running would answer on COM1 too.
    [ -n "${sim_pid:-}" ] && stop_pid "$sim_pid"
    # A reused name's last "ready" is gone before the new one starts.
    : >"$work/$name.out"
    "$ecusim" "$@" "${link[@]}" "${wake[@]}" --transcript "$work/$name.transcript" >"$work/$name.out" 2>"$work/$name.err" &
    sim_pid=$!
    started_pids+=("$sim_pid")
    if ! wait_until 10 file_has "$work/$name.out" '^ready '; then
        fail "the simulator is not ready: $(cat "$work/$name.err")"
        return 1
    fi
    sim_port=COM1
}

# A path as the program writes it: absolute, on Wine's drive Z:.
shown_path() {
    local path=$1
    [[ $path == /* ]] || path=$PWD/$path
    path=Z:$path
    printf '%s' "${path//\//\\}"
}

# skip_case NAME REASON: a case of the table that has no Windows form.
skip_case() {
    echo "skip on Windows: $1 ($2)"
    windows_skipped+=("$1: $2")
}
windows_skipped=()

# no_port_cli ARG...: the program in a Wine session that finds no COM port
# at all: the ports unmapped, and the session started inside a /dev of its
# own that holds no serial device (private_dev.sh, as root in a mount
# namespace), its services started before the program so that they hold
# none of its output open. The run's mapping and session come back after.
no_port_cli() {
    local code=0
    wine reg delete 'HKLM\Software\Wine\Ports' /f >/dev/null 2>&1
    wineserver -k 2>/dev/null || true
    wineserver -w
    DASHVANE_WINESERVER_LOG="$work/wineserver.log" unshare -m --propagation private \
        bash "$(dirname "${BASH_SOURCE[0]}")/../win32/private_dev.sh" \
        bash -c 'wine reg query "HKLM\Software\Wine" >>"$0" 2>&1; exec "$@"' "$work/wineserver.log" "$cli" "$@" ||
        code=$?
    wineserver -k 2>/dev/null || true
    wineserver -w
    wine reg add 'HKLM\Software\Wine\Ports' /v COM1 /t REG_SZ /d "$com1_link" /f >/dev/null 2>&1
    wine reg add 'HKLM\Software\Wine\Ports' /v COM2 /t REG_SZ /d "$com2_dir" /f >/dev/null 2>&1
    start_wine_session
    return "$code"
}
