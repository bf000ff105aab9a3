/*
 * Tells whether standard error and input are terminals, and waits for input or a stop before a
 * byte is read.
 */
#include "console.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include "posix/stop_handle_posix.h"

bool stderr_is_terminal()
{
    return isatty(2) == 1;
}

bool stdin_is_terminal()
{
    return isatty(0) == 1;
}

ConsoleWait wait_input_or_stop(int ms, bool watch_input)
{
    pollfd p[2] = {{stop_fd(), POLLIN, 0}, {0, POLLIN, 0}};
    int ready = poll(p, watch_input ? 2 : 1, ms);
    // A hang-up counts as input, so the read that follows can report the end as 0.
    if (ready > 0 && watch_input && (p[1].revents & (POLLIN | POLLHUP | POLLERR)))
        return ConsoleWait::Input;
    // The stop, or another signal: the caller looks.
    return ready != 0 ? ConsoleWait::Stopped : ConsoleWait::TimedOut;
}

int read_input_byte(char& c)
{
    ssize_t n = read(0, &c, 1);
    if (n < 0 && errno == EINTR)
        return -1;
    return n == 1 ? 1 : 0;
}
