/*
 * Writes, cuts and flushes the log through its file descriptor, beneath the FILE's own buffer, so
 * bytes held in that buffer are not covered.
 */
#include "win32/file_sync_win32.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <io.h>

std::size_t Win32FileSync::write(std::FILE* file, const char* data, std::size_t length)
{
    int fd = _fileno(file);
    std::size_t done = 0;
    while (done < length) {
        int n = _write(fd, data + done, static_cast<unsigned>(length - done));
        if (n <= 0) {
            // A write that takes 0 bytes sets no errno, so it is told as a full disk.
            write_error_ = std::strerror(n < 0 ? errno : ENOSPC);
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

bool Win32FileSync::cut_back(std::FILE* file, std::int64_t length)
{
    int fd = _fileno(file);
    // The position moves to the new end too, or the next write could leave a gap.
    return _chsize_s(fd, length) == 0 && _lseeki64(fd, length, SEEK_SET) >= 0;
}

bool Win32FileSync::sync_to_disk(std::FILE* file)
{
    return _commit(_fileno(file)) == 0;
}
