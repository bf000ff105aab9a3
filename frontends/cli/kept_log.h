// The headless program's log files: a path of the user's choice, never an
// existing file replaced unless asked, and a time column if asked.
#pragma once

#include <string>

// Why the program may not write its output to `path`, or empty when it
// may: an existing file is replaced only with `force`, and then only a
// regular file (not a device, a FIFO, a directory or a symbolic link).
// `other` is the option that names another file ("--output", "-o").
std::string output_file_problem(const std::string& path, bool force, const char* other);

// Makes sure logging to `path` will neither replace a file that exists
// (unless `force`) nor fail to open. False with a one-line reason.
bool claim_log_file(const std::string& path, bool force, std::string& error);

// From now on the log has the first column "time_s": seconds since this
// call on the monotonic clock, six decimals (as the other columns, so a
// spreadsheet set to a comma-decimal language never reads "0.653" as 653).
void start_time_column();
