# The workshop's page in headless Chromium against the simulator:
# dashvane-cli serve natively, or dashvane-cli.exe serve under Wine.
#
#   page_test.sh CLI ECUSIM WORK
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
cli=$(realpath "$1")
ecusim=$(realpath "$2")
fresh_work "$3"

port_args=()
if [[ $cli == *.exe ]]; then
    source "$(dirname "${BASH_SOURCE[0]}")/../cli/wine.sh"
    port_args=(COM1 "$com1_link")
fi
# Debian's Python: Selenium is its package (python3-selenium).
/usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/page_test.py" "$cli" "$ecusim" "$work/page" "${port_args[@]}"
