/*
 * Makes the real system calls behind TtyCalls and decides how a line rate is to be produced.
 * device_kind collects evidence from sysfs, the driver and the descriptor, and classify_device
 * turns it into a kind. driver_asked and choose_rate then work from that kind alone, without
 * touching a device. The one shared TtyCalls object has no data members, so its callers share no
 * state through it.
 */
#include "posix/tty_calls.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include "posix/port_probe_posix.h"
#include "posix/stop_handle_posix.h"

#include "posix/termios2_linux.h"

bool TtyCalls::set_rate(int fd, std::uint32_t baud)
{
    return set_any_rate(fd, baud);
}

bool TtyCalls::get_rate(int fd, std::uint32_t* baud)
{
    return ::get_rate(fd, baud);
}

bool TtyCalls::set_break(int fd, bool on)
{
    return ioctl(fd, on ? TIOCSBRK : TIOCCBRK) == 0;
}

bool TtyCalls::is_pseudo_terminal(int fd)
{
    struct stat st;
    // Only a character device has a meaningful st_rdev to take the major from.
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    // The Unix 98 pty slaves' majors.
    unsigned m = major(st.st_rdev);
    return m >= 136 && m <= 143;
}

bool TtyCalls::serial_info(int fd, TtySerialInfo* info)
{
    serial_struct serial;
    if (ioctl(fd, TIOCGSERIAL, &serial) != 0)
        return false;
    info->type = serial.type;
    info->low_latency = (serial.flags & ASYNC_LOW_LATENCY) != 0;
    return true;
}

bool TtyCalls::set_low_latency(int fd)
{
    serial_struct serial;
    if (ioctl(fd, TIOCGSERIAL, &serial) != 0)
        return false;
    // The structure just read is written back with one flag added, so the driver's other settings
    // stay as they were.
    serial.flags |= ASYNC_LOW_LATENCY;
    if (ioctl(fd, TIOCSSERIAL, &serial) != 0)
        return false;
    // Some drivers accept the call and keep their own latency.
    return ioctl(fd, TIOCGSERIAL, &serial) == 0 && (serial.flags & ASYNC_LOW_LATENCY);
}

ssize_t TtyCalls::write(int fd, const std::uint8_t* bytes, std::size_t n)
{
    ssize_t r;
    // Only an interrupted call is repeated; a short count goes back to the caller as it is.
    do {
        r = ::write(fd, bytes, n);
    } while (r < 0 && errno == EINTR);
    return r;
}

ssize_t TtyCalls::read(int fd, std::uint8_t* buffer, std::size_t n)
{
    ssize_t r;
    do {
        r = ::read(fd, buffer, n);
    } while (r < 0 && errno == EINTR);
    return r;
}

TtyWait TtyCalls::wait_readable(int fd, int stop_fd, std::int64_t until_us)
{
    // The deadline is absolute, so repeated rounds never lengthen the wait. One already reached
    // gives TimedOut without a poll.
    for (;;) {
        std::int64_t left = until_us - now_us();
        if (left <= 0)
            return TtyWait::TimedOut;
        pollfd p[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
        // Rounded up to whole milliseconds: 400 us left becomes 1 ms. Rounded down it would be 0,
        // and the loop would spin until the deadline.
        int ready = poll(p, stop_fd >= 0 ? 2 : 1, static_cast<int>((left + 999) / 1000));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return TtyWait::Failed;
        if (ready == 0)
            continue; // poll may wake a little early; the deadline decides
        // The stop is tested first, so it wins over input that is ready at the same time.
        if (stop_fd >= 0 && p[1].revents)
            return TtyWait::Stopped;
        // Input is tested before the hang-up, so bytes still waiting can be read before HungUp is
        // reported.
        if (p[0].revents & POLLIN)
            return TtyWait::Readable;
        if (p[0].revents & (POLLHUP | POLLERR))
            return TtyWait::HungUp;
        // poll itself succeeded here and left no errno, yet Failed promises one.
        errno = EBADF; // POLLNVAL
        return TtyWait::Failed;
    }
}

bool TtyCalls::flush_input(int fd)
{
    return tcflush(fd, TCIFLUSH) == 0;
}

void TtyCalls::drain(int fd)
{
    while (tcdrain(fd) != 0 && errno == EINTR) {
    }
}

std::int64_t TtyCalls::now_us()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void TtyCalls::sleep_until_us(std::int64_t t)
{
    // 2500000 us becomes 2 s and 500000000 ns, on the same clock as now_us().
    timespec ts{static_cast<std::time_t>(t / 1000000), static_cast<long>(t % 1000000) * 1000};
    // clock_nanosleep returns its error instead of setting errno. The target is a point in time,
    // so sleeping again after a signal adds no delay.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

int TtyCalls::stop_descriptor()
{
    return stop_fd();
}

std::thread TtyCalls::start_worker(std::function<void()> body)
{
    return std::thread(std::move(body));
}

void TtyCalls::join_worker(std::thread& worker)
{
    worker.join();
}

DeviceKind TtyCalls::device_kind(int fd, const std::string& path)
{
    char resolved[PATH_MAX];
    // sysfs lists devices by kernel name, so a symbolic link is resolved first; if that fails, the
    // path is used as given.
    std::string device = realpath(path.c_str(), resolved) ? std::string(resolved) : path;
    std::string::size_type slash = device.rfind('/');
    TtySysfsInfo info = tty_sysfs_info("/sys/class/tty", slash == std::string::npos ? device : device.substr(slash + 1));
    TtySerialInfo serial;
    // errno is saved at once, before the later calls can change it.
    int serial_error = serial_info(fd, &serial) ? 0 : errno;
    return classify_device(is_pseudo_terminal(fd), info, serial_error, serial);
}

namespace {

TtyCalls system_calls;

} // namespace

TtyCalls& system_tty_calls()
{
    return system_calls;
}

// The first test that matches decides. The pseudo-terminal comes first because it has no driver in
// sysfs and would otherwise end as Other; the USB test precedes the driver names, so an 8250
// driver under USB is Other too.
DeviceKind classify_device(bool pseudo_terminal, const TtySysfsInfo& info, int serial_error, const TtySerialInfo& serial)
{
    if (pseudo_terminal)
        return {SlowRateDevice::PseudoTerminal, "a pseudo-terminal"};
    if (!info.present)
        return {SlowRateDevice::Other, "no driver in sysfs"};
    const std::string& driver = info.uart_driver.empty() ? info.driver : info.uart_driver;
    if (info.under_usb)
        return {SlowRateDevice::Other, "a USB device (driver " + driver + ")"};
    if (driver != "serial8250" && driver != "serial")
        return {SlowRateDevice::Other, "driver " + driver + ", not of the 8250 family"};
    if (serial_error)
        return {SlowRateDevice::Other,
                "driver " + driver + ", but TIOCGSERIAL fails (" + std::strerror(serial_error) + ")"};
    if (serial.type == PORT_UNKNOWN)
        return {SlowRateDevice::Other, "driver " + driver + ", but no UART behind it (type unknown)"};
    return {SlowRateDevice::Uart8250, "an 8250 UART (driver " + driver + ")"};
}

// At 5 baud this is false for Other and true for the two other kinds; from 300 up it is true for
// each.
bool driver_asked(std::uint32_t baud, SlowRateDevice device)
{
    return baud >= slowest_driver_rate || device != SlowRateDevice::Other;
}

RateChoice choose_rate(std::uint32_t asked, bool set, std::uint32_t reported, SlowRateDevice device)
{
    // `reported` counts only if the driver took the rate. A refused 9600 gives off_rate; a refused
    // 5 on an 8250 gives break_toggling. The two are never set together.
    bool made = set && rate_close_enough(asked, reported);
    RateChoice choice;
    if (asked >= slowest_driver_rate)
        choice.off_rate = !made;
    else if (device == SlowRateDevice::Uart8250)
        choice.break_toggling = !made;
    else
        // A pseudo-terminal carries no break: there the byte goes out
        // plainly, and the peer reads the rate back.
        choice.break_toggling = device == SlowRateDevice::Other;
    return choice;
}
