#include "output_file.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The temporary being written, for the signal handler (which may only
// unlink by a name it finds ready).
char pending_temporary[4096];
volatile std::sig_atomic_t temporary_pending = 0;

void remove_temporary_and_die(int sig)
{
    if (temporary_pending)
        unlink(pending_temporary);
    signal(sig, SIG_DFL);
    raise(sig);
}

const int ending_signals[] = {SIGINT, SIGTERM, SIGHUP};

// Catches the ending signals that would kill the program as it is; a
// front end that handles them itself (the stop signal) keeps its own.
class TemporaryGuard {
public:
    explicit TemporaryGuard(const std::string& temporary)
    {
        std::snprintf(pending_temporary, sizeof pending_temporary, "%s", temporary.c_str());
        temporary_pending = temporary.size() < sizeof pending_temporary;
        for (std::size_t i = 0; i < std::size(ending_signals); ++i) {
            struct sigaction now {};
            sigaction(ending_signals[i], nullptr, &before_[i]);
            if (before_[i].sa_handler != SIG_DFL || (before_[i].sa_flags & SA_SIGINFO))
                continue;
            now.sa_handler = remove_temporary_and_die;
            sigemptyset(&now.sa_mask);
            sigaction(ending_signals[i], &now, nullptr);
            caught_[i] = true;
        }
    }
    ~TemporaryGuard()
    {
        for (std::size_t i = 0; i < std::size(ending_signals); ++i)
            if (caught_[i])
                sigaction(ending_signals[i], &before_[i], nullptr);
        temporary_pending = 0;
    }
    TemporaryGuard(const TemporaryGuard&) = delete;
    TemporaryGuard& operator=(const TemporaryGuard&) = delete;

private:
    struct sigaction before_[std::size(ending_signals)] {};
    bool caught_[std::size(ending_signals)] = {};
};

// A new file of its own name beside `path`, open; -1 with `error`.
int make_temporary_beside(const std::string& path, std::string& temporary, std::string& error)
{
    temporary = path + ".XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0)
        error = "cannot write " + path + ": " + std::strerror(errno);
    return fd;
}

} // namespace

bool can_write_beside(const std::string& path, std::string& error)
{
    std::string temporary;
    int fd = make_temporary_beside(path, temporary, error);
    if (fd < 0)
        return false;
    close(fd);
    unlink(temporary.c_str());
    return true;
}

std::string not_a_regular_file(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode))
        return {};
    const char* kind = S_ISLNK(st.st_mode)    ? "a symbolic link"
                       : S_ISCHR(st.st_mode)  ? "a character device"
                       : S_ISBLK(st.st_mode)  ? "a block device"
                       : S_ISFIFO(st.st_mode) ? "a FIFO"
                       : S_ISSOCK(st.st_mode) ? "a socket"
                       : S_ISDIR(st.st_mode)  ? "a directory"
                                              : "no regular file";
    return std::string(kind) + ", not a regular file";
}

bool may_replace(const std::string& path, std::string& error)
{
    std::string problem = not_a_regular_file(path);
    if (!problem.empty())
        error = "cannot write " + path + ": " + problem;
    return problem.empty();
}

std::string existing_output_problem(const std::string& path, bool force, const char* other)
{
    std::string error;
    if (!may_replace(path, error))
        return error;
    struct stat st;
    if (!force && lstat(path.c_str(), &st) == 0)
        return path + " exists; give --force to replace it, or another file with " + other;
    return std::string();
}

bool replace_file(const std::string& path,
                  const std::function<bool(const std::string& temporary, std::string& error)>& write,
                  std::string& error)
{
    if (!may_replace(path, error))
        return false;
    // A name of its own beside the file, so that no other file is
    // replaced on the way.
    std::string temporary;
    int fd = make_temporary_beside(path, temporary, error);
    if (fd < 0)
        return false;
    TemporaryGuard guard(temporary);
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask); // as a file the program created by its name
    close(fd);
    std::string reason;
    if (!write(temporary, reason)) {
        std::remove(temporary.c_str());
        error = "cannot write " + path + ": " + reason;
        return false;
    }
    // Checked again just before: what came to the name meanwhile is not
    // replaced either (the window left is that of one system call).
    std::string problem = not_a_regular_file(path);
    if (!problem.empty() || std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + (problem.empty() ? std::strerror(errno) : problem);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}
