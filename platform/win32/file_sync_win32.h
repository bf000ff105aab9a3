// The log's platform calls on Windows.
#pragma once

#include "datalog/file_sync.h"

class Win32FileSync : public FileSync {
public:
    std::size_t write(std::FILE* file, const char* data, std::size_t length) override;
    bool cut_back(std::FILE* file, std::int64_t length) override;
    bool sync_to_disk(std::FILE* file) override;
};
