// The one virtual clock of a test: line reads, time-outs and the host's
// sleeps advance it, so a 2000 ms time-out costs nothing and is exact.
#pragma once

#include <cstdint>

struct VirtualClock {
    std::int64_t now_us = 0;

    std::int64_t now_ms() const { return now_us / 1000; }
    void advance_ms(std::int64_t ms) { now_us += ms * 1000; }
};
