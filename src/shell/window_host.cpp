/*
 * Reads a monotonic clock, so only differences between two readings mean anything.
 */
#include "shell/window_host.h"

#include <chrono>

std::int64_t WindowHost::now_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
