// The Linux hosts' 500 ms timer: a fixed grid, missed slots coalesced.
#include <gtest/gtest.h>

#include <cstdint>

#include "tick_grid.h"

namespace {

TEST(TickGrid, TicksStayOnTheGridFromTheStartWhateverTheyCost)
{
    TickGrid grid;
    grid.start(1000);
    EXPECT_EQ(grid.due(), 1500);
    // Each step: the tick starts at `at`; the next is due at `next`.
    const struct {
        std::int64_t at, next;
    } steps[] = {
        {1500, 2000}, // on time
        {2003, 2500}, // dispatched late: the grid does not move
        {2999, 3000}, // late by almost a period: still the next slot
        {3000, 3500},
        {7740, 8000}, // a tick that started after a 7.7 s poll stands for the slots missed
        {8000, 8500},
    };
    for (const auto& s : steps) {
        grid.take(s.at);
        EXPECT_EQ(grid.due(), s.next) << "tick at " << s.at;
    }
}

TEST(TickGrid, ALongTickLeavesOneTickDueAtOnceNotOnePerMissedSlot)
{
    TickGrid grid;
    grid.start(0);
    grid.take(500);
    // The tick ran until 8200: the slot at 1000, long past, is due at once,
    // and the one tick it gives stands for the rest; the grid goes on at 8500.
    EXPECT_EQ(grid.due(), 1000);
    grid.take(8200);
    EXPECT_EQ(grid.due(), 8500);
}

// A run of N seconds: each tick woken `late` ms after its slot and taking
// `poll` ms. A silent ECU's poll takes 7.7 s (fifteen requests and their
// time-outs): no poll starts after the deadline, so the run ends within
// one poll of it; quick polls give every slot up to the deadline its tick.
TEST(TickGrid, NoTickStartsAfterTheDeadlineAndEverySlotBeforeItHasOne)
{
    const struct {
        std::int64_t seconds, late, poll;
        int ticks;
    } runs[] = {{1, 0, 7700, 1}, {10, 0, 7700, 2}, {16, 0, 7700, 3}, {2, 1, 20, 4}, {3, 0, 20, 6}, {3, 499, 1, 6}};
    for (const auto& r : runs) {
        TickGrid grid;
        std::int64_t now = 0, until = r.seconds * 1000;
        grid.start(now);
        int ticks = 0;
        // As the headless host runs it: asked, then asleep until the slot.
        while (grid.due_by(now, until)) {
            if (now < grid.due()) {
                now = grid.due() + r.late;
                continue;
            }
            grid.take(now);
            now += r.poll;
            ++ticks;
        }
        EXPECT_EQ(ticks, r.ticks) << r.seconds << " s, polls of " << r.poll << " ms";
        EXPECT_LT(now, until + r.poll + TickGrid::period_ms) << r.seconds << " s";
    }
}

TEST(TickGrid, StartingTwiceKeepsTheOneTimerAndStopStartsAFreshGrid)
{
    TickGrid grid;
    grid.start(100);
    grid.start(350);
    EXPECT_EQ(grid.due(), 600);
    grid.stop();
    EXPECT_FALSE(grid.running());
    grid.start(1234);
    EXPECT_TRUE(grid.running());
    EXPECT_EQ(grid.due(), 1734);
}

} // namespace
