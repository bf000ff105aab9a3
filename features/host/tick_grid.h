// The 500 ms timer of the Linux hosts. Ticks fall on a fixed grid counted
// from the start, so the time a tick takes does not make the period drift;
// slots missed while a tick ran become one tick, due at once, as the
// platform's timer coalesces its messages. Times are milliseconds on the
// host's monotonic clock.
#pragma once

#include <cstdint>

class TickGrid {
public:
    static constexpr std::int64_t period_ms = 500;

    // The first slot is one period after `now`. Starting a running grid
    // changes nothing: there is one timer, never queued twice.
    void start(std::int64_t now);
    void stop() { running_ = false; }
    bool running() const { return running_; }

    // When the next tick is due; may lie in the past after a long tick.
    std::int64_t due() const { return due_; }

    // Whether a run that ends at `deadline` still has the next tick, asked
    // for at `now`: its slot is by the deadline, and it starts by then too
    // or is no later than its own slot's period (woken a little late). A
    // slot missed during a long tick is not polled after the deadline.
    bool due_by(std::int64_t now, std::int64_t deadline) const
    {
        return due_ <= deadline && (now <= deadline || now < due_ + period_ms);
    }

    // A tick starts at `now`: it stands for every slot up to `now`, and
    // the next is due at the first slot after it.
    void take(std::int64_t now);

private:
    bool running_ = false;
    std::int64_t origin_ = 0;
    std::int64_t due_ = 0;
};
