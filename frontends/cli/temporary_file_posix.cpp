/*
 * Reserves an empty file in the target's own directory with mkstemp, then puts it in place with
 * rename, which replaces an existing target in one step.
 */
#include "temporary_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

bool make_temporary_beside(const std::string& path, std::string& temporary, std::string& reason)
{
    temporary = path + ".XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    // The mask can only be read by setting it. mkstemp makes the file 0600, so with a mask of 022
    // it becomes 0644 here.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask); // as a file the program created by its name
    close(fd);
    return true;
}

bool replace_by(const std::string& temporary, const std::string& path, std::string& reason)
{
    if (std::rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    reason = std::strerror(errno);
    return false;
}
