#include "kept_log.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string output_file_problem(const std::string& path, bool force, const char* other)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return std::string(); // nothing there (or unreadable: the open says why)
    if (!force)
        return path + " exists; give --force to replace it, or another file with " + other;
    if (!S_ISREG(st.st_mode))
        return path + " is not a regular file; --force replaces only one, name another file with " + other;
    return std::string();
}

bool claim_log_file(const std::string& path, bool force, std::string& error)
{
    if (force) {
        error = output_file_problem(path, force, "--output");
        if (!error.empty())
            return false;
    }
    // Created here, exclusively, so that no file that appeared meanwhile is
    // replaced either; the log then opens the empty file. With --force
    // nothing is emptied before the log itself opens it.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (force ? 0 : O_EXCL);
    int fd = open(path.c_str(), flags, 0666);
    if (fd < 0) {
        if (errno == EEXIST)
            error = path + " exists; give --force to replace it, or another file with --output";
        else
            error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    close(fd);
    return true;
}
