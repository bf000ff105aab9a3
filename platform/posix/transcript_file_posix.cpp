// The transcript's file on POSIX. Implements: open_transcript_file.
#include "transcript_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* kind_of(mode_t mode)
{
    return S_ISFIFO(mode)  ? "a FIFO"
           : S_ISDIR(mode) ? "a directory"
           : S_ISCHR(mode) ? "a character device"
           : S_ISBLK(mode) ? "a block device"
           : S_ISSOCK(mode) ? "a socket"
           : S_ISLNK(mode)  ? "a symbolic link"
                            : "not a file";
}

} // namespace

std::FILE* open_transcript_file(const std::string& path, std::string& error)
{
    struct stat st;
    // lstat looks at a link itself, not its target, so kind_of can name it. A path that does not
    // exist passes, and the open below creates it.
    if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error = "cannot write " + path + ": " + kind_of(st.st_mode) + ", not a regular file";
        return nullptr;
    }
    // Not following a link, not waiting for a FIFO's reader, and seen to
    // be a regular file before it is emptied.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    // Something put at the path since the lstat can end here: a link gives ELOOP, a FIFO without a
    // reader ENXIO.
    if (fd < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    // Checks the opened object itself, since the path may have changed hands between lstat and
    // open.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        error = "cannot write " + path + ": " + kind_of(st.st_mode) + ", not a regular file";
        return nullptr;
    }
    std::FILE* file = nullptr;
    // Clears O_NONBLOCK, which only the open needed; the access mode stays as it is. Truncating
    // here rather than with O_TRUNC leaves the contents alone if an earlier step fails.
    if (fcntl(fd, F_SETFL, 0) == 0 && ftruncate(fd, 0) == 0)
        file = fdopen(fd, "wb");
    // Reached when fcntl, ftruncate or fdopen failed; errno is read before close can change it. On
    // success the stream owns `fd`, and fclose closes both.
    if (!file) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        close(fd);
    }
    return file;
}
