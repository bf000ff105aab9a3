// The plot's columns keep a spike; its format follows the name.
#include <gtest/gtest.h>

#include <algorithm>

#include "log_plot.h"

namespace {

// Ten hours of rows, one spike: far more rows than columns, and the
// column that holds the spike still reaches it.
TEST(LogPlot, EachColumnKeepsTheSmallestAndLargestOfItsRows)
{
    EngineLog log;
    for (int i = 0; i < 72000; ++i) {
        LogRow row;
        row.time_s = i * 0.5;
        row.values[0] = 900.0 + (i % 2);
        log.rows.push_back(row);
    }
    log.rows[40000].values[0] = 7200.0;
    const int columns = 1000;
    std::vector<ColumnRange> ranges = column_ranges(log, 0, 0.0, log.rows.back().time_s, columns);
    ASSERT_EQ(ranges.size(), static_cast<std::size_t>(columns));
    int spike_column = static_cast<int>(40000 * 0.5 / log.rows.back().time_s * columns);
    for (int c = 0; c < columns; ++c) {
        const ColumnRange& r = ranges[static_cast<std::size_t>(c)];
        ASSERT_TRUE(r.used) << c;
        EXPECT_EQ(r.min, 900.0) << c;
        EXPECT_EQ(r.max, c == spike_column ? 7200.0 : 901.0) << c;
    }
    EXPECT_EQ(ranges.front().first, 900.0);
    EXPECT_EQ(ranges.back().last, 901.0);
}

TEST(LogPlot, TheFormatFollowsTheExtensionInAnyCase)
{
    EXPECT_EQ(picture_format("drive.png"), PictureFormat::Png);
    EXPECT_EQ(picture_format("drive.SVG"), PictureFormat::Svg);
    EXPECT_EQ(picture_format("drive.jpg"), PictureFormat::Unknown);
    EXPECT_EQ(picture_format("png"), PictureFormat::Unknown);
}

} // namespace
