/*
 * Judges whether the baud rate a driver reports is near enough to the one asked for, and words the
 * message for the cases where it is not.
 */
#include "rate_notice.h"

#include <cstdio>

bool rate_close_enough(std::uint32_t asked, std::uint32_t reported)
{
    std::uint64_t a = asked, r = reported;
    std::uint64_t diff = a > r ? a - r : r - a;
    // The 2 % test in whole numbers, with 64-bit products that cannot overflow: 7200 for 7680
    // compares 48000 with 15360 and fails.
    return diff * 100 <= a * 2;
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
        // Relative to the rate asked for: 7200 for 7680 gives -6.25, shown without its sign as
        // slow.
        double off = (static_cast<double>(reported) - asked) * 100.0 / asked;
        std::snprintf(text, sizeof text,
                      "%s: the driver cannot make %u baud: it reports %u baud (%.1f %% %s), and the line runs at that "
                      "rate, which the ECU may not understand",
                      device.c_str(), asked, reported, off < 0 ? -off : off, off < 0 ? "slow" : "fast");
    }
    return text;
}
