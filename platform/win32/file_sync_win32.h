// The log's platform calls on Windows.
#pragma once

#include <string>

#include "datalog/file_sync.h"

class Win32FileSync : public FileSync {
public:
    std::size_t write(std::FILE* file, const char* data, std::size_t length) override;
    bool cut_back(std::FILE* file, std::int64_t length) override;
    bool sync_to_disk(std::FILE* file) override;

    // Why the last write fell short ("No space left on device"), empty
    // while none has.
    const std::string& write_error() const { return write_error_; }

private:
    std::string write_error_;
};
