// The plot's scales and columns on logs no conversion writes: every scale
// finite, every loop over ticks bounded, values beyond any conversion at
// the strip's edge with the scale saying so.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "plot_scale.h"

namespace {

constexpr double max_double = std::numeric_limits<double>::max();

void expect_sound(const Scale& s, const std::string& what)
{
    SCOPED_TRACE(what);
    EXPECT_TRUE(std::isfinite(s.lo) && std::isfinite(s.hi)) << s.lo << " " << s.hi;
    EXPECT_LE(s.lo, s.hi);
    ASSERT_FALSE(s.ticks.empty());
    EXPECT_LE(s.ticks.size(), static_cast<std::size_t>(plot_max_ticks));
    for (std::size_t i = 0; i < s.ticks.size(); ++i) {
        EXPECT_TRUE(std::isfinite(s.ticks[i].value));
        EXPECT_LE(s.ticks[i].label.size(), 24u) << s.ticks[i].label;
        if (i > 0) {
            EXPECT_GT(s.ticks[i].value, s.ticks[i - 1].value);
        }
    }
}

// Times a spacing of doubles apart, or as far apart as doubles go: ticks
// are counted, never stepped through, and the ends named apart.
TEST(PlotScale, TheTimeAxisEndsForAnyTimes)
{
    struct {
        double t0, t1;
        std::size_t ticks; // 0: not checked
    } cases[] = {
        {0, 3600, 0},
        {1e17, 1e17 + 16, 2},          // a step of 2 s is below the spacing there
        {1e308, 1e308, 1},             // one time: the frame cannot even widen
        {-max_double, max_double, 2},  // a span beyond doubles
        {0, 5e-324, 2},                // two doubles apart at the bottom
        {1.5, 1.5 + 1e-15, 2},
    };
    for (const auto& c : cases) {
        Scale s = time_scale(c.t0, c.t1);
        expect_sound(s, std::to_string(c.t0) + " to " + std::to_string(c.t1));
        if (c.ticks) {
            EXPECT_EQ(s.ticks.size(), c.ticks);
        }
        if (s.ticks.size() == 2 && c.ticks == 2) {
            EXPECT_NE(s.ticks[0].label, s.ticks[1].label);
        }
    }
    EXPECT_EQ(time_scale(0, 3600).ticks.size(), 8u) << "every 500 s";
}

// A value no conversion gives (1.797e308 rpm) takes the strip to the
// conversion's edge only, is drawn there, and the scale says so.
TEST(PlotScale, AValueNoConversionGivesIsDrawnAtTheEdge)
{
    const ValueRange revs = conversion_range(0);
    EXPECT_EQ(revs.min, 0.0);
    EXPECT_EQ(revs.max, 30000000.0) << "a rev period of 1";
    struct {
        double value;
        bool low, high;
    } cases[] = {
        {850, false, false}, {1.797e308, false, true}, {-max_double, true, false}, {2e7, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        PlotData data(0, 1, 100);
        LogRow row;
        row.values[0] = 900;
        data.add(row);
        row.time_s = 1;
        row.values[0] = c.value;
        data.add(row);
        Scale s = data.scale(0, 0, 8000);
        expect_sound(s, "revs");
        EXPECT_EQ(s.clipped_low, c.low);
        EXPECT_EQ(s.clipped_high, c.high);
        EXPECT_LE(s.hi, 30000000.0);
        EXPECT_GE(s.lo, 0.0 - 1e-9);
        double y = scale_y(s, c.value, 100, 50);
        EXPECT_GE(y, 100.0);
        EXPECT_LE(y, 150.0);
        if (c.high) {
            EXPECT_EQ(y, 100.0) << "at the top edge";
        }
        if (c.low) {
            EXPECT_EQ(y, 150.0) << "at the bottom edge";
        }
    }
}

// Rows at times no fraction resolves still land in a column, and the
// fault marks stay within the picture.
TEST(PlotScale, RowsAtAnyTimeLandInAColumn)
{
    PlotData data(-max_double, max_double, 50);
    int i = 0;
    for (double t : {-max_double, -1.0, 0.0, 1e300, max_double}) {
        LogRow row;
        row.time_s = t;
        row.errors[0] = static_cast<std::uint8_t>(i++ % 2 ? 0x21 : 0x04); // a lamp comes on each row
        data.add(row);
    }
    EXPECT_TRUE(data.ranges(0).front().used);
    EXPECT_TRUE(data.ranges(0).back().used);
    EXPECT_EQ(data.marks().size(), 51u);
    EXPECT_TRUE(data.marks().back().came_on);
}

} // namespace
