#include "host_calls.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

namespace {

// The device number of this process's controlling terminal (tty_nr in
// /proc/self/stat), 0 without one.
dev_t controlling_terminal()
{
    std::FILE* f = std::fopen("/proc/self/stat", "r");
    if (!f)
        return 0;
    char text[1024];
    std::size_t got = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[got] = '\0';
    const char* after_name = std::strrchr(text, ')'); // the name may hold anything
    long long tty_nr = 0;
    if (!after_name || std::sscanf(after_name + 1, " %*c %*d %*d %*d %lld", &tty_nr) != 1 || tty_nr <= 0)
        return 0;
    auto nr = static_cast<unsigned long long>(tty_nr);
    return makedev((nr >> 8) & 0xfff, (nr & 0xff) | ((nr >> 12) & 0xfff00));
}

} // namespace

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
    // Not opened to find out: a simulator's pty ends when it is closed.
    if (controlling_terminal() == st.st_rdev)
        return "the terminal this program runs in, not a serial port";
    return {};
}
