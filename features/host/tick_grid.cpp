/*
 * Ticks stay on the starting grid: started at 0 and taken at 1730, the next is due at 2000.
 */
#include "tick_grid.h"

void TickGrid::start(std::int64_t now)
{
    if (running_)
        return;
    running_ = true;
    origin_ = now;
    due_ = now + period_ms;
}

void TickGrid::take(std::int64_t now)
{
    if (now < due_)
        return; // not due: the slot ahead stays
    std::int64_t slots = (now - origin_) / period_ms;
    due_ = origin_ + (slots + 1) * period_ms;
}
