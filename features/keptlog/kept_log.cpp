/*
 * Decides for each row asked for whether its poll was whole, and supplies the time column.
 * skip_rows_of_broken_polls puts counters in front of the status's loss and return callbacks and
 * installs the row test. The state is shared by the whole file, so one status is watched at a
 * time, and it must outlive the logging.
 */
#include "kept_log.h"

#include <cstdio>
#include <ctime>

#include "datalog/csv_log.h"
#include "stop_handle.h"

namespace {

timespec time_column_start{};

int time_since_start(char* out, int size)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanosecond part may be negative: from 1.9 s to 3.1 s it gives 2 - 0.8 = 1.2.
    double seconds = static_cast<double>(now.tv_sec - time_column_start.tv_sec) +
                     static_cast<double>(now.tv_nsec - time_column_start.tv_nsec) / 1e9;
    return std::snprintf(out, static_cast<std::size_t>(size), "%.6f, ", seconds);
}

const LogLeadColumn time_column{"time_s, ", time_since_start};

LineStatus* watched_line = nullptr;
long line_changes = 0;         // losses and returns told so far
long line_changes_seen = 0;    // by the last row asked for
long skipped_polls = 0;
long interrupted_polls = 0;

bool row_of_a_whole_poll()
{
    // The stop ends the poll's reads: its row would mix new values with the
    // last poll's.
    if (stop_signal()) {
        ++interrupted_polls;
        return false;
    }
    // A loss and a return between two rows leave lost() false, but the count has moved by two, so
    // the row is still skipped.
    bool whole = !watched_line->lost() && line_changes == line_changes_seen;
    line_changes_seen = line_changes;
    if (!whole)
        ++skipped_polls;
    return whole;
}

} // namespace

void skip_rows_of_broken_polls(LineStatus& status)
{
    watched_line = &status;
    line_changes = line_changes_seen = skipped_polls = interrupted_polls = 0;
    auto lost = std::move(status.on_lost);
    status.on_lost = [lost](const std::string& path, const std::string& reason) {
        ++line_changes;
        if (lost)
            lost(path, reason);
    };
    auto back = std::move(status.on_back);
    status.on_back = [back](const std::string& path) {
        ++line_changes;
        if (back)
            back(path);
    };
    log_row_wanted = row_of_a_whole_poll;
}

long polls_skipped()
{
    return skipped_polls;
}

long polls_interrupted()
{
    return interrupted_polls;
}

void start_time_column()
{
    clock_gettime(CLOCK_MONOTONIC, &time_column_start);
    log_lead_column = &time_column;
}
