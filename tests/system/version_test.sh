#!/usr/bin/env bash
# version_test.sh VERSION PROGRAM...: each program's --version says
# "NAME VERSION" alone and exits 0, without a display.
set -uo pipefail
version=$1
shift
failed=0
for program in "$@"; do
    name=$(basename "$program")
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" --version 2>&1)
    code=$?
    if [ "$code" -ne 0 ] || [ "$out" != "$name $version" ]; then
        echo "FAIL: $name --version: exit $code, printed [$out], expected [$name $version]" >&2
        failed=1
    fi
done
exit "$failed"
