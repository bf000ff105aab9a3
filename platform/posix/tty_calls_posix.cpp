#include "posix/tty_calls.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <termios.h>

#include "posix/termios2_linux.h"

namespace {

class SystemTtyCalls : public TtyCalls {
public:
    bool set_rate(int fd, std::uint32_t baud) override { return set_any_rate(fd, baud); }
    bool get_rate(int fd, std::uint32_t* baud) override { return ::get_rate(fd, baud); }
    bool set_break(int fd, bool on) override { return ioctl(fd, on ? TIOCSBRK : TIOCCBRK) == 0; }
    bool has_modem_lines(int fd) override
    {
        int bits = 0;
        return ioctl(fd, TIOCMGET, &bits) == 0;
    }
    bool set_low_latency(int fd) override
    {
        serial_struct serial;
        if (ioctl(fd, TIOCGSERIAL, &serial) != 0)
            return false;
        serial.flags |= ASYNC_LOW_LATENCY;
        if (ioctl(fd, TIOCSSERIAL, &serial) != 0)
            return false;
        // Some drivers accept the call and keep their own latency.
        return ioctl(fd, TIOCGSERIAL, &serial) == 0 && (serial.flags & ASYNC_LOW_LATENCY);
    }
    void drain(int fd) override { tcdrain(fd); }
    std::int64_t now_us() override
    {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
    }
    void sleep_until_us(std::int64_t t) override
    {
        timespec ts{static_cast<std::time_t>(t / 1000000), static_cast<long>(t % 1000000) * 1000};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
        }
    }
};

SystemTtyCalls system_calls;

} // namespace

TtyCalls& system_tty_calls()
{
    return system_calls;
}

RateChoice choose_rate(std::uint32_t asked, bool set, std::uint32_t reported, bool has_modem_lines)
{
    bool made = set && rate_close_enough(asked, reported);
    RateChoice choice;
    if (asked < slowest_driver_rate)
        // A pseudo-terminal has no break line: there the byte goes out
        // plainly, and the peer reads the rate back.
        choice.break_toggling = !made && has_modem_lines;
    else
        choice.off_rate = !made;
    return choice;
}
