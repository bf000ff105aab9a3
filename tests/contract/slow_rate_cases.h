// The 5 baud address byte, held to one table on both platforms: who makes
// it (the driver, or break toggling on the line) by the kind of device and
// what its driver says of the rate; the bits of 0x10 on the break line;
// and what the break calls may cost, which must not move the bits.
#pragma once

#include <cstdint>

namespace slow_rate {

enum class Device {
    BuiltInUart,    // Linux's 8250 family; Windows' in-box Serial driver
    PseudoTerminal, // Linux's pty; on Windows a port SETUPAPI does not list (Wine's)
    UsbAdapter,     // any other driver
};

struct Case {
    const char* what;
    Device device;
    bool takes;               // the driver takes 5 baud
    std::uint32_t reads_back; // the rate it reads back then; 0: 5
    bool break_toggling;      // else the byte is written plainly at the rate the driver took
};

// A USB driver takes 5 baud and makes about 300, so no USB adapter's word
// is trusted; a built-in UART's is, where it reads 5 back; a
// pseudo-terminal takes the byte at any rate. Each platform's test adds the
// rows where the platforms differ.
inline const Case cases[] = {
    {"a built-in UART taking 5", Device::BuiltInUart, true, 0, false},
    {"a built-in UART taking 5, reading back 38400", Device::BuiltInUart, true, 38400, true},
    {"a built-in UART refusing 5", Device::BuiltInUart, false, 0, true},
    {"a USB adapter taking 5", Device::UsbAdapter, true, 0, true},
    {"a USB adapter refusing 5", Device::UsbAdapter, false, 0, true},
    {"a pseudo-terminal taking 5, reading back 38400", Device::PseudoTerminal, true, 38400, false},
};

// Line level per bit time, break on = true: start bit, 0x10 LSB first, stop bit.
inline const bool bits_of_0x10[10] = {true, true, true, true, true, false, true, true, true, false};
constexpr std::int64_t bit_us = 200000; // at 5 baud

struct BreakCost {
    const char* what;
    std::int64_t cost_us;        // every break call
    std::int64_t first_extra_us; // the first one, more
};
inline const BreakCost break_costs[] = {
    {"instant driver calls", 0, 0},
    {"3 ms per break call (would add 30 ms over the byte with per-bit sleeps)", 3000, 0},
    {"a slow first break call", 3000, 40000},
};

} // namespace slow_rate
