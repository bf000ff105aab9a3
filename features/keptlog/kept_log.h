// The headless program's log files: a path of the user's choice, never an
// existing file replaced unless asked, and a time column if asked.
#pragma once

#include <string>

#include "line_status.h"
#include "cli_file_sync.h"

// The log's platform calls, with the file made before logging starts:
// the log goes into the descriptor made then, never into whatever the
// name points at by the time logging starts (a symbolic link put there
// meanwhile).
class KeptLogSync : public CliFileSync {
public:
    KeptLogSync() = default;
    ~KeptLogSync() override;
    KeptLogSync(const KeptLogSync&) = delete;
    KeptLogSync& operator=(const KeptLogSync&) = delete;

    // Makes sure logging to `path` will neither replace a file that exists
    // (unless `force`) nor fail to open: creates it exclusively, or with
    // `force` opens a regular file that is there, without emptying it yet.
    // Anything else at the path (a symbolic link, a device, a FIFO) is
    // refused, forced or not. False with a one-line reason.
    bool claim(const std::string& path, bool force, std::string& error);

    // The claimed file, emptied; once. Null without a claim.
    std::FILE* open(const char* name) override;

private:
    int fd_ = -1;
    std::string created_; // made by the claim, removed if the log never opens
};

// From now on the log has no row for a poll during which the adapter was
// lost or came back, or while it is gone: such a row would hold the
// values from before it went, or mix them with the new ones. `status`
// (which tells of the line) is watched from now on, its own calls kept.
void skip_rows_of_broken_polls(LineStatus& status);
// The polls skipped that way since.
long polls_skipped();
// The poll the stop (Ctrl-C) cut short has no row either: counted here.
long polls_interrupted();

// From now on the log has the first column "time_s": seconds since this
// call on the monotonic clock, six decimals (as the other columns, so a
// spreadsheet set to a comma-decimal language never reads "0.653" as 653).
void start_time_column();
