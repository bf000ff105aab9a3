#include "kept_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "datalog/csv_log.h"
#include "output_file.h"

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

LineStatus* watched_line = nullptr;
long line_changes = 0;         // losses and returns told so far
long line_changes_seen = 0;    // by the last row asked for
long skipped_polls = 0;

bool row_of_a_whole_poll()
{
    bool whole = !watched_line->lost() && line_changes == line_changes_seen;
    line_changes_seen = line_changes;
    if (!whole)
        ++skipped_polls;
    return whole;
}

} // namespace

KeptLogSync::~KeptLogSync()
{
    if (fd_ >= 0)
        close(fd_);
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
    if (fd_ >= 0)
        close(fd_);
    fd_ = fd;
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

void skip_rows_of_broken_polls(LineStatus& status)
{
    watched_line = &status;
    line_changes = line_changes_seen = skipped_polls = 0;
    auto lost = std::move(status.on_lost);
    status.on_lost = [lost](const std::string& path, const std::string& reason) {
        ++line_changes;
        if (lost)
            lost(path, reason);
    };
    auto back = std::move(status.on_back);
    status.on_back = [back](const std::string& path) {
        ++line_changes;
        if (back)
            back(path);
    };
    log_row_wanted = row_of_a_whole_poll;
}

long polls_skipped()
{
    return skipped_polls;
}

void start_time_column()
{
    clock_gettime(CLOCK_MONOTONIC, &time_column_start);
    log_lead_column = &time_column;
}
