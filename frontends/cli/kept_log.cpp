#include "kept_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "datalog/csv_log.h"

namespace {

timespec time_column_start{};

int time_since_start(char* out, int size)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    double seconds = static_cast<double>(now.tv_sec - time_column_start.tv_sec) +
                     static_cast<double>(now.tv_nsec - time_column_start.tv_nsec) / 1e9;
    return std::snprintf(out, static_cast<std::size_t>(size), "%.6f, ", seconds);
}

const LogLeadColumn time_column{"time_s, ", time_since_start};

} // namespace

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

void start_time_column()
{
    clock_gettime(CLOCK_MONOTONIC, &time_column_start);
    log_lead_column = &time_column;
}
