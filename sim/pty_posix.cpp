#include "sim/pty_posix.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "posix/termios2_linux.h"

namespace sim {

PtyMaster::~PtyMaster()
{
    if (fd_ >= 0)
        close(fd_);
}

bool PtyMaster::open(std::string& error)
{
    fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0 || grantpt(fd_) != 0 || unlockpt(fd_) != 0) {
        error = std::string("cannot make a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    char name[128];
    if (ptsname_r(fd_, name, sizeof name) != 0) {
        error = std::string("cannot name the pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    slave_path_ = name;
    // Settings made through the master are the slave's: raw from the
    // start, so nothing is echoed or translated before the program sets
    // its own.
    termios tio;
    if (tcgetattr(fd_, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(fd_, TCSANOW, &tio);
    }
    return true;
}

std::uint32_t PtyMaster::program_rate() const
{
    std::uint32_t baud = 0;
    return get_rate(fd_, &baud) ? baud : 0;
}

} // namespace sim
