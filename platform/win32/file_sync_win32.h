// The log's file sync on Windows.
#pragma once

#include "datalog/file_sync.h"

class Win32FileSync : public FileSync {
public:
    bool sync_to_disk(std::FILE* file) override;
};
