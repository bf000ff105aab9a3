#!/usr/bin/env bash
# The Win32 program as a person uses it: dashvane.exe under Wine on a
# virtual display, with COM1 on a pseudo-terminal, a directory, or no
# serial port at all.
#
#   run_tests.sh DASHVANE_EXE WINCTL_EXE OUT_DIR
#
# OUT_DIR receives the run's Wine prefix, the logs and screenshot.png.
set -uo pipefail
source "$(dirname "$0")/lib.sh"

[ $# -eq 3 ] || { echo "usage: $0 DASHVANE_EXE WINCTL_EXE OUT_DIR" >&2; exit 2; }
system_init "$@"

# The system adds WS_VISIBLE and WS_CLIPSIBLINGS to WS_OVERLAPPEDWINDOW, and
# WS_EX_WINDOWEDGE; the class styles are CS_VREDRAW | CS_HREDRAW |
# CS_DBLCLKS; the list is WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST |
# CBS_SORT | CBS_HASSTRINGS.
expected_layout='window 630x585 style 0x14cf0000 exstyle 0x00000100
class "Dashvane V0.3" style 0x000b
port list "ComboBox" at 20,6 size 190x200 style 0x50000303'

expected_menu='popup "&File" enabled
  separator
  40001 "E&xit" enabled
popup "&Engine" enabled
  40002 "16V NA" enabled
  40003 "16V Turbo" enabled
  40004 "20V NA" enabled
  40005 "20V Turbo" enabled
popup "&Logging" enabled
  40012 "Logging on" enabled
  40013 "Logging off" enabled checked
popup "E&rror codes" grayed
  40006 "&Ram" enabled
  40007 "&Eeprom" enabled
  40014 "Error &Age" enabled
  40015 "&Immobiliser" enabled
  separator
  40008 "&Clear error codes" enabled
popup "&Active testing" grayed
  40016 "Fuel pump" enabled
  40017 "Injectors in sequence" enabled
  40019 "Power module 1" enabled
  40020 "VAE (ICR)" enabled
  40021 "Overboost" enabled
  40022 "Power module 2" enabled
  40023 "Rev counter" enabled
  40024 "Injector 1" enabled
  40025 "Injector 2" enabled
  40026 "Injector 3" enabled
  40027 "Injector 4" enabled
popup "&Help" grayed
  40009 "&About" grayed
  40010 "&How do I...?" grayed'

peer_bytes() { od -An -tx1 -N"$1" "$OUT_DIR/peer-received.bin" 2>/dev/null | tr -d ' \n'; }

peer_received() { [ "$(peer_bytes $((${#1} / 2)))" = "$1" ]; }

start_on_pty()
{
    start_peer
    map_com1 "$PEER_PTY"
    start_program
    wait_for_title "Dashvane V0.3"
}

# Start-up with COM1 present, the Engine menu, a posted command, and
# File, Exit.
case_start_choose_engine_exit()
{
    start_on_pty
    # Other machines may list more ports; COM1 sorts first and is opened.
    expect_eq "selected port" "$(winctl ports | grep '^\*')" "* Communications Port (COM1)"
    expect_eq "layout" "$(winctl layout)" "$expected_layout"
    expect_eq "menu" "$(winctl menu)" "$expected_menu"
    expect_eq "boxes at start-up" "$(winctl boxes)" ""
    screenshot "$OUT_DIR/screenshot.png"

    choose_menu alt+e Return
    wait_for_title "Dashvane V0.3 - 16V NA"
    # The ticks poll the ECU on COM1: the pty gets the rev requests first.
    # (Another peer keeps its own record.)
    if [ -z "${DASHVANE_PEER:-}" ]; then
        wait_until "requests on COM1" peer_received 0102 || fail "no requests on COM1 (got: $(peer_bytes 8))"
    fi
    # What the grayed popups need: the id straight to the window.
    post_command 40003
    wait_for_title "Dashvane V0.3 - 16V Turbo"

    choose_menu alt+f x
    wait_for_exit
    expect_eq "exit code after File, Exit" "$EXIT_CODE" 0
}

case_close_window()
{
    start_on_pty
    # The system's close (no window manager here, so no caption button).
    press_keys alt+F4
    wait_for_exit
    expect_eq "exit code after closing" "$EXIT_CODE" 0
}

# Listed, but CreateFileA fails on it (access denied): a missing path
# would open under Wine.
case_port_that_cannot_open()
{
    local not_a_port="$OUT_DIR/not-a-port"
    mkdir -p "$not_a_port"
    map_com1 "$not_a_port"
    start_program
    wait_for_box "GetLastError"
    printf '%s' "$BOX_TEXT" | grep -qi 'denied' || fail "GetLastError box text: [$BOX_TEXT]"
    expect_eq "GetLastError box owner" "$BOX_OWNER" unowned
    expect_eq "boxes open" "$(winctl boxes | wc -l)" 1
    press_button "GetLastError"

    wait_for_box "Serial port error"
    expect_eq "Serial port error text" "$BOX_TEXT" \
        "There's an issue with the serial port; I can't find it!\\nI'm going to have to shut down now."
    expect_eq "Serial port error owner" "$BOX_OWNER" unowned
    press_button "Serial port error"
    wait_for_exit
    expect_eq "exit code after the port error" "$EXIT_CODE" 0
}

# A /dev of its own without serial devices, and no COM1 in the registry.
# The Wine session starts inside that namespace, so its services see it.
case_no_port_at_all()
{
    unmap_com1
    end_wine_session
    DASHVANE_WINESERVER_LOG="$OUT_DIR/wineserver.log" start_program unshare -m --propagation private bash "$system_dir/private_dev.sh"
    wait_for_box "Dashvane - Port Error"
    expect_eq "no-port text" "$BOX_TEXT" \
        "I'm sorry - I can't find any serial or USB ports. Please attach one and restart the program."
    expect_eq "no-port box owner" "$BOX_OWNER" unowned
    press_button "Dashvane - Port Error"
    wait_for_exit
    expect_eq "exit code without a port" "$EXIT_CODE" 0
    # This session saw the private /dev; the next case wants the real one.
    end_wine_session
}

# Without a display Wine cannot create the window: the program is to end
# at once with an error code, not wait in a loop that nothing can end.
case_no_window()
{
    start_program env -u DISPLAY
    wait_for_exit
    expect_eq "exit code without a window" "$EXIT_CODE" 1
}

started=$SECONDS
start_xvfb
make_prefix
log "prefix ready in $((SECONDS - started)) s on display $DISPLAY"

run_case "start-up, Engine menu, File Exit" case_start_choose_engine_exit
run_case "closing the window" case_close_window
run_case "COM1 that cannot be opened" case_port_that_cannot_open
run_case "no COM port at all" case_no_port_at_all
run_case "no window can be created" case_no_window

log "screenshot: $OUT_DIR/screenshot.png; total $((SECONDS - started)) s"
system_summary
