/*
 * Sets and reads a tty's rate as a plain number through termios2; set_any_rate fetches the current
 * settings first, so that all but the rate goes back unchanged.
 */
#include "posix/termios2_linux.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

bool set_any_rate(int fd, std::uint32_t baud)
{
    struct termios2 tio;
    if (ioctl(fd, TCGETS2, &tio) != 0)
        return false;
    tio.c_cflag &= ~CBAUD;
    tio.c_cflag |= BOTHER;
    tio.c_cflag &= ~(CBAUD << IBSHIFT);
    tio.c_cflag |= BOTHER << IBSHIFT;
    tio.c_ispeed = baud;
    tio.c_ospeed = baud;
    return ioctl(fd, TCSETS2, &tio) == 0;
}

bool get_rate(int fd, std::uint32_t* baud)
{
    struct termios2 tio;
    if (ioctl(fd, TCGETS2, &tio) != 0)
        return false;
    *baud = tio.c_ospeed;
    return true;
}
