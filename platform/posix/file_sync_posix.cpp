/*
 * Opens the log under its lock, then writes, cuts and syncs it through the stream's descriptor,
 * past the stdio buffer.
 */
#include "posix/file_sync_posix.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "log_lock.h"

std::FILE* PosixFileSync::open(const char* name)
{
    int fd = ::open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    std::string holder;
    if (!lock_log(fd, holder)) {
        close(fd);
        if (refused)
            refused(std::string(name) + " is being written by " + holder);
        // Set last, since close and the callback may change errno.
        errno = EAGAIN;
        return nullptr;
    }
    std::FILE* file = ftruncate(fd, 0) == 0 ? fdopen(fd, "wb") : nullptr;
    if (!file)
        close(fd);
    return file;
}

std::size_t PosixFileSync::write(std::FILE* file, const char* data, std::size_t length)
{
    int fd = fileno(file);
    std::size_t done = 0;
    // One call may take only part: of 100 bytes with 60 taken, the next pass writes 40 from data +
    // 60.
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
    // ftruncate leaves the offset where it was; without the seek the next write would leave a gap
    // of zeros.
    return ftruncate(fd, static_cast<off_t>(length)) == 0 && lseek(fd, static_cast<off_t>(length), SEEK_SET) >= 0;
}

bool PosixFileSync::sync_to_disk(std::FILE* file)
{
    return fsync(fileno(file)) == 0;
}
