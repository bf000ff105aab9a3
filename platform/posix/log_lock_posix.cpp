// The kept log's lock on POSIX: a record lock over the whole file, which
// tells who holds it. Implemented: lock_log, log_writer. A record lock is
// the process's and goes with any descriptor of the file it closes: the
// programs open the log only once while they write it.
#include "log_lock.h"

#include "outside_text.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// "another dashvane-cli (PID 4711)", the name as the kernel has it.
std::string named_holder(pid_t pid)
{
    std::string name = "program";
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/comm", static_cast<long>(pid));
    if (std::FILE* f = std::fopen(path, "r")) {
        char buf[64];
        if (std::fgets(buf, sizeof buf, f)) {
            std::string got(buf);
            while (!got.empty() && got.back() == '\n')
                got.pop_back();
            // The name is the other program's to choose.
            if (!got.empty())
                name = escaped_controls(got);
        }
        std::fclose(f);
    }
    return "another " + name + " (PID " + std::to_string(static_cast<long>(pid)) + ")";
}

struct flock whole_file(short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return lock;
}

} // namespace

bool lock_log(int fd, std::string& holder)
{
    struct flock lock = whole_file(F_WRLCK);
    if (fcntl(fd, F_SETLK, &lock) == 0)
        return true;
    struct flock other = whole_file(F_WRLCK);
    if (fcntl(fd, F_GETLK, &other) == 0 && other.l_type != F_UNLCK)
        holder = named_holder(other.l_pid);
    else
        holder = "another program";
    return false;
}

std::string log_writer(const std::string& path)
{
    // Not waiting for a FIFO, not following a link: only a regular file is
    // ever a log, and that is seen to elsewhere.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return "";
    struct flock other = whole_file(F_WRLCK);
    std::string holder;
    if (fcntl(fd, F_GETLK, &other) == 0 && other.l_type != F_UNLCK)
        holder = named_holder(other.l_pid);
    close(fd);
    return holder;
}
