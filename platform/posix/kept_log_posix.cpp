// The kept log's file on POSIX, made before logging starts and kept open.
#include "kept_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "log_lock.h"
#include "output_file.h"

KeptLogSync::~KeptLogSync()
{
    if (fd_ < 0)
        return;
    close(fd_);
    // Made for a log that never began (stopped in the start-up): an empty
    // file left there would be refused as an existing log next time.
    if (!created_.empty())
        std::remove(created_.c_str());
}

bool KeptLogSync::claim(const std::string& path, bool force, std::string& error)
{
    std::string problem = not_a_regular_file(path);
    if (!problem.empty()) {
        error = "cannot write " + path + ": " + problem;
        return false;
    }
    // Created here, exclusively, so that no file that appeared meanwhile is
    // replaced either, and kept open: the log goes into this file.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    const bool made = fd >= 0;
    if (fd < 0 && errno == EEXIST && force) {
        // Not following a link, and not waiting for a FIFO's reader: what
        // is opened is then seen to be a regular file. Nothing is emptied
        // before the log itself opens it.
        fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        struct stat st;
        if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            close(fd);
            error = "cannot write " + path + ": " + not_a_regular_file(path);
            return false;
        }
        if (fd >= 0)
            fcntl(fd, F_SETFL, 0);
        else if (errno == ELOOP)
            errno = EEXIST; // told below as what it is
    }
    if (fd < 0) {
        if (errno == EEXIST && !force)
            error = path + " exists; give --force to replace it, or another file with --output";
        else if (errno == EEXIST || errno == ENXIO)
            error = "cannot write " + path + ": " + not_a_regular_file(path);
        else
            error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string holder;
    if (!lock_log(fd, holder)) {
        close(fd);
        error = path + " is being written by " + holder;
        return false;
    }
    if (fd_ >= 0)
        close(fd_);
    fd_ = fd;
    created_ = made ? path : std::string();
    return true;
}

std::FILE* KeptLogSync::open(const char*)
{
    if (fd_ < 0)
        return nullptr;
    if (ftruncate(fd_, 0) != 0 || lseek(fd_, 0, SEEK_SET) < 0)
        return nullptr;
    std::FILE* file = fdopen(fd_, "wb");
    if (file)
        fd_ = -1; // the stream's now, closed with it
    return file;
}
