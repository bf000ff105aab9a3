#include "host_calls.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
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

std::string terminal_not_a_line(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
        return {};
    unsigned kind = major(st.st_rdev), number = minor(st.st_rdev);
    // Linux's numbers: 5,0 /dev/tty, 5,1 the console, 5,2 ptmx (also
    // /dev/pts/ptmx and a master's /proc link), 4,0-63 the virtual
    // consoles, 2 the old BSD pty masters.
    if (kind == 5 && number == 0)
        return "the terminal this program runs in, not a serial port";
    if ((kind == 5 && number == 1) || (kind == 4 && number < 64))
        return "the console, not a serial port";
    if ((kind == 5 && number == 2) || kind == 2)
        return "the master side of a pseudo-terminal, not a serial port (open its /dev/pts side)";
    // Its session is told only to a process whose controlling terminal it is.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    bool own = tcgetsid(fd) != -1;
    close(fd);
    return own ? "the terminal this program runs in, not a serial port" : "";
}
