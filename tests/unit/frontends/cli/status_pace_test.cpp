// How often the log's status line is printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "status_pace.h"

namespace {

// Ticks every 500 ms for ten minutes; which of them print.
std::vector<long> shown_ticks(Verbosity verbosity, bool on_terminal, long warn_from = -1)
{
    // One pace object sees all the ticks, since each answer depends on what was shown before. A
    // warn_from of -1 means no warning at all.
    StatusPace pace(verbosity, on_terminal);
    std::vector<long> shown;
    for (long tick = 1; tick <= 1200; ++tick)
        if (pace.due(tick * 500, warn_from >= 0 && tick >= warn_from ? "adapter lost" : ""))
            shown.push_back(tick);
    return shown;
}

TEST(StatusPace, OffATerminalTheFirstTickThenOneAMinute)
{
    // The first tick is at 500 ms, and 120 ticks of 500 ms make a minute, so the next one shown is
    // tick 121, at 60.5 s.
    std::vector<long> expected = {1};
    for (long tick = 121; tick <= 1200; tick += 120)
        expected.push_back(tick);
    EXPECT_EQ(shown_ticks(Verbosity::Normal, false), expected);
    EXPECT_EQ(shown_ticks(Verbosity::Verbose, false).size(), 1200u);
    EXPECT_EQ(shown_ticks(Verbosity::Normal, true).size(), 1200u);
    EXPECT_TRUE(shown_ticks(Verbosity::Quiet, true).empty());
}

TEST(StatusPace, AWarningThatComesOrGoesIsShownAtOnce)
{
    // Tick 200 lies between the regular ticks 121 and 241, so only the new warning can make it
    // print. At 201 the warning is unchanged, and the minute's wait holds again.
    std::vector<long> shown = shown_ticks(Verbosity::Normal, false, 200);
    EXPECT_NE(std::find(shown.begin(), shown.end(), 200), shown.end());
    EXPECT_EQ(std::find(shown.begin(), shown.end(), 201), shown.end());
}

TEST(StatusPace, TheSummaryPrintsALastLineNotShown)
{
    StatusPace pace(Verbosity::Normal, false);
    EXPECT_TRUE(pace.due(500, ""));
    EXPECT_FALSE(pace.last_unshown());
    EXPECT_FALSE(pace.due(1000, ""));
    // The line at 1000 ms was held back, so the summary still has it to print.
    EXPECT_TRUE(pace.last_unshown());
}

} // namespace
