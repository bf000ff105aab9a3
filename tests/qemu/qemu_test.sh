#!/usr/bin/env bash
# The headless program on the kernel's own serial drivers: a small Linux
# guest under QEMU (software emulation) with an emulated 16550 (ttyS0, the
# 8250 driver) and QEMU's emulated FTDI USB chip (ttyUSB0, ftdi_sio), each
# bridged by socat to a simulator on the host. QEMU's device trace tells
# what the emulated hardware was programmed with, and when, on the host's
# clock.
#
# QEMU passes bytes at once, whatever the divisor: what the trace times is
# what the program and the driver did, not bytes on a wire.
#
# Skips (77) only where QEMU cannot start at all; with CI=true that fails.
#
# qemu_test.sh DASHVANE_CLI ECUSIM WORKDIR KERNEL_CACHE
here=$(dirname "$(realpath "$0")")
source "$here/../system/lib.sh"
cli=$(realpath "$1")
ecusim=$(realpath "$2")
fresh_work "$3"
kernel_cache=$4

qemu=qemu-system-x86_64
if ! qemu_says=$("$qemu" -version 2>&1); then
    if [ "${CI:-}" = true ]; then
        echo "FAIL: QEMU cannot start, and CI must run this test: $qemu_says" >&2
        exit 1
    fi
    # Kept for make test-native, which prints it under ctest's summary.
    echo "qemu skipped: QEMU cannot start ($qemu_says); the kernel's serial drivers were not tried" |
        tee "$work/skipped" >&2
    exit 77
fi

# The chip's slowest rate: 3 MHz over its largest divisor, 16384.
ftdi_min_baud=183

# The plan, one step a line: ID, the guest's port, the simulator's
# options, the program's arguments.
plan=$(
    cat <<'PLAN'
1|uart|--engine 16v|--port /dev/ttyS0 --engine 16v-na check
2|uart|--engine 20v-turbo --wake-any-rate|--port /dev/ttyS0 --engine 20v-turbo snapshot 20v.png --ticks 1
3|ftdi|--engine 16v|--port /dev/ttyUSB0 --engine 16v-na check
4|ftdi|--engine 20v-turbo --wake-any-rate|--port /dev/ttyUSB0 --engine 20v-turbo snapshot 20v.png --ticks 1
5|uart|--engine 16v --replay DRIVE|--port /dev/ttyS0 --engine 16v-na log --seconds 20 --output drive.csv
PLAN
)
drive=$here/drive.csv
declare -A device=([uart]=/dev/ttyS0 [ftdi]=/dev/ttyUSB0)

build_guest() {
    local kernel
    kernel=$("$here/kernel.sh" "$kernel_cache") || return 1
    vmlinuz=$kernel/vmlinuz
    "$here/initramfs.sh" "$cli" "$kernel" "$work/initramfs.cpio.gz"
}

start_qemu() {
    mkfifo "$work/console.in" "$work/console.out"
    "$qemu" -nodefaults -display none -no-reboot \
        -accel tcg,thread=multi -smp 2 -m 256 \
        -kernel "$vmlinuz" -initrd "$work/initramfs.cpio.gz" \
        -append "console=ttyS1 quiet panic=-1" \
        -chardev socket,id=uart,path="$work/uart.sock",server=on,wait=off \
        -device isa-serial,chardev=uart \
        -chardev pipe,id=console,path="$work/console" \
        -device isa-serial,chardev=console \
        -device qemu-xhci,id=xhci \
        -chardev socket,id=ftdi,path="$work/ftdi.sock",server=on,wait=off \
        -device usb-serial,chardev=ftdi,bus=xhci.0 \
        -D "$work/trace.log" -msg timestamp=on \
        -trace serial_update_parameters -trace serial_write -trace 'usb_serial_*' \
        >"$work/qemu.out" 2>&1 &
    qemu_pid=$!
    started_pids+=("$qemu_pid")
    # Read and write ends both open here, so neither open waits for QEMU.
    exec {to_guest}<>"$work/console.in" {from_guest}<>"$work/console.out"
}

# await KIND ID [SECONDS]: reads the console up to the line "@@ KIND ID
# ...", which it leaves in $reply; files sent meanwhile land in
# $work/guest/ID/NAME. False at the time-out or when QEMU ends.
await() {
    local kind=$1 id=$2 deadline=$((SECONDS + ${3:-60})) line file=""
    while [ "$SECONDS" -lt "$deadline" ]; do
        if ! IFS= read -r -t 1 -u "$from_guest" line; then
            gone "$qemu_pid" && return 1
            continue
        fi
        line=${line%$'\r'}
        printf '%s\n' "$line" >>"$work/console.log"
        case "$line" in
        "@@ begin "*)
            set -- $line
            mkdir -p "$work/guest/$3"
            file=$work/guest/$3/$4.b64
            : >"$file"
            ;;
        "@@ end "*)
            base64 -d "$file" >"${file%.b64}" 2>/dev/null
            file=""
            ;;
        *)
            [ -n "$file" ] && [[ $line =~ ^[A-Za-z0-9+/=]+$ ]] && printf '%s\n' "$line" >>"$file"
            ;;
        esac
        case "$line" in
        "@@ $kind${id:+ $id}" | "@@ $kind${id:+ $id} "*)
            reply=$line
            return 0
            ;;
        esac
    done
    return 1
}

declare -A bridge_pid
# bridge PORT SIM_OPTIONS...: a new simulator behind the guest's PORT,
# through socat between QEMU's socket and the simulator's pty. QEMU's FTDI
# chip is plugged in while its socket is connected, so the guest sees a
# fresh adapter each time.
bridge() {
    local port=$1 name=sim-$port-$step
    shift
    unbridge "$port"
    start_sim "$name" "$@" || return 1
    socat -d -d UNIX-CONNECT:"$work/$port.sock" OPEN:"$sim_port",rawer 2>"$work/socat-$port-$step.err" &
    bridge_pid[$port]="$! $sim_pid"
    started_pids+=("$!")
    wait_until 10 file_has "$work/socat-$port-$step.err" 'starting data transfer loop' ||
        { fail "socat does not bridge $port: $(cat "$work/socat-$port-$step.err")"; return 1; }
}

unbridge() {
    local pid
    for pid in ${bridge_pid[$1]:-}; do stop_pid "$pid"; done
    bridge_pid[$1]=""
}

run_plan() {
    local port sim_args args
    while IFS='|' read -r step port sim_args args; do
        # shellcheck disable=SC2086
        bridge "$port" ${sim_args/DRIVE/$drive} || return 1
        echo "wait ${device[$port]}" >&"$to_guest"
        await there "${device[$port]}" 30 || { fail "step $step: ${device[$port]} did not come up in the guest"; return 1; }
        echo "run $step $args" >&"$to_guest"
        await exit "$step" 120 || { fail "step $step ($args) did not end"; return 1; }
        code[$step]=${reply##* }
        echo "step $step on $port: dashvane-cli $args: exit ${code[$step]}"
    done <<<"$plan"
    unbridge uart
    unbridge ftdi
    echo "get 5 drive.csv" >&"$to_guest"
    await end 5 30 || fail "the guest did not send the log"
    echo dmesg >&"$to_guest"
    await end 0 30 || fail "the guest did not send its kernel log"
    echo off >&"$to_guest"
    wait_until 30 gone "$qemu_pid" || fail "the guest did not power off"
}

# trace STEP PROGRAM: the awk PROGRAM over the trace lines of the time the
# guest ran STEP (between its markers) as "SECONDS EVENT ARGS...", the
# seconds on the host's clock; hex() reads 0x numbers.
trace() {
    sed -E 's/^[0-9]+@([0-9.]+):/\1 /' "$work/trace.log" | awk -v step="$1" '
        function hex(s,   i, n) {
            n = 0; s = tolower(substr(s, 3))
            sub(/,$/, "", s)
            for (i = 1; i <= length(s); i++) n = n * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
            return n
        }
        $2 == "serial_write" && $5 == "0x07" { inside = hex($7) == step; next }
        !inside { next }
        '"$2"
}

# uart_divisors STEP: "SECONDS DIVISOR" for each divisor written to the
# 8250's latch (DLL, DLM while LCR has DLAB set), when DLAB is cleared.
# The console UART is silent while a step runs.
uart_divisors() {
    trace "$1" '
        $2 != "serial_write" { next }
        $5 == "0x03" { v = hex($7); if (lcr >= 128 && v < 128 && latched) { print $1, dlm * 256 + dll; latched = 0 }; lcr = v; next }
        lcr >= 128 && $5 == "0x00" { dll = hex($7); latched = 1 }
        lcr >= 128 && $5 == "0x01" { dlm = hex($7); latched = 1 }'
}

# ftdi_rates STEP: "SECONDS BAUD" for each rate the FTDI chip was set to.
ftdi_rates() { trace "$1" '$2 == "usb_serial_set_baud" { print $1, $7 }'; }

# ftdi_breaks STEP: "SECONDS 1" when the break bit (bit 14 of SET_DATA,
# request 0x4004) turns on, "SECONDS 0" when it turns off.
ftdi_breaks() {
    trace "$1" '
        $2 == "usb_serial_handle_control" && $7 == "0x4004," {
            b = int(hex($9) / 16384) % 2
            if (b != on + 0) print $1, b
            on = b
        }'
}

# ftdi_asked STEP: each rate ftdi_sio was asked for while the guest ran
# STEP, from the kernel's log.
ftdi_asked() {
    awk -v s="dashvane step $1 " 'index($0, s "start") { on = 1 } index($0, s "end") { on = 0 }
        on && /get_ftdi_divisor - tty_get_baud_rate reports speed/ { print $NF }' "$work/guest/0/dmesg"
}

# decode_break EDGES: the byte the break edges carry at 200 ms a bit, read
# at the middle of each bit as a receiver does: "0xNN" with start and stop
# bits right, else what is wrong; then each edge's offset from its bit
# boundary, the largest, in ms.
decode_break() {
    awk '
        NF == 2 { n++; t[n] = $1; on[n] = $2 }
        END {
            if (n == 0) { print "no break edges"; exit }
            if (on[1] != 1) { print "the first edge ends a break"; exit }
            for (k = 0; k < 10; k++) {
                at = t[1] + 0.1 + 0.2 * k; level = 1
                for (i = 1; i <= n && t[i] <= at; i++) level = 1 - on[i]
                bit[k] = level
            }
            if (bit[0] != 0) { print "no start bit"; exit }
            if (bit[9] != 1) { print "no stop bit"; exit }
            for (k = 1; k <= 8; k++) byte += bit[k] * 2 ^ (k - 1)
            for (i = 1; i <= n; i++) {
                d = (t[i] - t[1]) / 0.2; off = (d - int(d + 0.5)) * 200; if (off < 0) off = -off
                if (off > worst) worst = off
            }
            printf "0x%02x %.0f\n", byte, worst
        }'
}

# The rows of a log after its header, as many as both have. The replay
# answers poll by poll, so the rows match whatever the guest's speed; a
# slow guest may merge some of its 40 slots, so half of them will do.
same_rows() {
    local n
    n=$(($(wc -l <"$1") < $(wc -l <"$2") ? $(wc -l <"$1") : $(wc -l <"$2")))
    [ "$n" -ge 21 ] && cmp -s <(head -n "$n" "$1") <(head -n "$n" "$2")
}

out_of() { echo "$work/guest/$1/out"; }

check_uart() {
    check "check --engine 16v-na on the 8250 exits 0 (${code[1]})" test "${code[1]}" = 0
    check "7680 baud is divisor 15 on the 8250" grep -qx '[0-9.]* 15' <(uart_divisors 1)
    check "and the UART runs at 7680 baud" grep -q ' baudrate=7680 ' <(trace 1 '{ print }')
    local divisors
    divisors=$(uart_divisors 2 | awk '{ printf "%s ", $2 }')
    check "the 20V wake-up is divisor 23040 (5 baud), then 24 (4800): $divisors" \
        grep -Eq '(^| )23040 ([0-9]+ )*24 $' <<<"$divisors"
    echo "measured: 8250 20V start-up: divisor 24 (4800) $(uart_divisors 2 | awk '$2 == 23040 { t = $1 } $2 == 24 && t { printf "%.3f", $1 - t; exit }') s after divisor 23040 (5 baud)"
    check "the 20V start-up on the 8250 exits 0 (${code[2]})" test "${code[2]}" = 0
    check "and reads the ID response and three blocks" test "$(head -4 "$(out_of 2)")" = \
        "$(printf '%s\n' 'ID response: 55 01 8a 20 00 10' 'block 1 (title f6): "DV-20VT-0417"' \
            'block 2 (title f6): "20V TURBO   "' 'block 3 (title f6): "SIM REV 03"')"
    grep 'live poll' "$(out_of 1)" | sed 's/^ */measured: 8250 check: /'
    echo "measured: 8250 16V poll (request 1 to the reply to 17), median of the 20 s log: $(poll_time "$work/sim-uart-5.transcript")"
}

# poll_time TRANSCRIPT: the median time of a whole poll, in ms.
poll_time() {
    awk '$2 == "rx" && $3 == "0x01" { start = $1 } $2 == "rx" && $3 == "0x11" { last = 1; next }
         $2 == "tx" && last { if (start) print ($1 - start) * 1000; last = 0; start = 0 }' "$1" |
        sort -n | awk '{ v[NR] = $1 } END { if (NR) printf "%.1f ms over %d polls\n", v[int((NR + 1) / 2)], NR; else print "no polls" }'
}

check_ftdi() {
    check "check --engine 16v-na on the FTDI chip exits 0 (${code[3]})" test "${code[3]}" = 0
    check "7680 baud is programmed into the FTDI chip" grep -qx '[0-9.]* 7680' <(ftdi_rates 3)
    local rates edges first
    rates=$(ftdi_rates 4)
    edges=$(ftdi_breaks 4)
    # The close puts back the rate the port had when it was opened.
    check "the 20V start-up leaves the FTDI chip at 4800, until the close puts back the rate found" \
        test "$(tail -2 <<<"$rates" | cut -d' ' -f2 | xargs)" = "4800 $(head -1 <<<"$rates" | cut -d' ' -f2)"
    first=$(head -1 <<<"$edges" | cut -d' ' -f1)
    local slow
    slow=$(awk -v min="$ftdi_min_baud" '$2 < 4800 { print $2 }' <<<"$rates" | xargs)
    if [ -n "$slow" ]; then
        local since
        since=$(awk '$2 < 4800 && !t { t = $1 } $2 == 4800 && t { printf "%.3f", $1 - t; exit }' <<<"$rates")
        echo "measured: FTDI 20V start-up: $slow baud programmed for the address byte; 4800 ${since} s after it"
    fi
    check "no rate below 4800 is programmed into the FTDI chip for the wake-up (${slow:-none})" test -z "$slow"
    local asked
    asked=$(ftdi_asked 4 | awk -v min="$ftdi_min_baud" '$1 < min' | xargs)
    check "ftdi_sio is asked for no rate below the chip's $ftdi_min_baud baud (${asked:-none})" test -z "$asked"
    local byte
    byte=$(decode_break <<<"$edges")
    check "the break bit carries 0x10 at 200 ms a bit, each edge within 50 ms of its bit boundary: $byte" \
        awk '$1 == "0x10" && $2 <= 50 { ok = 1 } END { exit !ok }' <<<"$byte"
    local to4800
    to4800=$(awk -v t0="${first:-0}" '$2 == 4800 && $1 > t0 { printf "%.3f", $1 - t0; exit }' <<<"$rates")
    [ -n "$first" ] && echo "measured: FTDI 20V start-up: 4800 ${to4800:-never} s after the first break edge"
    check "4800 follows the first break edge within 2.1 s (${first:+${to4800:-never}})" \
        awk -v d="${first:+${to4800:-99}}" 'BEGIN { exit !(d != "" && d <= 2.1) }'
    grep 'live poll\|5 baud\|latency' "$(out_of 3)" | sed 's/^ */measured: FTDI check: /'
}

check_replay() {
    check "the 20 s log of the replayed drive exits 0 (${code[5]})" test "${code[5]}" = 0
    check "its rows are the replayed log's, row for row ($(($(wc -l <"$work/guest/5/drive.csv") - 1)) rows)" \
        same_rows "$drive" "$work/guest/5/drive.csv"
}

declare -a code
build_guest || { fail "the guest could not be built"; exit 1; }
start_qemu
if ! await up "" 120; then
    fail "the guest did not come up: $(tail -5 "$work/qemu.out") $(tail -5 "$work/console.log" 2>/dev/null)"
    exit 1
fi
echo "guest up after $SECONDS s: $reply"
run_plan
check_uart
check_ftdi
check_replay
echo "the whole run took $SECONDS s"
[ "$failures" -eq 0 ]
