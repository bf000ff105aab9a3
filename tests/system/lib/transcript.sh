# Reading the simulator's transcript and the program's CSV log, for the
# system tests of every front end. Functions only: sourcing this starts
# nothing and sets no shell options.

# The log's first line, as it is on disk.
csv_header=$'revs, water temp, air temp, throttle, injector period, injector timing, advance, volts, pressure, VAE, error 1, error 2, error 3, , revs, water temp, air temp, throttle, injector period, injector timing, advance, volts, pressure, VAE\r'

# The simulator's transcript as "REQUEST REPLY" lines, decimal, one per
# exchange: each byte the program wrote with the first byte sent back after
# it (none: -1).
exchanges_in() {
    awk 'function hex(s,   i, n) {
             n = 0; s = tolower(s)
             for (i = 1; i <= length(s); i++) n = n * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
             return n
         }
         $2 == "rx" { if (req != "") print req, -1; req = hex(substr($3, 3)) }
         $2 == "tx" && req != "" { print req, hex(substr($3, 3)); req = "" }
         END { if (req != "") print req, -1 }' "$1"
}

requests_in() { exchanges_in "$1" | awk '{print $1}'; }
request_count_at_least() { [ "$(requests_in "$1" | wc -l)" -ge "$2" ]; }

# The 16V exchanges by what they belong to, "KIND N REQUEST REPLY": "poll N"
# for the requests of the N-th tick's poll (1 to 10, 12, 13, 15 to 17, a
# new poll at each 1), "readout N" for a RAM readout between polls (15, 16,
# 17), "stray 0" for any other request.
labelled_exchanges() {
    exchanges_in "$1" | awk '
        BEGIN { size = split("1 2 3 4 5 6 7 8 9 10 12 13 15 16 17", order, " ") }
        {
            if (kind == "poll" && $1 == order[pos + 1]) pos++
            else if (kind == "readout" && $1 == 15 + pos) pos++
            else if ($1 == 1) { kind = "poll"; polls++; pos = 1 }
            else if ($1 == 15) { kind = "readout"; readouts++; pos = 1 }
            else { kind = "stray"; pos = 0 }
            print kind, kind == "poll" ? polls : kind == "readout" ? readouts : 0, $1, $2
            if ((kind == "poll" && pos == size) || (kind == "readout" && pos == 3) || kind == "stray") kind = ""
        }'
}

# Every request belongs to a whole poll or readout, and every one was
# answered. Prints "P polls, R readouts", or the first fault.
polls_whole() {
    labelled_exchanges "$1" | awk '
        $1 == "stray" { print "request " $3 " outside a poll or readout"; bad = 1; exit 1 }
        $4 < 0 { print $1 " " $2 ": request " $3 " unanswered"; bad = 1; exit 1 }
        { count[$1, $2]++; if ($1 == "poll") polls = $2; else readouts = $2 }
        END {
            if (bad) exit 1
            for (p = 1; p <= polls; p++)
                if (count["poll", p] != 15) { print "poll " p " has " count["poll", p] " requests"; exit 1 }
            for (r = 1; r <= readouts; r++)
                if (count["readout", r] != 3) { print "readout " r " has " count["readout", r] " requests"; exit 1 }
            print polls + 0 " polls, " readouts + 0 " readouts"
        }'
}

# The number of whole polls so far, every request answered; one still
# running is not counted.
polls_done() {
    labelled_exchanges "$1" | awk '
        $1 == "poll" { count[$2]++; if ($4 >= 0) answered[$2]++; n = $2 }
        END { for (p = 1; p <= n; p++) if (answered[p] == 15) done++; print done + 0 }'
}

# The replies of each RAM readout, one line each in the readout box's hex:
# "21 84 1f".
readout_replies() {
    labelled_exchanges "$1" | awk '
        $1 == "readout" { line[$2] = line[$2] (line[$2] == "" ? "" : " ") sprintf("%02x", $4); n = $2 }
        END { for (r = 1; r <= n; r++) print line[r] }'
}

# rows_match_polls TRANSCRIPT CSV [FIRST]: row k of the log against poll
# FIRST + k - 1 of the transcript (FIRST 1 by default; "any": the rows may
# start at any poll, as when logging is switched on after the engine):
# revs from requests 1 and 2, volts from 10, the error bytes from 15 to 17;
# a missed reply keeps the poll before's, as the program does. Every row
# has its 24 columns. Prints "K rows match polls A to B", or the mismatch.
rows_match_polls() {
    labelled_exchanges "$1" | awk -v csv="$2" -v first="${3:-1}" '
        $1 == "poll" {
            if ($2 != n) { n = $2; for (r in last) poll[n, r] = last[r] }
            if ($4 >= 0) { poll[n, $3] = $4; last[$3] = $4 }
        }
        # The mismatch of row k against poll p, empty when it matches.
        function compare(k, p,   period, revs, volts, e, bad) {
            if (p > n) return " no poll"
            if (columns[k] != 24) return " " columns[k] " columns"
            period = poll[p, 1] * 256 + poll[p, 2]
            revs = period ? 30000000 / period : 0
            volts = poll[p, 10] * 0.0628
            bad = ""
            if (c[k, 1] - revs > 0.01 || revs - c[k, 1] > 0.01) bad = bad " revs " c[k, 1] " (" revs ")"
            if (c[k, 8] - volts > 0.001 || volts - c[k, 8] > 0.001) bad = bad " volts " c[k, 8] " (" volts ")"
            for (e = 0; e < 3; e++)
                if (c[k, 11 + e] != poll[p, 15 + e]) bad = bad " error" (e + 1) " " c[k, 11 + e] " (" poll[p, 15 + e] ")"
            return bad
        }
        END {
            getline line < csv # the header
            rows = 0
            while ((getline line < csv) > 0) {
                sub(/\r$/, "", line)
                rows++
                columns[rows] = split(line, field, ", ")
                for (i = 1; i <= columns[rows]; i++) c[rows, i] = field[i]
            }
            if (rows == 0) { print "no rows"; exit 1 }
            from = first == "any" ? 1 : first
            to = first == "any" ? n - rows + 1 : first
            for (p = from; p <= to; p++) {
                for (k = 1; k <= rows; k++)
                    if ((bad = compare(k, p + k - 1)) != "") break
                if (k > rows) { print rows " rows match polls " p " to " p + rows - 1; exit 0 }
                if (first != "any") { print "row " k " against poll " p + k - 1 ":" bad; exit 1 }
            }
            print "the " rows " rows match no run of the " n + 0 " polls (row 1 against poll 1:" compare(1, 1) ")"
            exit 1
        }'
}
