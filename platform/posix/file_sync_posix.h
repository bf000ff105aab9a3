// The log's platform calls on POSIX.
#pragma once

#include <functional>
#include <string>

#include "datalog/file_sync.h"

class PosixFileSync : public FileSync {
public:
    // Opens the log by name as the default does, but empties it only once
    // it holds the log's lock: null, with `refused` told, when another
    // program writes that file.
    std::FILE* open(const char* name) override;
    std::function<void(const std::string& why)> refused;

    std::size_t write(std::FILE* file, const char* data, std::size_t length) override;
    bool cut_back(std::FILE* file, std::int64_t length) override;
    bool sync_to_disk(std::FILE* file) override;

    // Why the last write fell short ("No space left on device"), empty
    // while none has.
    const std::string& write_error() const { return write_error_; }

private:
    std::string write_error_;
};
