// The CSV log of the live readings, "engine details.csv" in the current
// directory, one row per tick while on.
#pragma once

extern bool logging_on;

void start_logging();
void stop_logging();
// One row; called by the refresh while logging_on.
void write_log_row();
// At the end of the program: closes the log file if it is open.
void close_log();
