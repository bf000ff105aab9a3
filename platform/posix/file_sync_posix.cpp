#include "posix/file_sync_posix.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

std::size_t PosixFileSync::write(std::FILE* file, const char* data, std::size_t length)
{
    int fd = fileno(file);
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = ::write(fd, data + done, length - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // With SIGXFSZ ignored a file at its size limit fails with
            // EFBIG, as a full disk does with ENOSPC.
            write_error_ = std::strerror(n < 0 ? errno : ENOSPC);
            break;
        }
    }
    return done;
}

bool PosixFileSync::cut_back(std::FILE* file, std::int64_t length)
{
    int fd = fileno(file);
    return ftruncate(fd, static_cast<off_t>(length)) == 0 && lseek(fd, static_cast<off_t>(length), SEEK_SET) >= 0;
}

bool PosixFileSync::sync_to_disk(std::FILE* file)
{
    return fsync(fileno(file)) == 0;
}
