/*
 * Gives the log a leading time column, whose writer prints the seconds since start_time_column was
 * called.
 */
#include "kept_log.h"

#include <cstdio>
#include <ctime>

#include "datalog/csv_log.h"

namespace {

timespec time_column_start{};

int time_since_start(char* out, int size)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanosecond part may be negative: from 10.9 s to 12.1 s is 2 - 0.8 = 1.2.
    double seconds = static_cast<double>(now.tv_sec - time_column_start.tv_sec) +
                     static_cast<double>(now.tv_nsec - time_column_start.tv_nsec) / 1e9;
    return std::snprintf(out, static_cast<std::size_t>(size), "%.6f, ", seconds);
}

const LogLeadColumn time_column{"time_s, ", time_since_start};

} // namespace

void start_time_column()
{
    clock_gettime(CLOCK_MONOTONIC, &time_column_start);
    log_lead_column = &time_column;
}
