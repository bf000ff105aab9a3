// The driver calls the POSIX line port makes for line rates, the break
// condition and low latency, and the monotonic clock it times bits on.
// A seam so that the rate choice and the wake-up's bit timing can be
// tested without a device, and the adapter check run against a double.
#pragma once

#include <cstdint>
#include <string>

#include "rate_notice.h"

class TtyCalls {
public:
    virtual ~TtyCalls() = default;

    // Any rate through termios2/BOTHER; false when the driver refuses.
    virtual bool set_rate(int fd, std::uint32_t baud) = 0;
    // The output rate the driver reports (not always the one it made).
    virtual bool get_rate(int fd, std::uint32_t* baud) = 0;
    // TIOCSBRK / TIOCCBRK.
    virtual bool set_break(int fd, bool on) = 0;
    // False on a pseudo-terminal, which has no modem lines.
    virtual bool has_modem_lines(int fd) = 0;
    // Asks for ASYNC_LOW_LATENCY; true when the driver shows it set after.
    virtual bool set_low_latency(int fd) = 0;
    // Waits until written bytes have left.
    virtual void drain(int fd) = 0;
    // Microseconds on the monotonic clock, and a sleep to a point on it.
    virtual std::int64_t now_us() = 0;
    virtual void sleep_until_us(std::int64_t t) = 0;
};

// The real calls.
TtyCalls& system_tty_calls();

// Below this rate a byte is made by toggling the break condition where the
// driver cannot make the rate; at and above it the driver's rate is used,
// whatever it is.
constexpr std::uint32_t slowest_driver_rate = 300;

// How a rate is produced once the driver has been asked for it.
struct RateChoice {
    bool break_toggling = false; // bytes are made bit by bit with the break condition
    bool off_rate = false;       // the line runs, but not at the rate asked for
};

// `set` whether the driver took the rate, `reported` what it reports back
// (0 when it cannot say). A rate within 2 % is the rate asked for.
RateChoice choose_rate(std::uint32_t asked, bool set, std::uint32_t reported, bool has_modem_lines);
