#include "stop_handle.h"
#include "posix/stop_handle_posix.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

std::int64_t steady_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

volatile std::sig_atomic_t signal_number = 0;
int pipe_fds[2] = {-1, -1};

extern "C" void on_stop(int sig)
{
    int saved = errno;
    if (!signal_number)
        signal_number = sig;
    char byte = 0;
    ssize_t ignored = write(pipe_fds[1], &byte, 1); // full already: it is readable anyway
    (void)ignored;
    errno = saved;
}

} // namespace

bool install_stop_signals()
{
    if (pipe_fds[0] < 0 && pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND; // a second one ends the program at once
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    return true;
}

int stop_signal()
{
    return signal_number;
}

int stop_fd()
{
    return pipe_fds[0];
}

bool sleep_unless_stopped(unsigned ms)
{
    // The steady clock bounds the whole wait, however often other signals
    // cut the poll short.
    std::int64_t deadline = steady_ms() + ms;
    for (;;) {
        if (signal_number)
            return true;
        std::int64_t left = deadline - steady_ms();
        if (left <= 0)
            return false;
        pollfd p{pipe_fds[0], POLLIN, 0};
        poll(&p, pipe_fds[0] >= 0 ? 1 : 0, static_cast<int>(left));
    }
}
