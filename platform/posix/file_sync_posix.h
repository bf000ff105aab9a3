// The log's file sync on POSIX.
#pragma once

#include "datalog/file_sync.h"

class PosixFileSync : public FileSync {
public:
    bool sync_to_disk(std::FILE* file) override;
};
