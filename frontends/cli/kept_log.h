// The headless program's log files: a path of the user's choice, never an
// existing file replaced unless asked, and a time column if asked.
#pragma once

#include <string>

// Makes sure logging to `path` will neither replace a file that exists
// (unless `force`) nor fail to open. False with a one-line reason.
bool claim_log_file(const std::string& path, bool force, std::string& error);

// From now on the log has the first column "time_s": seconds since this
// call on the monotonic clock, three decimals.
void start_time_column();
