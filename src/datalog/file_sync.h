// The fourth seam: the log's platform calls. The rows go to the system
// with the platform's own write, not through the stream's buffer: after a
// short write stdio drops what it buffered, and the file would end with a
// cut row glued to a later one. The front end hands in the platform's, as
// it hands in the line devices.
#pragma once

#include <cstdint>
#include <cstdio>

class FileSync {
public:
    virtual ~FileSync() = default;

    // Opens the log for a new session, emptied; null when it cannot. The
    // default opens it by name as the desktop programs do; a front end
    // that created the file already hands in what it made.
    virtual std::FILE* open(const char* name) { return std::fopen(name, "wb"); }

    // Hands `length` bytes to the system at the file's write position.
    // Returns how many it took: all, or fewer when the disk is full or the
    // file may grow no further. Fewer may still have reached the file
    // (msvcrt's _write fails with -1 after writing part), so after a short
    // write the caller cuts back to what it knows is whole. The default
    // goes through the stream.
    virtual std::size_t write(std::FILE* file, const char* data, std::size_t length)
    {
        std::size_t taken = std::fwrite(data, 1, length, file);
        return std::fflush(file) == 0 ? taken : 0;
    }

    // Cuts the file back to `length` bytes and puts the write position
    // there (ftruncate, _chsize). False when it cannot; the default cannot.
    virtual bool cut_back(std::FILE*, std::int64_t) { return false; }

    // fsync on POSIX, _commit (FlushFileBuffers) on Windows. False on
    // failure.
    virtual bool sync_to_disk(std::FILE* file) = 0;
};

// Set before logging starts; without one the rows still reach the system
// row by row, but nothing waits for the disk and nothing is cut back.
extern FileSync* log_file_sync;
