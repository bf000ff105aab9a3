// The kept log's file on Windows, made before logging starts and kept open
// (msvcrt's descriptor), so the log goes into the file made then.
#include "kept_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "log_lock.h"
#include "output_file.h"

KeptLogSync::~KeptLogSync()
{
    if (fd_ < 0)
        return;
    _close(fd_);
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
    int fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    const bool made = fd >= 0;
    if (fd < 0 && errno == EEXIST && force) {
        // What is opened is then seen to be a regular file (a device's name
        // opens the device). Nothing is emptied before the log opens it.
        fd = _open(path.c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
        struct _stat64 st;
        if (fd >= 0 && (_fstat64(fd, &st) != 0 || !(st.st_mode & _S_IFREG))) {
            _close(fd);
            error = "cannot write " + path + ": a character device, not a regular file";
            return false;
        }
    }
    if (fd < 0) {
        if (errno == EEXIST && !force)
            error = path + " exists; give --force to replace it, or another file with --output";
        else
            error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string holder;
    if (!lock_log(fd, holder)) {
        _close(fd);
        error = path + " is being written by " + holder;
        return false;
    }
    if (fd_ >= 0)
        _close(fd_);
    fd_ = fd;
    created_ = made ? path : std::string();
    return true;
}

std::FILE* KeptLogSync::open(const char*)
{
    if (fd_ < 0)
        return nullptr;
    if (_chsize_s(fd_, 0) != 0 || _lseeki64(fd_, 0, SEEK_SET) < 0)
        return nullptr;
    std::FILE* file = _fdopen(fd_, "wb");
    if (file)
        fd_ = -1; // the stream's now, closed with it
    return file;
}
