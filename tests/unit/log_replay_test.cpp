#include "log_replay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ecu16v/live_values.h"
#include "plot_scale.h"

namespace {

const std::string header = live_log_header() + "\n";

// A row whose revs are `revs`, the rest as the simulator idles.
std::string row(double revs, int error1 = 0)
{
    char text[300];
    std::snprintf(text, sizeof text,
                  "%f, 90.000000, 30.000000, 4.000000, 2.600000, 360.000000, 12.000000, 14.130000, 380.000000, "
                  "30.000000, %d, 0, 0, , 10, 80, 47, 4, 3, 50, 16, 94, 30, 30\n",
                  revs, error1);
    return text;
}

// Rows 0.5 s apart (no time column), revs 1000, 1001, ...
std::string plain_log(int rows)
{
    std::string text = header;
    for (int i = 0; i < rows; ++i)
        text += row(1000 + i);
    return text;
}

// Every row due() hands out up to `now_ms`, by its revs.
std::vector<int> drain(LogReplay& replay, std::int64_t now_ms)
{
    std::vector<int> revs;
    while (const LogRow* r = replay.due(now_ms))
        revs.push_back(static_cast<int>(r->values[0]));
    return revs;
}

TEST(LogReplay, PlaysEveryRowInOrderAtEachSpeed)
{
    struct Case {
        int speed;
        std::int64_t step_ms; // how often the caller looks
    } cases[] = {{1, 500}, {1, 1700}, {4, 125}, {16, 31}, {16, 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE("speed " + std::to_string(c.speed) + ", a look every " + std::to_string(c.step_ms) + " ms");
        LogReplay replay;
        std::string error;
        ASSERT_TRUE(replay.load(plain_log(20), "drive.csv", error)) << error;
        EXPECT_EQ(replay.duration_s(), 9.5);
        EXPECT_EQ(drain(replay, 0), std::vector<int>{1000}); // paused, its first row shown
        EXPECT_TRUE(drain(replay, 5000).empty());
        ASSERT_TRUE(replay.set_speed(c.speed, 5000));
        replay.play(true, 5000);
        std::vector<int> seen{1000};
        std::int64_t now = 5000;
        while (replay.playing()) {
            now += c.step_ms;
            for (int r : drain(replay, now))
                seen.push_back(r);
        }
        std::vector<int> all;
        for (int i = 0; i < 20; ++i)
            all.push_back(1000 + i);
        EXPECT_EQ(seen, all);
        // The log's 9.5 s took 9.5 s / speed, within one look.
        EXPECT_GE(now - 5000, 9500 / c.speed);
        EXPECT_LT(now - 5000, 9500 / c.speed + c.step_ms);
        EXPECT_EQ(replay.position_s(now + 10000), 9.5); // paused at the end
    }
}

TEST(LogReplay, RowsComeWhenTheirTimeIsDue)
{
    std::string text = "time_s, " + header + "0.000, " + row(800) + "1.250, " + row(900) + "7.712, " + row(1000);
    LogReplay replay;
    std::string error;
    ASSERT_TRUE(replay.load(text, "timed.csv", error)) << error;
    EXPECT_TRUE(replay.has_time());
    replay.play(true, 0);
    EXPECT_EQ(drain(replay, 0), std::vector<int>{800});
    EXPECT_EQ(replay.wait_ms(0), 1251);
    EXPECT_TRUE(drain(replay, 1249).empty());
    EXPECT_EQ(drain(replay, 1250), std::vector<int>{900});
    EXPECT_TRUE(replay.set_speed(4, 1250));
    EXPECT_FALSE(replay.set_speed(2, 1250));
    EXPECT_EQ(replay.speed(), 4);
    // (7.712 - 1.25) / 4 = 1.6155 s later
    EXPECT_TRUE(drain(replay, 2865).empty());
    EXPECT_EQ(drain(replay, 2866), std::vector<int>{1000});
    EXPECT_FALSE(replay.playing());
}

TEST(LogReplay, PauseHoldsAndSeekShowsTheRowAtItsPlace)
{
    LogReplay replay;
    std::string error;
    ASSERT_TRUE(replay.load(plain_log(1200), "ten-minutes.csv", error)) << error;
    drain(replay, 0);
    replay.play(true, 0);
    EXPECT_EQ(drain(replay, 1000), (std::vector<int>{1001, 1002}));
    replay.play(false, 1100);
    EXPECT_TRUE(drain(replay, 60000).empty());
    EXPECT_DOUBLE_EQ(replay.position_s(60000), 1.1);

    // Paused: the row at the place once, nothing after.
    replay.seek(12.7, 60000);
    EXPECT_EQ(drain(replay, 60000), std::vector<int>{1025}); // the row of 12.5 s
    EXPECT_TRUE(drain(replay, 90000).empty());
    // Back, while playing: from there on.
    replay.play(true, 90000);
    replay.seek(2.0, 90000);
    EXPECT_EQ(drain(replay, 90000), std::vector<int>{1004});
    EXPECT_EQ(drain(replay, 90500), std::vector<int>{1005});
    // Beyond either end: clamped.
    replay.seek(-3.0, 91000);
    EXPECT_EQ(drain(replay, 91000), std::vector<int>{1000});
    replay.seek(1e9, 92000);
    EXPECT_EQ(drain(replay, 92000), std::vector<int>{2199});
    EXPECT_FALSE(replay.playing());
    // Play at the end starts again.
    replay.play(true, 93000);
    EXPECT_EQ(drain(replay, 93000), std::vector<int>{1000});
}

TEST(LogReplay, RefusesAndClampsAsThePlotDoes)
{
    LogReplay replay;
    std::string error;
    ASSERT_TRUE(replay.load(plain_log(3), "good.csv", error)) << error;

    struct Refused {
        std::string text, error;
    } refused[] = {
        {"revs, rpm\n" + row(1), "bad.csv:1: not an engine log: the first line is not the log's header"},
        {header + row(1).substr(0, row(1).rfind(',')) + "\n", "bad.csv:2: 23 columns where a row has 24"},
        {header, "bad.csv: the log holds no rows, only its header"},
        {std::string(max_replay_bytes + 1, ' '), "bad.csv: larger than 16 MiB, too long to play back"},
    };
    for (const Refused& r : refused) {
        EXPECT_FALSE(replay.load(r.text, "bad.csv", error));
        EXPECT_EQ(error, r.error);
        // The replay loaded before stays.
        EXPECT_EQ(replay.name(), "good.csv");
        EXPECT_EQ(replay.rows(), 3u);
    }

    // A cut last row is skipped with the reader's warning; a value beyond
    // any conversion is taken to the edge, and said.
    std::string cut = header + row(9e12) + row(900) + row(950).substr(0, 30);
    ASSERT_TRUE(replay.load(cut, "cut.csv", error)) << error;
    EXPECT_EQ(replay.rows(), 2u);
    ASSERT_EQ(replay.warnings().size(), 2u);
    EXPECT_EQ(replay.warnings()[0], "cut.csv:4: the last row has no line end (the log was cut short); skipped");
    EXPECT_EQ(replay.warnings()[1], "cut.csv: 1 value beyond what the ECU can send, shown at the edge of its range");
    const LogRow* first = replay.due(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->values[0], conversion_range(0).max);
}

} // namespace
