/*
 * Supplies the default monotonic clock and finds insertion places in a sorted port list.
 */
#include "app/window_host.h"

#include <algorithm>
#include <chrono>

std::int64_t WindowHost::now_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

namespace {

bool before_case_blind(const std::string& a, const std::string& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        // Compared as unsigned, so bytes from 0x80 up follow ASCII even where char is signed.
        return static_cast<unsigned char>(lower(x)) < static_cast<unsigned char>(lower(y));
    });
}

} // namespace

std::size_t sorted_port_position(const std::vector<std::string>& entries, const std::string& text)
{
    // Needs entries already in this order: "com1" into COM1, COM3 gives 1.
    return static_cast<std::size_t>(std::upper_bound(entries.begin(), entries.end(), text, before_case_blind) -
                                    entries.begin());
}
