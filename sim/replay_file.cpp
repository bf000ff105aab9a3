#include "sim/replay_file.h"

namespace sim {

std::shared_ptr<FileReplayRows> FileReplayRows::open(const std::string& path, std::vector<std::string>& warnings,
                                                     std::string& error)
{
    LogScan scan;
    if (!scan_engine_log_file(path, [](const LogRow&) {}, scan, error))
        return nullptr;
    warnings = scan.warnings;
    std::shared_ptr<FileReplayRows> rows(new FileReplayRows(path));
    if (!rows->restart()) {
        error = "cannot read " + path + " again";
        return nullptr;
    }
    return rows;
}

bool FileReplayRows::restart()
{
    in_.close();
    in_.clear();
    in_.open(path_, std::ios::binary);
    return in_ && std::getline(in_, header_);
}

// Each line is read as a log of its own under the header, so it gets the
// same checks as when the whole was; a line that fails them (the log
// changed since, a cut last row) is passed over.
bool FileReplayRows::next(LogRow& row)
{
    std::string line;
    while (std::getline(in_, line)) {
        bool got = false;
        LogScan scan;
        std::string error;
        const std::string text = header_ + "\n" + line + "\n";
        scan_engine_log(text, path_, [&](const LogRow& r) {
            row = r;
            got = true;
        }, scan, error);
        if (got)
            return true;
    }
    return false;
}

} // namespace sim
