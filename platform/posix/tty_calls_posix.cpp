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

bool rate_close_enough(std::uint32_t asked, std::uint32_t reported)
{
    std::uint64_t a = asked, r = reported;
    std::uint64_t diff = a > r ? a - r : r - a;
    return diff * 100 <= a * 2;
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

std::string off_rate_text(const std::string& device, std::uint32_t asked, bool set, std::uint32_t reported)
{
    char text[320];
    if (!set && reported)
        std::snprintf(text, sizeof text, "%s: the driver refuses %u baud; the line stays at %u baud, which the ECU may not understand",
                      device.c_str(), asked, reported);
    else if (!set)
        std::snprintf(text, sizeof text, "%s: the driver refuses %u baud and reports no rate", device.c_str(), asked);
    else if (!reported)
        std::snprintf(text, sizeof text, "%s: the driver took %u baud but reports no rate back", device.c_str(), asked);
    else {
        double off = (static_cast<double>(reported) - asked) * 100.0 / asked;
        std::snprintf(text, sizeof text,
                      "%s: the driver cannot make %u baud: it reports %u baud (%.1f %% %s), and the line runs at that "
                      "rate, which the ECU may not understand",
                      device.c_str(), asked, reported, off < 0 ? -off : off, off < 0 ? "slow" : "fast");
    }
    return text;
}
