// What the desktop program says in its status line beside the line's
// state (line_status.h): the engine still to be chosen, the log being
// written, a log that could not be opened, and values that are no longer
// live after the adapter was lost. The window and its boxes stay as the
// specified program shows them; this line is ours.
#pragma once

#include <string>

#include "posix/file_sync_posix.h"

// The log's file calls, keeping why an open failed for the status line.
class StatusFileSync : public PosixFileSync {
public:
    std::FILE* open(const char* name) override;
    // "cannot log to PATH: REASON" after a failed open, empty after one
    // that worked.
    const std::string& open_failure() const { return open_failure_; }

private:
    std::string open_failure_;
};

class ProgramStatus {
public:
    // The status line now, from the line's own text, whether the adapter
    // is lost, and the log's calls. Called after every tick and command.
    std::string text(const std::string& line_text, bool line_lost, const StatusFileSync& file_sync);

private:
    // Whether the gauges hold values from before a loss, and their time.
    bool stale_ = false;
    std::string live_until_;
};
