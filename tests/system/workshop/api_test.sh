# The workshop's API against the simulator: dashvane-cli serve natively, or
# dashvane-cli.exe serve under Wine (whose sockets are this machine's, so
# the same client reaches it).
#
#   api_test.sh CLI ECUSIM WORK
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
cli=$(realpath "$1")
ecusim=$(realpath "$2")
fresh_work "$3"

port_args=()
if [[ $cli == *.exe ]]; then
    # The Wine prefix, COM1 on a link the simulator's pty is put behind,
    # and $cli as the wrapper that runs the exe.
    source "$(dirname "${BASH_SOURCE[0]}")/../cli/wine.sh"
    port_args=(COM1 "$com1_link")
fi
python3 "$(dirname "${BASH_SOURCE[0]}")/api_test.py" "$cli" "$ecusim" "$work/cases" "${port_args[@]}"
