#!/usr/bin/env bash
# `make run` without a display: it ends on its own, leaves the CSV log, the
# PNG and the plot of the log, says where they are, and stops the simulator
# it started.
#
# run_test.sh RUN_SH BUILD_DIR WORKDIR
source "$(dirname "$0")/lib.sh"
run_sh=$(realpath "$1")
build=$(realpath "$2")
fresh_work "$3"

env -u DISPLAY DASHVANE_BUILD="$build" DASHVANE_RUN_DIR="$work" timeout 60 "$run_sh" >"$work/out" 2>"$work/err"
code=$?
check "it ends on its own with 0 (got $code)" test "$code" -eq 0
csv="$work/engine details.csv"
check "the CSV has its header" test "$(head -1 "$csv")" = "$csv_header"
check "15 s give about 30 rows" test "$(($(wc -l <"$csv") - 1))" -ge 25
check "the PNG is there" is_png "$work/dashboard.png"
check "it says where the CSV is" grep -qF "The CSV log:  $csv" "$work/out"
check "it says where the PNG is" grep -qF "The picture:  $work/dashboard.png" "$work/out"
check "the plot is there" is_png "$work/engine details.png"
check "it says where the plot is" grep -qF "The plot:     $work/engine details.png" "$work/out"
sim=$(sed -n 's/.*process \([0-9]*\)) listens.*/\1/p' "$work/out")
check "it stops the simulator" test -n "$sim" -a ! -d "/proc/${sim:-0}"
[ "$failures" -eq 0 ]
