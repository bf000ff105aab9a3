// The fourth seam: the log's one platform call, pushing a stream's flushed
// bytes from the system's cache to the disk. The front end hands in the
// platform's, as it hands in the line devices.
#pragma once

#include <cstdio>

class FileSync {
public:
    virtual ~FileSync() = default;

    // fsync on POSIX, _commit (FlushFileBuffers) on Windows. False on
    // failure.
    virtual bool sync_to_disk(std::FILE* file) = 0;
};

// Set before logging starts; without one the rows still reach the system
// row by row, but nothing waits for the disk.
extern FileSync* log_file_sync;
