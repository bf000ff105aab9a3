// What every line port tells the user when the driver cannot make a rate,
// in the same words on every platform.
#pragma once

#include <cstdint>
#include <string>

// True when `reported` is within 2 % of `asked`.
bool rate_close_enough(std::uint32_t asked, std::uint32_t reported);

// What the user is told when the driver cannot make a rate:
// "/dev/ttyUSB0: the driver cannot make 7680 baud: it reports 7200 baud
// (6.2 % slow), and the line runs at that rate, which the ECU may not
// understand". `set` false: the driver refused the rate.
std::string off_rate_text(const std::string& device, std::uint32_t asked, bool set, std::uint32_t reported);
