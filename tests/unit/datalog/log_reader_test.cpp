// Reading a log back: both forms (with and without time_s), CR LF and LF,
// a row cut short by a kill, and one clear line for each malformed file.
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "datalog/csv_log.h"
#include "datalog/log_reader.h"
#include "ecu16v/live_data.h"
#include "fakes/core_state.h"
#include "fakes/scripted_host.h"

namespace fs = std::filesystem;

namespace {

// The header names 24 columns: ten values, three error bytes, an empty 14th, then the same ten
// names again for the percentages. The tests build good and broken logs out of this string and the
// two rows below, so a change to the columns shifts the counts and column numbers in the expected
// messages.
const std::string header =
    "revs, water temp, air temp, throttle, injector period, injector timing, advance, volts, pressure, VAE, "
    "error 1, error 2, error 3, , revs, water temp, air temp, throttle, injector period, injector timing, "
    "advance, volts, pressure, VAE";
// The malformed cases cut this row by position: the first ten characters are "850.000000" and the
// last two are the final "32". Keep both widths when changing the row, or those cases will break a
// different column from the one they expect.
const std::string row1 = "850.000000, 90.000000, 30.000000, -1.410000, 2.600000, 360.000000, 12.000000, "
                         "14.130000, 380.000000, 32.156864, 1, 2, 255, , 10, 80, 47, 0, 3, 50, 16, 94, 30, 32";
// Differs from row1 in the last value (2 against 32.156864) and the last percentage (2 against
// 32), so rows that are swapped or lost can be told apart.
const std::string row2 = "6000.000000, 94.000000, 38.000000, 70.500000, 12.600000, 180.000000, 30.000000, "
                         "14.130000, 1000.000000, 2.000000, 0, 0, 0, , 75, 82, 51, 78, 16, 25, 40, 94, 80, 2";

// Ends every line, the last one included. An empty string in the list therefore becomes a bare CR
// LF, and text appended to the result is a row with no line end.
std::string crlf(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& l : lines)
        out += l + "\r\n";
    return out;
}

TEST(LogReader, ReadsBothFormsWithEitherLineEnd)
{
    // Without a time_s column the reader has to supply the times: the first row stands at 0 and
    // the second at 0.5 s. With the column, the times come from the text, here 0.000 and 7.712.
    struct Case {
        const char* what;
        std::string text;
        bool has_time;
        double second_time;
    } cases[] = {
        {"the desktop programs' file", crlf({header, row1, row2}), false, 0.5},
        {"LF line ends", header + "\n" + row1 + "\n" + row2 + "\n", false, 0.5},
        {"the CLI's --time form", crlf({"time_s, " + header, "0.000, " + row1, "7.712, " + row2}), true, 7.712},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineLog log;
        std::string error;
        // An assertion, not an expectation, because the checks below index into the rows. A
        // failure ends the whole test, with the remaining cases unrun.
        ASSERT_TRUE(parse_engine_log(c.text, "drive.csv", log, error)) << error;
        EXPECT_EQ(log.has_time, c.has_time);
        ASSERT_EQ(log.rows.size(), 2u);
        EXPECT_TRUE(log.warnings.empty());
        const LogRow& r = log.rows[0];
        EXPECT_EQ(r.time_s, 0.0);
        EXPECT_EQ(r.values[0], 850.0);
        // Compared exactly as a double: the text "-1.410000" and the literal -1.41 round to the
        // same double, while a value narrowed to float on the way would not match.
        EXPECT_EQ(r.values[3], -1.41);
        EXPECT_EQ(r.values[9], 32.156864);
        EXPECT_EQ(r.errors[0], 1);
        EXPECT_EQ(r.errors[2], 255);
        EXPECT_EQ(r.percents[0], 10);
        EXPECT_EQ(r.percents[9], 32);
        EXPECT_EQ(log.rows[1].time_s, c.second_time);
        EXPECT_EQ(log.rows[1].values[8], 1000.0);
    }
}

TEST(LogReader, SkipsARowCutShortWithAWarningNamingItsLine)
{
    EngineLog log;
    std::string error;
    std::string text = crlf({header, row1, row2}) + row1.substr(0, 40);
    // A cut last row is no error: parsing succeeds, the whole rows are kept and only a warning
    // tells of the rest.
    ASSERT_TRUE(parse_engine_log(text, "drive.csv", log, error)) << error;
    EXPECT_EQ(log.rows.size(), 2u);
    ASSERT_EQ(log.warnings.size(), 1u);
    EXPECT_EQ(log.warnings[0], "drive.csv:4: the last row has no line end (the log was cut short); skipped");
}

TEST(LogReader, RefusesMalformedFilesWithOneLineNamingFileAndLine)
{
    // The length is given because the bytes contain zeros, at which a plain C string would end.
    // The 16 bytes are the PNG signature and the start of its first chunk.
    std::string binary("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    // Lines count from 1 with the header, columns from 1. Dropping row1's last field leaves 23
    // columns, adding ", 7" makes 25, and under a time_s header 25 become the rule, so a plain
    // row1 is one short. 300 bytes without a comma are 1 column. The length limit of 65536 bytes
    // is reported for a row, but an overlong first line is reported as a wrong header instead.
    struct Case {
        std::string text;
        const char* error;
    } cases[] = {
        {"", "bad.csv: the file is empty, not an engine log"},
        {crlf({header}), "bad.csv: the log holds no rows, only its header"},
        {header, "bad.csv: the log holds no rows, only its header"},
        {crlf({"date,open,high,low,close", "2024-01-02,1,2,3,4"}),
         "bad.csv:1: not an engine log: the first line is not the log's header"},
        {binary, "bad.csv:1: not an engine log: the first line is not the log's header"},
        {crlf({header, row1, row1.substr(0, row1.rfind(','))}), "bad.csv:3: 23 columns where a row has 24"},
        {crlf({header, row1 + ", 7"}), "bad.csv:2: 25 columns where a row has 24"},
        {crlf({"time_s, " + header, row1}), "bad.csv:2: 24 columns where a row has 25"},
        {crlf({header, "850.0x" + row1.substr(10)}), "bad.csv:2: column 1 (revs): '850.0x' is not a number"},
        {crlf({header, "nan" + row1.substr(10)}), "bad.csv:2: column 1 (revs): 'nan' is not a number"},
        {crlf({header, row1, ""}), "bad.csv:3: an empty line where a row belongs"},
        {crlf({header, "850.000000, 90.000000, 30.000000, -1.410000, 2.600000, 360.000000, 12.000000, 14.130000, "
                       "380.000000, 32.156864, 256, 2, 255, , 10, 80, 47, 0, 3, 50, 16, 94, 30, 32"}),
         "bad.csv:2: column 11 (error 1): '256' is not a byte 0 to 255"},
        {crlf({header, "850.000000, 90.000000, 30.000000, -1.410000, 2.600000, 360.000000, 12.000000, 14.130000, "
                       "380.000000, 32.156864, 1, 2, 255, 9, 10, 80, 47, 0, 3, 50, 16, 94, 30, 32"}),
         "bad.csv:2: column 14: '9' where the column is empty"},
        {crlf({header, row1.substr(0, row1.size() - 2) + "3.5"}),
         "bad.csv:2: column 24 (VAE %): '3.5' is not a whole number"},
        {crlf({"time_s, " + header, "2.000, " + row1, "1.500, " + row2}),
         "bad.csv:3: time_s goes back from the row before"},
        {crlf({header, std::string(300, '\x01')}), "bad.csv:2: 1 columns where a row has 24"},
        {crlf({header, row1 + std::string(70000, ' ')}),
         "bad.csv:2: a line of more than 65536 bytes, longer than any row"},
        {std::string(200000, '\0'), "bad.csv:1: not an engine log: the first line is not the log's header"},
        {header + std::string(100000, ' '), "bad.csv:1: not an engine log: the first line is not the log's header"},
    };
    // The same from the text and from a file read in pieces.
    fs::create_directories("log_reader_test");
    // One path serves all the cases, as opening it for output truncates what the case before left
    // there.
    const std::string path = "log_reader_test/bad.csv";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        EngineLog log;
        std::string error;
        EXPECT_FALSE(parse_engine_log(c.text, "bad.csv", log, error));
        EXPECT_EQ(error, c.error);
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before it is read. Binary mode keeps the line ends and control bytes as the case gives
        // them.
        std::ofstream(path, std::ios::binary) << c.text;
        EXPECT_FALSE(read_engine_log(path, log, error));
        // The message starts with the name the reader was given, so the file's message is the
        // text's with the directory in front. The same string is reused from the call above, so
        // this also shows that the old message is replaced, not added to.
        EXPECT_EQ(error, "log_reader_test/" + std::string(c.error));
    }
}

// Read in pieces, rows that straddle them come out as from the whole text.
TEST(LogReader, AFileReadInPiecesGivesTheRowsOfItsText)
{
    std::vector<std::string> lines{"time_s, " + header};
    // Times run from 0.500 to 1999.500, so they never go back. Even i gives row2 and odd i row1,
    // so neighbouring rows differ in the columns compared below.
    for (int i = 0; i < 2000; ++i)
        lines.push_back(std::to_string(i) + ".500, " + (i % 2 ? row1 : row2));
    std::string text = crlf(lines) + "7";
    fs::create_directories("log_reader_test");
    const std::string path = "log_reader_test/long.csv";
    std::ofstream(path, std::ios::binary) << text;
    EngineLog from_text, from_file;
    std::string error;
    // The text is parsed under the file's path so that the warnings, which name their source, can
    // be compared as whole strings.
    ASSERT_TRUE(parse_engine_log(text, path, from_text, error)) << error;
    ASSERT_TRUE(read_engine_log(path, from_file, error)) << error;
    ASSERT_EQ(from_file.rows.size(), 2000u);
    EXPECT_TRUE(from_file.has_time);
    EXPECT_EQ(from_file.warnings, from_text.warnings);
    for (std::size_t i = 0; i < from_file.rows.size(); ++i) {
        EXPECT_EQ(from_file.rows[i].time_s, from_text.rows[i].time_s) << i;
        EXPECT_EQ(from_file.rows[i].values[9], from_text.rows[i].values[9]) << i;
        EXPECT_EQ(from_file.rows[i].percents[9], from_text.rows[i].percents[9]) << i;
    }
}

// A file beyond the limit is refused by its size, before a byte is read:
// here one of 2 GiB and a byte of nothing but zeros, sparse on disk.
TEST(LogReader, AFileBeyondTheLimitIsRefusedByItsSize)
{
    fs::create_directories("log_reader_test");
    const std::string path = "log_reader_test/huge.csv";
    // A correct header comes first, so the refusal cannot be put down to a wrong first line.
    std::ofstream(path, std::ios::binary) << header << "\r\n";
    // One byte over the limit is the smallest size that must be refused.
    fs::resize_file(path, max_log_bytes + 1);
    LogScan scan;
    std::string error;
    // Counts calls of the row callback; it has to stay at zero, since the refusal comes before any
    // row is handed out.
    std::size_t rows = 0;
    EXPECT_FALSE(scan_engine_log_file(path, [&](const LogRow&) { ++rows; }, scan, error));
    EXPECT_EQ(error, path + ": larger than 2048 MiB, more than a log of a year");
    EXPECT_EQ(rows, 0u);
    fs::remove(path);
}

TEST(LogReader, AFileThatCannotBeReadIsNamed)
{
    EngineLog log;
    std::string error;
    EXPECT_FALSE(read_engine_log("log_reader_test/missing.csv", log, error));
    // Here the file name stands inside the sentence, followed by the system's own text for the
    // failure, not in front as with the faults in a log's content.
    EXPECT_EQ(error, "cannot open log_reader_test/missing.csv: No such file or directory");
}

// What the core writes, the reader takes back value for value.
TEST(LogReader, ReadsWhatTheLogWrites)
{
    // The globals set below point at locals of this test, host and the characters of path, so the
    // state is reset again at the end while both still exist.
    reset_core_state();
    VirtualClock clock;
    ScriptedHost host(clock);
    main_window = &host;
    fs::create_directories("log_reader_test");
    std::string path = "log_reader_test/written.csv";
    log_file_name = path.c_str();
    // The file is read back only after stop_logging, and the single row expected is the one
    // written by hand between the two calls.
    start_logging();
    engine_readings = EngineReadings{4321.5f, 88.0f, -55.0f, 30.0064f, 75.0f, -5017.5f, 63.75f, 12.56f, 1099.105f, 100.0f};
    error_bytes = ErrorBytes{0x80, 0x04, 0x60};
    write_log_row(engine_readings, error_bytes, GaugePercents{54, 78, 0, 33, 100, 0, 85, 83, 87, 100});
    stop_logging();

    EngineLog log;
    std::string error;
    ASSERT_TRUE(read_engine_log(path, log, error)) << error;
    ASSERT_EQ(log.rows.size(), 1u);
    // Steps through the readings as floats from the first field on, so the fields of
    // EngineReadings must stand in the order of log_value_names.
    const float* written = &engine_readings.revs;
    // The log holds decimal text, so a number read back can differ from the float in the digits
    // beyond those written. Narrowing it to float rounds it to the nearest one, which has to be
    // the float that was logged.
    for (int i = 0; i < log_value_count; ++i)
        EXPECT_EQ(static_cast<float>(log.rows[0].values[i]), written[i]) << log_value_names[i];
    EXPECT_EQ(log.rows[0].errors[0], 0x80);
    EXPECT_EQ(log.rows[0].errors[2], 0x60);
    EXPECT_EQ(log.rows[0].percents[0], 54);
    EXPECT_EQ(log.rows[0].percents[9], 100);
    reset_core_state();
}

} // namespace
