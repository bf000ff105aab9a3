#!/usr/bin/env bash
# The bash completion of dashvane-cli and dashvane-ecusim, run in bash with
# Debian's bash-completion: a few prefixes and what they complete to.
#
# completion_test.sh COMPLETION_FILE BIN_DIR WORKDIR
source "$(dirname "$0")/lib.sh"
completion=$(realpath "$1")
bin_dir=$(realpath "$2")
fresh_work "$3"
bash_completion=/usr/share/bash-completion/bash_completion
if [ ! -f "$bash_completion" ]; then
    fail "no $bash_completion: install bash-completion (make deps-test)"
    exit 1
fi

# A device tree of our own: two adapters by id, their ttys, an on-board
# UART that is there (type 4) and one that is not (type 0).
dev=$work/dev sys=$work/sys
mkdir -p "$dev/serial/by-id" "$sys"
for tty in ttyUSB0 ttyACM0 ttyS0 ttyS1; do
    : >"$dev/$tty"
    mkdir -p "$sys/$tty/device"
done
echo 4 >"$sys/ttyS0/type"
echo 0 >"$sys/ttyS1/type"
ln -s ../../ttyUSB0 "$dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0"

# complete WORD...: what the completion offers for the last word, sorted,
# on one line.
complete_words() {
    bash --norc --noprofile -c '
        source "$1"; source "$2"; _dashvane_dev=$3; _dashvane_sys=$4; PATH=$5:$PATH; shift 5
        COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
        case $1 in dashvane-cli) _dashvane_cli ;; *) _dashvane_ecusim ;; esac
        printf "%s\n" "${COMPREPLY[@]}" | sort | xargs' \
        _ "$bash_completion" "$completion" "$dev" "$sys" "$bin_dir" "$@"
}

while IFS='|' read -r words expect; do
    eval "set -- $words"
    expect=${expect//@dev/$dev}
    got=$(complete_words "$@")
    check "'$words' completes to: $expect" test "$got" = "$expect"
done <<'CASES'
dashvane-cli in|injector-1 injector-2 injector-3 injector-4 injector-sequence
dashvane-cli --port /dev/pts/0 pl|plot
dashvane-cli --en|--engine
dashvane-cli --engine 20|20v-na 20v-turbo
dashvane-cli --engine=16|16v-na 16v-turbo
dashvane-cli --port /dev/pts/0 log --s|--seconds --snapshot
dashvane-cli plot drive.csv --w|--width
dashvane-cli ram --q|--quiet
dashvane-cli help c|check clear
dashvane-cli --port ''|@dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0 @dev/ttyACM0 @dev/ttyS0 @dev/ttyUSB0
dashvane-ecusim --st|--standard-rates-only --start --stay
dashvane-ecusim --drive-event ''|over-boost water-open
dashvane-ecusim --engine 20|20v-na 20v-turbo
dashvane-ecusim --fault s|silent silent-after
dashvane-ecusim --engine 20v-na --scenario ''|normal silent
dashvane-ecusim --engine 16v --scenario c|cold-start
CASES

# The by-id names come first, as a user picks an adapter by them.
first=$(bash --norc --noprofile -c 'source "$1"; source "$2"; _dashvane_dev=$3; _dashvane_sys=$4; _dashvane_ports | head -1' \
    _ "$bash_completion" "$completion" "$dev" "$sys")
check "the by-id name is the first port" test "$first" = "$dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0"
[ "$failures" -eq 0 ]
