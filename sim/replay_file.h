// A log played back by the simulator as it is read: checked whole once,
// holding no row, then read a row at a time (and from the start again for
// --loop), so a replay of any size takes the memory of one line.
#pragma once

#include <fstream>
#include <memory>
#include <string>

#include "sim/replay.h"

namespace sim {

class FileReplayRows : public ReplayRows {
public:
    // The log at `path`, with the reader's checks and warnings; null with
    // `error` when it is no log.
    static std::shared_ptr<FileReplayRows> open(const std::string& path, std::vector<std::string>& warnings,
                                                std::string& error);

    bool next(LogRow& row) override;
    bool restart() override;

private:
    explicit FileReplayRows(std::string path) : path_(std::move(path)) {}

    std::string path_;
    std::ifstream in_;
    std::string header_;
};

} // namespace sim
