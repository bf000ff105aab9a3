#!/usr/bin/env bash
# The Win32 program as a person uses it: dashvane.exe under Wine on a
# virtual display, with COM1 on a pseudo-terminal, the simulated ECU, a
# directory, or no serial port at all.
#
#   run_tests.sh DASHVANE_EXE WINCTL_EXE OUT_DIR ECUSIM
#
# ECUSIM is the native simulator (build/native/dashvane-ecusim). OUT_DIR
# receives the run's Wine prefix, the logs, the transcripts, the CSV log
# and the screenshots screenshot.png and dashboard-16v.png.
set -uo pipefail
source "$(dirname "$0")/lib.sh"

[ $# -eq 4 ] || { echo "usage: $0 DASHVANE_EXE WINCTL_EXE OUT_DIR ECUSIM" >&2; exit 2; }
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
    # Hiding the machine's ports takes a mount namespace, which takes root.
    if ! unshare -m --propagation private true 2>/dev/null; then
        log "skip: no COM port at all (needs root and a mount namespace)"
        return 0
    fi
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

# polls_at_least N: N whole polls in the transcript, every request answered.
polls_at_least() { [ "$(polls_done "$SIM_TRANSCRIPT")" -ge "$1" ]; }

# Waits for N more polls than there are now: the ticks go on.
wait_for_more_polls()
{
    local now
    now=$(polls_done "$SIM_TRANSCRIPT")
    wait_until "$1 more polls" polls_at_least $((now + $1)) ||
        fail "the polls stopped at $now ($(polls_whole "$SIM_TRANSCRIPT"))"
}

# RAM error bytes of the simulated ECU: lamps 1 and 6 (0x21), 11 and 12
# (0x84), the last with its S/C wording (0x20).
ram_errors=0x21,0x84,0x20

# 16V NA on the simulator's drive: a poll at every tick, the RAM readout
# through its command id, the log from "Logging on" to "Logging off", the
# dashboard with lit lamps, and "E&xit".
case_16v_drive()
{
    local csv="$OUT_DIR/engine details.csv"
    rm -f "$csv"
    start_ecusim sim16v --engine 16v --scenario drive --ram-errors "$ram_errors"
    map_com1 "$PEER_PTY"
    start_program
    wait_for_title "Dashvane V0.3"
    expect_eq "requests before an engine is chosen" "$(requests_in "$SIM_TRANSCRIPT" | wc -l)" 0

    choose_menu alt+e Return
    wait_for_title "Dashvane V0.3 - 16V NA"
    wait_until "the first polls" polls_at_least 2 || fail "no whole polls: $(polls_whole "$SIM_TRANSCRIPT")"

    choose_menu alt+l Return
    wait_until "the log file" test -f "$csv" || fail "Logging on made no file"
    wait_for_more_polls 4

    # The readout's popup is grayed: its id goes straight to the window.
    post_command 40006
    wait_for_box "Errors currently in RAM (hex)"
    expect_eq "RAM readout text" "$BOX_TEXT" 'Ram 1: 21\nRam 2: 84\nRam 3: 20'
    expect_eq "RAM readout owner" "$BOX_OWNER" owned
    # The box's own message loop keeps the ticks going.
    wait_for_more_polls 2
    press_button "Errors currently in RAM (hex)"
    wait_for_no_box
    expect_eq "the readout's requests and replies" "$(readout_replies "$SIM_TRANSCRIPT")" "21 84 20"

    wait_for_more_polls 2
    screenshot "$OUT_DIR/dashboard-16v.png"
    # The fault panel's frame ends at (609, 529) of the client area.
    local client
    client=$(winctl client)
    log "  client area: $client"
    [ "${client%x*}" -ge 610 ] 2>/dev/null && [ "${client#*x}" -ge 530 ] 2>/dev/null ||
        fail "the fault panel does not fit the client area $client"

    choose_menu alt+l Down Return
    # The ticks go on; once the log is off they write no rows.
    wait_for_more_polls 3

    choose_menu alt+f x
    wait_for_exit
    expect_eq "exit code after File, Exit" "$EXIT_CODE" 0
    wait_for_peer_exit

    local whole
    whole=$(polls_whole "$SIM_TRANSCRIPT") || fail "the transcript: $whole"
    log "  transcript: $whole; $(grep -m 1 ' rate ' "$SIM_TRANSCRIPT" | cut -d ' ' -f 2-)"
    expect_eq "requests outside the polls" "${whole#* polls, }" "1 readouts"
    expect_eq "the log's header" "$(head -n 1 "$csv")" "$csv_header"
    expect_eq "lines without CR LF" "$(grep -vc $'\r$' "$csv")" 0
    # Every tick while logging polled: the rows are a run of whole polls,
    # converted, from "Logging on" to "Logging off", and the last polls
    # came after it.
    local verdict rows first last
    verdict=$(rows_match_polls "$SIM_TRANSCRIPT" "$csv" any) || fail "the log against the polls: $verdict"
    log "  $verdict"
    read -r rows _ _ _ first _ last <<<"$verdict"
    # Two polls came before "Logging on", eight while the log was on.
    [ "$first" -ge 3 ] || fail "rows from poll $first, before Logging on"
    [ "$rows" -ge 8 ] || fail "only $rows rows"
    [ "$last" -lt "${whole%% polls*}" ] || fail "rows up to the last poll: Logging off did not stop the log"
    # The drive moves the gauges: the Revs gauge's percentage changes.
    local positions
    positions=$(tail -n +2 "$csv" | cut -d ',' -f 15 | sort -u | wc -l)
    [ "$positions" -ge 2 ] || fail "the Revs gauge stood still over $rows rows"
}

# 20V Turbo: the boxes of the start-up answered, then the wake-up, the ID
# response, the key complement and the three identification blocks, each
# acknowledged, as the simulated ECU saw them. Under Wine the pty keeps
# 38400 when the program asks for 5 baud: the ECU wakes on its address at
# any rate.
case_20v_turbo_startup()
{
    start_ecusim sim20v --engine 20v-turbo --wake-any-rate
    map_com1 "$PEER_PTY"
    start_program
    wait_for_title "Dashvane V0.3"

    choose_menu alt+e Down Down Down Return
    wait_for_box "20v/vt"
    expect_eq "first box" "$BOX_TEXT" "Initialising comms to ECU"
    expect_eq "first box owner" "$BOX_OWNER" owned
    wait_for_title "Dashvane V0.3 - 20V Turbo"
    press_button "20v/vt"
    # The address byte, the 2000 ms pause, its echo.
    wait_for_box "5 baud rx"
    expect_eq "echo box" "$BOX_TEXT" "got 1 chars"
    press_button "5 baud rx"
    wait_for_box "ID response"
    expect_eq "ID box" "$BOX_TEXT" "Engine ID code: 55 01 8a 20 00 10"
    press_button "ID response"
    wait_until "the ECU's last block" start_up_done || fail "the start-up stopped: $(tail -n 5 "$SIM_TRANSCRIPT" | paste -sd ' ')"

    choose_menu alt+f x
    wait_for_exit
    expect_eq "exit code after File, Exit" "$EXIT_CODE" 0
    wait_for_peer_exit

    log "  line rate at the wake-up: $(grep -m 1 ' rate ' "$SIM_TRANSCRIPT" | cut -d ' ' -f 3)"
    expect_eq "the ECU's account" "$(notes_in "$SIM_TRANSCRIPT")" "wake-up
key complement ok
acknowledge block 02 ok
acknowledge block 04 ok
acknowledge block 06 ok"
    expect_eq "the link's rate" "$(grep ' rate ' "$SIM_TRANSCRIPT" | tail -n 1 | cut -d ' ' -f 3)" 4800
    # The ECU's acknowledge block (counter 7) is read but not answered:
    # the complements of its length, counter and title, and nothing more.
    expect_eq "the end of the start-up" "$(traffic_in "$SIM_TRANSCRIPT" | tail -n 10 | paste -sd ' ')" \
        "tx:0x03 rx:0xfc tx:0xfc tx:0x07 rx:0xf8 tx:0xf8 tx:0x09 rx:0xf6 tx:0xf6 tx:0x03"
}

notes_in() { awk '$2 == "note" { $1 = $2 = ""; sub(/^  /, ""); print }' "$1"; }

traffic_in() { awk '$2 == "rx" || $2 == "tx" { print $2 ":" $3 }' "$1"; }

# A winmm.dll beside the program, as in a downloads folder, never runs:
# the timer period's is System32's.
case_planted_winmm()
{
    [ -f "${PLANTED_WINMM:-}" ] || { fail "no planted winmm.dll built (PLANTED_WINMM)"; return; }
    local folder=$OUT_DIR/downloads
    mkdir -p "$folder"
    cp "$DASHVANE_EXE" "$folder/dashvane.exe"
    cp "$PLANTED_WINMM" "$folder/winmm.dll"
    rm -f "$OUT_DIR/planted-winmm-loaded"
    # As Windows looks for a DLL that is no KnownDLL: the program's folder
    # first (Wine by default takes its own winmm whatever is there).
    DASHVANE_EXE=$folder/dashvane.exe WINEDLLOVERRIDES=winmm=n,b start_on_pty
    press_keys alt+F4
    wait_for_exit
    expect_eq "exit code after closing" "$EXIT_CODE" 0
    expect_eq "the planted winmm.dll ran" "$([ -e "$OUT_DIR/planted-winmm-loaded" ] && echo yes || echo no)" no
}

# The last block is in when its end byte follows the title's complement.
start_up_done()
{
    [ "$(traffic_in "$SIM_TRANSCRIPT" | tail -n 3 | paste -sd ' ')" = "rx:0xf6 tx:0xf6 tx:0x03" ] &&
        grep -q ' note acknowledge block 06 ok$' "$SIM_TRANSCRIPT"
}

started=$SECONDS
start_xvfb
make_prefix
log "prefix ready in $((SECONDS - started)) s on display $DISPLAY"

run_case "start-up, Engine menu, File Exit" case_start_choose_engine_exit
run_case "closing the window" case_close_window
run_case "a winmm.dll planted beside the program" case_planted_winmm
run_case "COM1 that cannot be opened" case_port_that_cannot_open
run_case "no COM port at all" case_no_port_at_all
run_case "no window can be created" case_no_window
run_case "16V NA on the simulator's drive" case_16v_drive
run_case "20V Turbo start-up on the simulator" case_20v_turbo_startup

log "screenshots: $OUT_DIR/screenshot.png, $OUT_DIR/dashboard-16v.png; total $((SECONDS - started)) s"
system_summary
