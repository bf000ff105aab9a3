#include "host_calls.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

std::string system_error_text()
{
    // A port held under another program's lock or exclusive flag: said in
    // words that name the cause, not the errno's "Device or resource busy".
    if (errno == EBUSY)
        return "in use by another program";
    return std::strerror(errno);
}

std::string current_directory()
{
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd))
        return {};
    return cwd;
}

bool path_is_absolute(const std::string& path)
{
    return !path.empty() && path[0] == '/';
}

std::string path_under(const std::string& dir, const std::string& name)
{
    return dir + "/" + name;
}

std::string::size_type file_name_start(const std::string& path)
{
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

bool same_file(const std::string& a, const std::string& b)
{
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void pause_ms(unsigned ms)
{
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}
