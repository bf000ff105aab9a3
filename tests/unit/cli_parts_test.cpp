// The headless program's own parts: the plot's columns keep a spike, the
// plot's default name and format, the 20V identification in words, and how
// often the log's status line is printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "blocklink/link_startup.h"
#include "fakes/core_state.h"
#include "identification.h"
#include "log_plot.h"
#include "plot_command.h"
#include "status_pace.h"

namespace {

// Ten hours of rows, one spike: far more rows than columns, and the
// column that holds the spike still reaches it.
TEST(LogPlot, EachColumnKeepsTheSmallestAndLargestOfItsRows)
{
    EngineLog log;
    // Rows are 0.5 s apart, so the last is at 35999.5 s. Even rows hold 900 and odd ones 901, and
    // with about 72 rows to a column each column sees both.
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
    // Row 40000 is at 20000 s, and 20000 / 35999.5 * 1000 = 555.6, so the spike belongs to column
    // 555.
    int spike_column = static_cast<int>(40000 * 0.5 / log.rows.back().time_s * columns);
    for (int c = 0; c < columns; ++c) {
        const ColumnRange& r = ranges[static_cast<std::size_t>(c)];
        ASSERT_TRUE(r.used) << c;
        EXPECT_EQ(r.min, 900.0) << c;
        EXPECT_EQ(r.max, c == spike_column ? 7200.0 : 901.0) << c;
    }
    EXPECT_EQ(ranges.front().first, 900.0);
    // The last row lies exactly on the end of the range, where the formula above gives 1000, one
    // past the last column. Row 71999 is odd, so 901 here shows that it was counted in column 999;
    // without it the value would be 900.
    EXPECT_EQ(ranges.back().last, 901.0);
}

// Only the last extension of the file name is replaced: "drive.2024.csv" keeps its ".2024". A dot
// in a directory name or at the start of the file name does not begin an extension, so there
// ".png" is added.
TEST(LogPlot, ThePictureIsNamedAfterTheLog)
{
    struct {
        const char* log;
        const char* png;
    } cases[] = {
        {"engine details.csv", "engine details.png"},
        {"runs/drive.2024.csv", "runs/drive.2024.png"},
        {"runs.d/drive", "runs.d/drive.png"},
        {".hidden", ".hidden.png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(default_plot_path(c.log), c.png);
}

// Appends to the record, cutting the bytes at the buffer size. A short vector leaves the rest of
// its slot as it was, so the length byte can promise more than was stored. The caller must not add
// more blocks than the record has room for.
void keep_block(IdentificationRecord& r, std::vector<std::uint8_t> bytes)
{
    std::memcpy(r.blocks[r.block_count++], bytes.data(), std::min(bytes.size(), block_buffer_size));
}

// A block's first byte counts those after it, three of which are not data: 0x08 leaves 5 data
// bytes, and 0x14, which is 20, leaves 17. Only 13 letters are stored for that one, hence "the
// first 13 of 17". The empty block takes no number, so the third one kept is shown as block 2.
TEST(Identification, TheIdResponseInHexAndEachBlocksDataAsAscii)
{
    reset_core_state();
    IdentificationRecord& r = identification_record;
    const std::uint8_t id[6] = {0x55, 0x01, 0x8A, 0x20, 0x00, 0x10};
    std::memcpy(r.id_response, id, 6);
    r.id_length = 6;
    keep_block(r, {0x08, 0x01, 0xF6, 'D', 'V', 0x00, 0x7F, 'x', 0x03});              // two bytes that do not print
    keep_block(r, {0x03, 0x03, 0x09, 0x03});                                       // no data: not shown
    keep_block(r, {0x14, 0x05, 0xF6, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M'}); // 17 bytes
    EXPECT_EQ(identification_text(), "ID response: 55 01 8a 20 00 10\n"
                                     "block 1 (title f6): \"DV..x\"\n"
                                     "block 2 (title f6): \"ABCDEFGHIJKLM\" (the first 13 of 17 bytes)\n");
    nlohmann::ordered_json j = identification_json();
    EXPECT_EQ(j["id_response"], nlohmann::ordered_json({0x55, 0x01, 0x8A, 0x20, 0x00, 0x10}));
    // The JSON data keeps the raw values 0 and 0x7F, where the text has dots.
    EXPECT_EQ(j["blocks"][0]["data"], nlohmann::ordered_json({'D', 'V', 0, 0x7F, 'x'}));
    EXPECT_EQ(j["blocks"][0]["text"], "DV..x");

    // r refers to the global record, so this clears the blocks kept above as well.
    r = IdentificationRecord{};
    r.id_length = 2;
    r.id_response[0] = 0x55;
    r.id_response[1] = 0x01;
    EXPECT_EQ(identification_text(), "ID response: 55 01 (2 of 6 bytes came)\n");
    reset_core_state();
}

// The simulator's three blocks and the one left unanswered are the whole
// identification; a line that dropped in a block, an ID response cut
// short, or blocks that stopped before their count are not.
TEST(Identification, CompleteOnlyWhenEveryBlockUpToTheLastCameToItsEnd)
{
    // The length is the text plus 3, so the 12 characters of "DV-20VT-0417" give 0x0F. Every block
    // made here has 0x01 as its second byte, so the complete case does not depend on that byte
    // rising.
    auto block = [](const char* text) {
        std::vector<std::uint8_t> b = {static_cast<std::uint8_t>(std::strlen(text) + 3), 0x01, 0xF6};
        b.insert(b.end(), text, text + std::strlen(text));
        b.push_back(0x03);
        return b;
    };
    // The length promises 15 more bytes and only 4 follow.
    const std::vector<std::uint8_t> cut = {0x0F, 0x01, 0xF6, 'D', 'V'}; // no more came, no end byte
    const std::vector<std::uint8_t> last = {0x03, 0x04, 0x09, 0x03};
    const std::vector<std::uint8_t> none = {0x00}; // nothing came: a cleared buffer
    const struct {
        const char* what;
        std::size_t id_length;
        std::vector<std::vector<std::uint8_t>> blocks;
        bool complete;
    } cases[] = {
        {"the simulator's", 6, {block("DV-20VT-0417"), block("20V TURBO   "), block("SIM REV 03"), last}, true},
        {"the line dropped in block 1", 6, {cut, none, none, none}, false},
        {"the line dropped in the last", 6, {block("DV-20VT-0417"), block("20V TURBO   "), block("SIM REV 03"), {0x03}}, false},
        {"too few data bytes before the last", 6, {block("DV-20VT-0417"), last}, false},
        {"the ID response cut short", 3, {}, false},
    };
    for (const auto& c : cases) {
        // keep_block appends, so without the reset the blocks of the case before would come first.
        reset_core_state();
        IdentificationRecord& r = identification_record;
        r.id_length = c.id_length;
        for (const auto& b : c.blocks)
            keep_block(r, b);
        EXPECT_EQ(identification_complete(), c.complete) << c.what;
        EXPECT_EQ(identification_json()["complete"], c.complete) << c.what;
    }
    reset_core_state();
}

} // namespace

namespace {

// Ticks every 500 ms for ten minutes; which of them print.
std::vector<long> shown_ticks(Verbosity verbosity, bool on_terminal, long warn_from = -1)
{
    // One pace serves all the ticks, since what it prints depends on what it printed before. A
    // negative warn_from means no warning at all; otherwise the same warning stands from that tick
    // to the end.
    StatusPace pace(verbosity, on_terminal);
    std::vector<long> shown;
    for (long tick = 1; tick <= 1200; ++tick)
        if (pace.due(tick * 500, warn_from >= 0 && tick >= warn_from ? "adapter lost" : ""))
            shown.push_back(tick);
    return shown;
}

TEST(StatusPace, OffATerminalTheFirstTickThenOneAMinute)
{
    // A minute is 120 ticks of 500 ms, counted from the first line: ticks 1, 121, 241 and so on to
    // 1081, ten in all.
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
    // Tick 200 falls between the regular lines at 121 and 241, so only the new warning can have
    // printed it. At 201 the warning is unchanged and prints nothing.
    std::vector<long> shown = shown_ticks(Verbosity::Normal, false, 200);
    EXPECT_NE(std::find(shown.begin(), shown.end(), 200), shown.end());
    EXPECT_EQ(std::find(shown.begin(), shown.end(), 201), shown.end());
}

TEST(StatusPace, TheSummaryPrintsALastLineNotShown)
{
    // The second tick comes 500 ms after a printed line and is held back, which is what
    // last_unshown then reports.
    StatusPace pace(Verbosity::Normal, false);
    EXPECT_TRUE(pace.due(500, ""));
    EXPECT_FALSE(pace.last_unshown());
    EXPECT_FALSE(pace.due(1000, ""));
    EXPECT_TRUE(pace.last_unshown());
}

TEST(LogPlot, TheFormatFollowsTheExtensionInAnyCase)
{
    EXPECT_EQ(picture_format("drive.png"), PictureFormat::Png);
    EXPECT_EQ(picture_format("drive.SVG"), PictureFormat::Svg);
    EXPECT_EQ(picture_format("drive.jpg"), PictureFormat::Unknown);
    // Without a dot the whole name is no extension, even when it spells a known format.
    EXPECT_EQ(picture_format("png"), PictureFormat::Unknown);
}

} // namespace
