#!/usr/bin/env bash
# The manual pages against the programs: every option a program's help
# lists (for dashvane-cli also each command's help) appears in its page,
# man finds nothing to warn about in a page, and every help text keeps
# within 80 columns.
#
# manual_test.sh MAN_DIR DASHVANE DASHVANE_CLI DASHVANE_ECUSIM
source "$(dirname "$0")/lib.sh"
man_dir=$1
shift

# The options a help text lists at the start of its lines ("  -h, --help").
listed_options() { grep -oE -- '^  (-[a-zA-Z], )?--?[a-z][a-z-]*' | grep -oE -- '--?[a-z][a-z-]*'; }

for program in "$@"; do
    name=$(basename "$program")
    page=$man_dir/$name.1
    if [ ! -f "$page" ]; then
        fail "no $page: the build makes it with scdoc (make deps-dist)"
        continue
    fi
    helps=("$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" --help)")
    if [ "$name" = dashvane-cli ]; then
        while read -r command; do
            helps+=("$("$program" "$command" --help)")
        done < <("$program" --help | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z0-9-]*\).*/\1/p')
        check "dashvane-cli lists its commands" test "${#helps[@]}" -gt 10
    fi
    # The page as man shows it, on one long line each paragraph.
    text=$(MANWIDTH=1000 man -l "$page" 2>/dev/null | col -b)
    for help in "${helps[@]}"; do
        while read -r option; do
            check "$name(1) tells of $option" grep -qE -- "(^|[^a-z-])$option([^a-z-]|\$)" <<<"$text"
        done < <(listed_options <<<"$help" | sort -u)
        check "$name's help keeps within 80 columns" test "$(awk 'length > 80' <<<"$help" | wc -l)" -eq 0
    done
    for section in NAME SYNOPSIS DESCRIPTION COMMANDS OPTIONS 'EXIT STATUS' FILES EXAMPLES 'SEE ALSO'; do
        check "$name(1) has $section" grep -qx "$section" <<<"$text"
    done
    warnings=$(LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
    check "man --warnings on $name(1) prints nothing${warnings:+: $warnings}" test -z "$warnings"
done
desktop=$(MANWIDTH=1000 man -l "$man_dir/dashvane.1" 2>/dev/null | col -b)
for words in File Engine Logging 'Error codes' 'Active testing' '"engine details.csv"'; do
    check "dashvane(1) names $words" grep -qF -- "$words" <<<"$desktop"
done
[ "$failures" -eq 0 ]
