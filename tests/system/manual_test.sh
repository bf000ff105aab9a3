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
# The pages are dated by the changelog's first entry.
changelog_date=$(sed -n 's/^ -- .*>  //p' "$(dirname "$0")/../../packaging/changelog" | head -1)
changelog_date=$(date -u -d "$changelog_date" +%F)
# The requests and macros scdoc writes, and a comment.
requests='^[0-9]+:[.'"'"'](\\"|(TH|SH|SS|PP|P|LP|IP|TP|RS|RE|nf|fi|sp|br|B|I|BI|BR|IB|IR|RB|RI|ie|el|ds|nh|ad|hy|na|in|ti|ft|ce|ne|ta|TQ|EX|EE|UR|UE|MT|ME)( |$))'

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
    # A text line that starts with a dot or a quote is read as a request
    # and its words vanish (".svg" once did): only real requests may.
    # scdoc drops a dot that starts a source line: none starts so.
    stray=$(grep -nE "^[[:space:]]*[.']" "$(dirname "$0")/../../docs/man/$name.1.scd" | head -3)
    check "no line of $name.1.scd starts with a dot or a quote${stray:+: $stray}" test -z "$stray"
    stray=$(grep -nE "^[.']" "$page" | grep -vE "$requests" | head -3)
    check "no text line of $name(1) starts as a request${stray:+: $stray}" test -z "$stray"
    check "$name(1) is dated as the changelog ($changelog_date)" \
        grep -qE "^\.TH \"?[^ ]+\"? \"?1\"? \"$changelog_date\"" "$page"
    warnings=$(LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
    check "man --warnings on $name(1) prints nothing${warnings:+: $warnings}" test -z "$warnings"
done
desktop=$(MANWIDTH=1000 man -l "$man_dir/dashvane.1" 2>/dev/null | col -b)
for words in File Engine Logging 'Error codes' 'Active testing' '"engine details.csv"'; do
    check "dashvane(1) names $words" grep -qF -- "$words" <<<"$desktop"
done
[ "$failures" -eq 0 ]
