// The calls the POSIX line port makes on its tty: line rates, the break
// condition, low latency, the bytes themselves, the monotonic clock it
// times bits and read time-outs on, and the thread that toggles the break.
// A seam so that the rate choice, the wake-up's bit timing and the overlap
// of the toggling with the core's pause can be tested without a device,
// and the adapter check run against a double. Each call does what the
// system does; a double overrides the ones it fakes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <thread>

#include "rate_notice.h"

struct TtySysfsInfo;

// Who makes a rate below slowest_driver_rate. No USB serial chip in
// common use makes 5 baud, and some drivers say they do (ftdi_sio accepts
// 5, reports 5 and programs about 294): the driver is asked only where the
// rate is made as asked.
enum class SlowRateDevice {
    PseudoTerminal, // the byte is written plainly: the peer reads the rate back, no break passes
    Uart8250,       // the driver is asked, and the break toggled if it cannot make the rate
    Other,          // the break is toggled; the driver is not asked
};

struct DeviceKind {
    SlowRateDevice device = SlowRateDevice::Other;
    // For the adapter check: "a USB device (driver ftdi_sio)".
    std::string why;
};

// What TIOCGSERIAL shows.
struct TtySerialInfo {
    int type = 0;             // PORT_UNKNOWN (0) when no UART was found
    bool low_latency = false; // ASYNC_LOW_LATENCY
};

// How a wait for input ended.
enum class TtyWait {
    Readable,
    TimedOut,
    Stopped, // the stop descriptor became readable
    HungUp,  // POLLHUP or POLLERR without input
    Failed,  // poll() failed; errno says why
};

class TtyCalls {
public:
    virtual ~TtyCalls() = default;

    // Any rate through termios2/BOTHER; false when the driver refuses.
    virtual bool set_rate(int fd, std::uint32_t baud);
    // The output rate the driver reports (not always the one it made).
    virtual bool get_rate(int fd, std::uint32_t* baud);
    // TIOCSBRK / TIOCCBRK; false with errno set.
    virtual bool set_break(int fd, bool on);
    // A Unix 98 pseudo-terminal (a simulator's, a virtual port's).
    virtual bool is_pseudo_terminal(int fd);
    // TIOCGSERIAL; false (errno set) where the driver has none.
    virtual bool serial_info(int fd, TtySerialInfo* info);
    // Asks for ASYNC_LOW_LATENCY; true when the driver shows it set after.
    virtual bool set_low_latency(int fd);

    // write(2) and read(2), EINTR retried.
    virtual ssize_t write(int fd, const std::uint8_t* bytes, std::size_t n);
    virtual ssize_t read(int fd, std::uint8_t* buffer, std::size_t n);
    // Until `fd` has input, `stop_fd` (-1: none) is readable, or now_us()
    // reaches `until_us`.
    virtual TtyWait wait_readable(int fd, int stop_fd, std::int64_t until_us);
    // tcflush(TCIFLUSH); false with errno set.
    virtual bool flush_input(int fd);
    // Waits until the bytes written have left (tcdrain).
    virtual void drain(int fd);

    // Microseconds on the monotonic clock, and a sleep to a point on it.
    virtual std::int64_t now_us();
    virtual void sleep_until_us(std::int64_t t);

    // The program's stop (stop_handle_posix.h), readable once asked for.
    virtual int stop_descriptor();

    // The break toggling's thread, and the wait for its end.
    virtual std::thread start_worker(std::function<void()> body);
    virtual void join_worker(std::thread& worker);

    // What the device is, for the rates below the slowest driver rate:
    // from sysfs (under /sys/class/tty, the name from `path`), TIOCGSERIAL
    // and is_pseudo_terminal(), through classify_device().
    virtual DeviceKind device_kind(int fd, const std::string& path);
};

// The real calls.
TtyCalls& system_tty_calls();

// Below this rate a byte is made by toggling the break condition where the
// driver cannot make the rate; at and above it the driver's rate is used,
// whatever it is.
constexpr std::uint32_t slowest_driver_rate = 300;

// `serial` as TIOCGSERIAL answered, or its errno in `serial_error` (0:
// it answered). An 8250 family driver (serial8250, serial) whose
// TIOCGSERIAL fails or shows no UART is not taken for one, nor one under a
// USB device.
DeviceKind classify_device(bool pseudo_terminal, const TtySysfsInfo& info, int serial_error,
                           const TtySerialInfo& serial);

// How a rate is produced once the driver has been asked for it.
struct RateChoice {
    bool break_toggling = false; // bytes are made bit by bit with the break condition
    bool off_rate = false;       // the line runs, but not at the rate asked for
};

// Whether the driver is asked for `baud` at all.
bool driver_asked(std::uint32_t baud, SlowRateDevice device);

// `set` whether the driver took the rate, `reported` what it reports back
// (0 when it cannot say); both ignored where the driver was not asked. A
// rate within 2 % is the rate asked for.
RateChoice choose_rate(std::uint32_t asked, bool set, std::uint32_t reported, SlowRateDevice device);
