// A file for its owner alone, on POSIX.
//   Implements: a new file of mode 0600 beside the name (O_EXCL, so no
//   file another user made there is written into), renamed over it.
//   Leaves out: ACLs a directory may add by default (none on Debian's
//   defaults).
#include "private_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool write_private_file(const std::string& path, const std::string& contents, std::string& error)
{
    auto fail = [&](const char* what) {
        error = "cannot write " + path + ": " + what + std::strerror(errno);
        return false;
    };
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error = "cannot write " + path + ": not a regular file";
        return false;
    }
    std::string temporary = path + ".new" + std::to_string(getpid());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return fail("");
    // The umask may only take bits away, never add them: set once more.
    bool ok = fchmod(fd, 0600) == 0;
    std::size_t done = 0;
    while (ok && done < contents.size()) {
        ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<std::size_t>(n);
    }
    int saved = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && ::rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    if (ok)
        saved = errno;
    ::unlink(temporary.c_str());
    errno = saved;
    return fail("");
}
