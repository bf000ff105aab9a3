// The CSV log: header and rows byte for byte with CR LF, the Logging
// popup's check marks, replacing the file, the open failure, and rows that
// reach the file while the program runs.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dashboard/dashboard.h"
#include "datalog/csv_log.h"
#include "datalog/file_sync.h"
#include "fakes/core_state.h"
#include "fakes/scripted_host.h"
#include "shell/shell.h"

namespace fs = std::filesystem;
using ::testing::ElementsAre;

namespace {

const std::string header =
    "revs, water temp, air temp, throttle, injector period, injector timing, advance, volts, pressure, VAE, "
    "error 1, error 2, error 3, , revs, water temp, air temp, throttle, injector period, injector timing, "
    "advance, volts, pressure, VAE\r\n";

const std::string zero_row = "0.000000, 0.000000, 0.000000, 0.000000, 0.000000, 0.000000, 0.000000, 0.000000, "
                             "0.000000, 0.000000, 0, 0, 0, , 0, 30, 30, 0, 0, 0, 0, 0, 0, 0\r\n";

std::vector<std::string> columns(const std::string& row)
{
    std::vector<std::string> out;
    std::size_t from = 0;
    for (;;) {
        std::size_t comma = row.find(", ", from);
        if (comma == std::string::npos) {
            out.push_back(row.substr(from, row.size() - from - 2)); // without CR LF
            return out;
        }
        out.push_back(row.substr(from, comma - from));
        from = comma + 2;
    }
}

struct CsvLogTest : ::testing::Test {
    VirtualClock clock;
    ScriptedHost host{clock};
    fs::path dir;
    std::string path;

    void SetUp() override
    {
        reset_core_state();
        main_window = &host;
        // Under the test's working directory: the build tree, on Linux and
        // under Wine alike.
        dir = fs::path("csv_log_test") / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir);
        fs::create_directories(dir);
        path = (dir / default_log_file_name).string();
        log_file_name = path.c_str();
    }
    void TearDown() override { reset_core_state(); }

    // Read through a stream of its own, as another program would.
    std::string file() const
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

TEST_F(CsvLogTest, HeaderAndAllZeroRowAreOnDiskWhileLoggingGoesOn)
{
    EXPECT_STREQ(default_log_file_name, "engine details.csv");
    start_logging();
    ASSERT_TRUE(logging_on);
    EXPECT_THAT(host.events, ElementsAre("check 40012 on", "check 40013 off"));
    EXPECT_EQ(file(), header);

    refresh_gauges();
    EXPECT_EQ(file(), header + zero_row);

    // Every line ends with CR LF, and no LF stands alone.
    std::string bytes = file();
    std::size_t lf = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] == '\n') {
            ++lf;
            EXPECT_EQ(bytes[i - 1], '\r') << "at " << i;
        }
    EXPECT_EQ(lf, 2u);
    EXPECT_TRUE(logging_on);
}

TEST_F(CsvLogTest, OnAgainAndOffAgainDoNothingAndRowsAreSyncedEverySecondRowAndOnStop)
{
    start_logging();
    refresh_gauges();
    EXPECT_EQ(log_rows_unsynced, 1);
    std::size_t events = host.events.size();

    start_logging();
    EXPECT_EQ(host.events.size(), events);
    EXPECT_EQ(file(), header + zero_row);

    refresh_gauges();
    EXPECT_EQ(log_rows_unsynced, 0);
    refresh_gauges();
    EXPECT_EQ(log_rows_unsynced, 1);

    stop_logging();
    EXPECT_FALSE(logging_on);
    EXPECT_EQ(log_file, nullptr);
    EXPECT_EQ(log_rows_unsynced, 0);
    EXPECT_THAT(std::vector<std::string>(host.events.begin() + static_cast<long>(events), host.events.end()),
                ElementsAre("check 40012 off", "check 40013 on"));
    events = host.events.size();

    stop_logging();
    refresh_gauges();
    EXPECT_EQ(host.events.size(), events);
    EXPECT_EQ(file(), header + zero_row + zero_row + zero_row);
}

// The file sync is a seam the front end hands in: each sync finds every row
// so far already handed to the system.
TEST_F(CsvLogTest, TheFileSyncHandedInRunsEverySecondRowAndOnStopAfterTheRowsAreOut)
{
    struct SizesAtSync : FileSync {
        const std::string* path;
        std::vector<std::uintmax_t> sizes;
        bool sync_to_disk(std::FILE*) override
        {
            sizes.push_back(fs::file_size(*path));
            return true;
        }
    } sync;
    sync.path = &path;
    log_file_sync = &sync;

    start_logging();
    for (int tick = 0; tick < 3; ++tick)
        refresh_gauges();
    stop_logging();

    const std::uintmax_t h = header.size(), r = zero_row.size();
    EXPECT_THAT(sync.sizes, ElementsAre(h + 2 * r, h + 3 * r));
}

// The seam's open gives the stream: a front end that made the file
// already logs into what it made, and the name is not opened again.
TEST_F(CsvLogTest, TheFileSyncsOpenGivesTheStreamTheLogGoesTo)
{
    struct MadeBefore : FileSync {
        std::FILE* made = nullptr;
        std::vector<std::string> opened;
        std::FILE* open(const char* name) override
        {
            opened.push_back(name);
            return std::exchange(made, nullptr);
        }
        bool sync_to_disk(std::FILE*) override { return true; }
    } sync;
    const std::string other = (dir / "made before").string();
    sync.made = std::fopen(other.c_str(), "wb");
    ASSERT_TRUE(sync.made);
    std::FILE* made = sync.made;
    log_file_sync = &sync;

    start_logging();
    refresh_gauges();
    EXPECT_EQ(log_file, made);
    stop_logging(); // closes the stream
    std::ifstream in(other, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), header + zero_row);
    EXPECT_THAT(sync.opened, ElementsAre(path));
    EXPECT_FALSE(fs::exists(path)) << "the name was opened again";

    // Nothing more to give: the start fails as an open would.
    start_logging();
    EXPECT_FALSE(logging_on);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, "Unable to open the log file...\nno data will be logged");
}

// The headless program's hook skips the rows of broken polls; without it
// (the desktop programs) every tick has its row, byte for byte as before.
TEST_F(CsvLogTest, ARowTheHookDoesNotWantIsSkippedAndNotLost)
{
    static int asked;
    asked = 0;
    start_logging();
    refresh_gauges();
    log_row_wanted = [] { return ++asked % 2 == 0; };
    for (int tick = 0; tick < 4; ++tick)
        refresh_gauges();
    log_row_wanted = nullptr;
    refresh_gauges();
    stop_logging();
    EXPECT_EQ(asked, 4);
    EXPECT_EQ(file(), header + zero_row + zero_row + zero_row + zero_row) << "the tick before the hook, two of its four, the one after";
    EXPECT_EQ(log_rows_written, 4);
    EXPECT_EQ(log_rows_lost, 0);
    EXPECT_TRUE(host.boxes.empty());
}

// A disk with room for `room` bytes of the log: a write past it is short,
// as on a full disk. It keeps what reached it.
struct SmallDisk : FileSync {
    std::size_t room = 0;
    std::string disk;
    std::size_t write(std::FILE*, const char* data, std::size_t length) override
    {
        std::size_t taken = std::min(length, room - std::min(room, disk.size()));
        disk.append(data, taken);
        return taken;
    }
    bool cut_back(std::FILE*, std::int64_t length) override
    {
        disk.resize(static_cast<std::size_t>(length));
        return true;
    }
    bool sync_to_disk(std::FILE*) override { return true; }
};

const char write_failure_text[] = "Unable to write to the log file...\nrows are being lost";

// Rows on a full disk are lost whole, counted, and told once per logging
// session, while logging stays on; rows after space comes back are whole.
// Ticks go on inside the box and lose their rows without a second box.
TEST_F(CsvLogTest, AFullDiskLosesWholeRowsAndTellsOnce)
{
    SmallDisk disk;
    disk.room = header.size() + 2 * zero_row.size() + 10; // a tenth of a row past two
    log_file_sync = &disk;
    engine_variant = EngineVariant::Na20V; // ticks refresh and log, without a poll
    host.replies = {{AnswerOk, 2}};

    start_logging();
    for (int tick = 0; tick < 3; ++tick)
        refresh_gauges();

    EXPECT_EQ(disk.disk, header + zero_row + zero_row) << "the cut row is gone";
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, write_failure_text);
    EXPECT_EQ(host.boxes[0].caption, "File Error");
    EXPECT_EQ(host.boxes[0].style, unsigned{BoxIconInformation});
    EXPECT_EQ(host.boxes[0].owner, BoxOwner::MainWindow);
    EXPECT_EQ(log_rows_written, 2);
    EXPECT_EQ(log_rows_lost, 3) << "the third row and the two ticks' inside the box";
    EXPECT_TRUE(logging_on);
    EXPECT_TRUE(host.checks[CmdLoggingOn]);

    disk.room = 1 << 20; // space comes back
    engine_readings.revs = 1000;
    refresh_gauges();
    refresh_gauges();
    ASSERT_EQ(disk.disk.compare(0, header.size() + 2 * zero_row.size(), header + zero_row + zero_row), 0);
    std::string after = disk.disk.substr(header.size() + 2 * zero_row.size());
    std::size_t end = after.find("\r\n") + 2;
    for (const std::string& row : {after.substr(0, end), after.substr(end)}) {
        EXPECT_EQ(columns(row).size(), 24u) << row;
        EXPECT_EQ(columns(row)[0], "1000.000000") << row;
        EXPECT_EQ(row.find("\r\n"), row.size() - 2) << row;
    }
    EXPECT_EQ(log_rows_written, 4);
    EXPECT_EQ(log_rows_lost, 3);
    EXPECT_EQ(host.boxes.size(), 1u);

    // A new session tells its own first loss.
    stop_logging();
    disk.disk.clear();
    disk.room = header.size() + 5;
    start_logging();
    refresh_gauges();
    EXPECT_EQ(host.boxes.size(), 2u);
    EXPECT_EQ(log_rows_lost, 1);
    EXPECT_EQ(log_rows_written, 0);
    stop_logging(); // while the disk is still there to sync
}

// As msvcrt's _write fails on a full disk: part of the row reaches the
// file and the count says nothing was taken. The part is cut off all the
// same, and the row after space comes back stands whole after the last
// whole one.
TEST_F(CsvLogTest, APartRowWrittenUnderAFailureCountedAsNothingIsCutOff)
{
    struct PartThenNothing : SmallDisk {
        std::size_t write(std::FILE* file, const char* data, std::size_t length) override
        {
            std::size_t taken = SmallDisk::write(file, data, length);
            return taken == length ? taken : 0;
        }
    } disk;
    disk.room = header.size() + zero_row.size() + 102;
    log_file_sync = &disk;
    engine_variant = EngineVariant::Na20V;
    host.replies = {{AnswerOk, 0}};

    start_logging();
    refresh_gauges();
    refresh_gauges();
    EXPECT_EQ(disk.disk, header + zero_row) << "the 102 bytes of the second row are gone";
    EXPECT_EQ(log_rows_lost, 1);

    disk.room = 1 << 20;
    refresh_gauges();
    EXPECT_EQ(disk.disk, header + zero_row + zero_row);
    EXPECT_EQ(log_rows_written, 2);
    stop_logging();
}

// No room even for the header: the start tells it, and the header comes
// first once there is room, before any row.
TEST_F(CsvLogTest, AHeaderThatCannotBeWrittenIsWrittenBeforeTheFirstRowThatCan)
{
    SmallDisk disk;
    disk.room = 40;
    log_file_sync = &disk;

    start_logging();
    EXPECT_TRUE(logging_on);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, write_failure_text);
    EXPECT_EQ(disk.disk, "");
    refresh_gauges();
    EXPECT_EQ(log_rows_lost, 1);

    disk.room = 1 << 20;
    refresh_gauges();
    EXPECT_EQ(disk.disk, header + zero_row);
    EXPECT_EQ(log_rows_written, 1);
    EXPECT_EQ(host.boxes.size(), 1u);
    stop_logging();
}

TEST_F(CsvLogTest, OnOffOnReplacesTheFile)
{
    start_logging();
    engine_readings.revs = 1000;
    refresh_gauges();
    stop_logging();

    start_logging();
    engine_readings.revs = 2000;
    refresh_gauges();

    std::string bytes = file();
    ASSERT_EQ(bytes.compare(0, header.size(), header), 0);
    std::string rows = bytes.substr(header.size());
    EXPECT_EQ(columns(rows)[0], "2000.000000");
    EXPECT_EQ(rows.find("\r\n"), rows.size() - 2) << "one row only";
}

TEST_F(CsvLogTest, AFileThatCannotBeOpenedShowsTheMessageAndLeavesLoggingOff)
{
    // A name that is a directory, and one in a directory that is not there:
    // neither can be opened for writing, as root or not, here or under Wine.
    fs::create_directories(dir / "taken");
    const std::string unopenable[] = {(dir / "taken").string(), (dir / "missing" / "log.csv").string()};
    for (const std::string& name : unopenable) {
        host.boxes.clear();
        host.events.clear();
        host.checks[CmdLoggingOn] = true; // so the box visibly puts the marks back
        log_file_name = name.c_str();

        start_logging();

        ASSERT_EQ(host.boxes.size(), 1u) << name;
        EXPECT_EQ(host.boxes[0].text, "Unable to open the log file...\nno data will be logged");
        EXPECT_EQ(host.boxes[0].caption, "File Error");
        EXPECT_EQ(host.boxes[0].style, unsigned{BoxIconInformation});
        EXPECT_EQ(host.boxes[0].owner, BoxOwner::MainWindow);
        EXPECT_THAT(host.events, ElementsAre("box File Error", "check 40012 off", "check 40013 on"));
        EXPECT_FALSE(logging_on);
        refresh_gauges(); // no log, no row, no crash
        stop_logging();   // still off: nothing
        EXPECT_EQ(host.events.size(), 3u);
    }
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(CsvLogTest, AReadingOutsideItsScaleIsLoggedAsConvertedWithItsPercentClamped)
{
    engine_readings.throttle = -1.41f;
    engine_readings.revs = 9000;
    engine_readings.water_temp = 200;
    error_bytes = {0xFF, 0x80, 0x20};
    start_logging();
    refresh_gauges();

    std::vector<std::string> row = columns(file().substr(header.size()));
    ASSERT_EQ(row.size(), 24u);
    EXPECT_EQ(row[0], "9000.000000");
    EXPECT_EQ(row[1], "200.000000");
    EXPECT_EQ(row[3], "-1.410000");
    EXPECT_THAT(std::vector<std::string>(row.begin() + 10, row.begin() + 14), ElementsAre("255", "128", "32", ""));
    EXPECT_EQ(row[14], "100"); // revs
    EXPECT_EQ(row[15], "100"); // water
    EXPECT_EQ(row[17], "0");   // throttle
}

TEST_F(CsvLogTest, RowsFollowTheTicksOnceAnEngineIsChosenAndExitKeepsThem)
{
    start_logging();
    on_timer(); // no engine yet: the tick does nothing
    EXPECT_EQ(file(), header);

    // A 20V engine polls nothing; the rows repeat the readings held.
    engine_variant = EngineVariant::Na20V;
    on_timer();
    on_timer();
    EXPECT_EQ(file(), header + zero_row + zero_row);

    on_command(CmdExit);
    EXPECT_EQ(log_file, nullptr);
    EXPECT_FALSE(logging_on);
    EXPECT_EQ(host.quit_code, 0);
    EXPECT_EQ(file(), header + zero_row + zero_row);
}

} // namespace

namespace {

int fixed_time_column(char* out, int size)
{
    return std::snprintf(out, static_cast<std::size_t>(size), "%.3f, ", 12.5);
}

} // namespace

// The headless program's time column goes in front; what follows it is the
// desktop programs' header and row byte for byte.
TEST_F(CsvLogTest, ALeadColumnGoesBeforeTheLogsOwn)
{
    const LogLeadColumn time_column{"time_s, ", fixed_time_column};
    log_lead_column = &time_column;
    start_logging();
    refresh_gauges();
    stop_logging();
    EXPECT_EQ(file(), "time_s, " + header + "12.500, " + zero_row);
}
