# The workshop's API against the simulator: dashvane-cli serve natively, or
# dashvane-cli.exe serve under Wine (whose sockets are this machine's, so
# the same client reaches it).
#
#   api_test.sh CLI ECUSIM WORK [TEST]
#
# TEST is the Python test to run, api_test.py by default; page_test.py is
# the page in a browser. Debian's Python runs them, whose package
# python3-selenium the page's test drives Chromium with.
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
cli=$(realpath "$1")
ecusim=$(realpath "$2")
fresh_work "$3"

port_args=()
if [[ $cli == *.exe ]]; then
    # The Wine prefix, COM1 on a link the simulator's pty is put behind,
    # and $cli as the wrapper that runs the exe.
    source "$(dirname "${BASH_SOURCE[0]}")/../cli/wine.sh"
    # COM3 for a second simulator, to switch to; COM2 (a directory) is
    # listed but cannot be opened.
    wine reg add 'HKLM\Software\Wine\Ports' /v COM3 /t REG_SZ /d "$work/com3" /f >/dev/null 2>&1
    start_wine_session
    port_args=(COM1 "$com1_link" COM3 "$work/com3" COM2)
fi
/usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/${4:-api_test.py}" "$cli" "$ecusim" "$work/cases" "${port_args[@]}"
