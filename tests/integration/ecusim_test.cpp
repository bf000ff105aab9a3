// The program's core against dashvane-ecusim on a real pseudo-terminal:
// real time-outs, purge and rates, the simulator as its own process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "blocklink/block_exchange.h"
#include "ecu16v/ecu_query.h"
#include "ecu16v/live_data.h"
#include "fakes/core_state.h"
#include "fakes/scripted_host.h"
#include "posix/posix_devices.h"
#include "serial/serial_line.h"
#include "shell/shell.h"

// POSIX leaves the declaration of environ to the program. Passed to posix_spawn, it gives the
// simulator this process's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The scripted host, but sleeping and telling the time for real.
struct RealTimeHost : ScriptedHost {
    using ScriptedHost::ScriptedHost;
    // Replaces the version that advances the virtual clock and records a "sleep" event. The
    // simulator is another process and waits in real time, so the core has to as well.
    void sleep_ms(unsigned ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    // Names WindowHost explicitly to step over ScriptedHost's now_ms, which reads the virtual
    // clock that this host's sleeps do not advance.
    std::int64_t now_ms() override { return WindowHost::now_ms(); }
};

// Owns one child process and the read end of the pipe on its standard output. A pid_ above 0 means
// the child is not yet reaped, an out_ of 0 or more that the pipe is open. Start each object once,
// since a second start would overwrite both.
class Simulator {
public:
    // Covers tests that leave early through a failed ASSERT. SIGKILL cannot be caught or ignored,
    // so the blocking waitpid comes to an end, and it reaps the child so that no zombie stays
    // behind.
    ~Simulator()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0)
            close(out_);
    }

    // Starts it and waits for its "ready" line; the device path, or empty.
    std::string start(std::vector<std::string> args)
    {
        args.insert(args.begin(), DASHVANE_ECUSIM);
        // These pointers lead into the strings of `args`, so they are taken after the insert
        // above, and `args` must not change until the spawn is done.
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int pipe_fds[2];
        if (pipe(pipe_fds) != 0)
            return {};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
        int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent's copy of the write end has to go, or read would not report the end of the
        // pipe when the child exits, and a refused command line would hold read_line to its full
        // deadline.
        close(pipe_fds[1]);
        out_ = pipe_fds[0];
        if (rc != 0) {
            // posix_spawn leaves the pid unspecified when it fails. Setting it to -1 keeps the
            // destructor from killing a process that is not ours.
            pid_ = -1;
            return {};
        }
        std::string line = read_line(10000);
        // "ready " is six characters, so "ready /dev/pts/5" gives "/dev/pts/5". Another line, an
        // early exit or ten seconds of silence gives an empty string.
        return line.rfind("ready ", 0) == 0 ? line.substr(6) : std::string();
    }

    // The exit status once it has ended, -1 when it is still running at the
    // deadline.
    int wait_exit(int within_ms)
    {
        auto deadline = Clock::now() + std::chrono::milliseconds(within_ms);
        while (Clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                // Once reaped, the pid may be given to another process, so it is forgotten here
                // and the destructor leaves it alone.
                pid_ = -1;
                // A death by signal maps above 128, as in a shell: SIGKILL, 9, gives 137, which
                // cannot be mistaken for a clean exit with 0.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

    // Call it only between a successful start and the wait_exit that reaps the child, because kill
    // takes a pid of -1 to mean every process the caller may signal.
    void signal(int sig) { kill(pid_, sig); }

private:
    std::string read_line(int within_ms)
    {
        std::string line;
        auto deadline = Clock::now() + std::chrono::milliseconds(within_ms);
        while (Clock::now() < deadline) {
            pollfd p{out_, POLLIN, 0};
            // Waits in slices of 100 ms so that the deadline is looked at again even when the
            // child says nothing. The reads below take one byte at a time, which leaves anything
            // after the newline in the pipe.
            if (poll(&p, 1, 100) <= 0)
                continue;
            char c;
            if (read(out_, &c, 1) != 1)
                break;
            if (c == '\n')
                return line;
            line += c;
        }
        return line;
    }

    pid_t pid_ = -1;
    int out_ = -1;
};

// Reads the file afresh on each call, since the simulator may still be adding to it. A file that
// does not exist yet gives an empty list, which wait_for_line simply tries again.
std::vector<std::string> lines_of(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// The "rx"/"tx" lines' direction and byte: "rx 0x01".
std::vector<std::string> traffic(const std::vector<std::string>& lines)
{
    // Cuts the first word off each line and keeps the rest if it is a byte received or sent by the
    // simulator: "12 rx 0x01" becomes "rx 0x01", while "rate" and "note" lines are dropped.
    std::vector<std::string> out;
    for (const std::string& l : lines) {
        std::string::size_type space = l.find(' ');
        std::string rest = space == std::string::npos ? l : l.substr(space + 1);
        if (rest.rfind("rx ", 0) == 0 || rest.rfind("tx ", 0) == 0)
            out.push_back(rest);
    }
    return out;
}

bool wait_for_line(const std::string& path, const std::string& text, int within_ms)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(within_ms);
    while (Clock::now() < deadline) {
        for (const std::string& l : lines_of(path))
            if (l.find(text) != std::string::npos)
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Members are destroyed in reverse order, so the devices go before the simulator at the other end
// of the line, and the host before the clock it refers to. TearDown runs earlier still, resetting
// the core while the host and devices it was given exist. The process id in the transcript's name
// keeps test processes running side by side apart.
struct EcusimTest : ::testing::Test {
    VirtualClock clock;
    RealTimeHost host{clock};
    Simulator sim;
    std::string transcript = ::testing::TempDir() + "ecusim-transcript-" + std::to_string(getpid()) + ".txt";
    std::unique_ptr<PosixLineDevices> devices;

    void SetUp() override { reset_core_state(); }
    void TearDown() override
    {
        reset_core_state();
        std::remove(transcript.c_str());
    }

    // The window created on the simulator's pty, the only port listed.
    void open_on(const std::string& device)
    {
        devices = std::make_unique<PosixLineDevices>(std::vector<std::string>{device}, "/nonexistent-sysfs");
        line_devices = devices.get();
        on_create(host);
        // A failed ASSERT returns from this helper only; the calling test carries on.
        ASSERT_EQ(serial_line.state, LineState::Open) << device;
    }
};

TEST_F(EcusimTest, OnePollShowsTheFifteenRequestsInOrderAndReadsTheScenario)
{
    std::string device = sim.start({"--engine", "16v", "--scenario", "idle", "--transcript", transcript});
    ASSERT_FALSE(device.empty());
    open_on(device);
    on_command(CmdNa16V);

    // One timer tick runs the whole poll before it returns, so the readings can be checked
    // straight away.
    host.tick();

    EXPECT_NEAR(engine_readings.revs, 850.0f, 1.0f);
    EXPECT_NEAR(engine_readings.water_temp, 90.0f, 1.5f);
    EXPECT_NEAR(engine_readings.air_temp, 30.0f, 1.5f);
    EXPECT_NEAR(engine_readings.volts, 14.1f, 0.05f);
    EXPECT_NEAR(engine_readings.pressure, 380.0f, 3.0f);
    EXPECT_NEAR(engine_readings.advance, 12.0f, 0.25f);
    EXPECT_NEAR(engine_readings.injector_period, 2.6f, 0.01f);
    EXPECT_NEAR(engine_readings.injector_timing, 360.0f, 12.0f);
    EXPECT_NEAR(engine_readings.vae, 32.0f, 0.5f);
    EXPECT_NEAR(engine_readings.throttle, 0.5f, 0.2f);

    // The program lets go of the line: the simulator ends by itself.
    close_serial_port();
    // Waiting for the exit also makes the transcript complete before it is read below.
    EXPECT_EQ(sim.wait_exit(5000), 0);

    std::vector<std::string> lines = lines_of(transcript);
    std::vector<std::string> bytes = traffic(lines);
    // Fifteen requests of one byte, each with a reply of one byte and no echo, make 30 entries.
    // This is an ASSERT because the loop below indexes up to 29.
    ASSERT_EQ(bytes.size(), 30u);
    const char* requests[] = {"0x01", "0x02", "0x03", "0x04", "0x05", "0x06", "0x07", "0x08",
                              "0x09", "0x0a", "0x0c", "0x0d", "0x0f", "0x10", "0x11"};
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(bytes[2 * i], std::string("rx ") + requests[i]);
        EXPECT_EQ(bytes[2 * i + 1].substr(0, 3), "tx ");
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines.front(), ::testing::EndsWith(" rate 7680"));
}

TEST_F(EcusimTest, ALateReplyIsDroppedByTheNextPurgeOnARealLine)
{
    std::string device = sim.start({"--scenario", "idle", "--fault", "late=600", "--transcript", transcript});
    ASSERT_FALSE(device.empty());
    open_on(device);

    // The second argument is what ecu_query returns when no reply comes in time. 0x99 and 0x77
    // differ from each other and from the late byte 0x2c, so each result shows where it came from.
    EXPECT_EQ(ecu_query(EcuCommand::WaterTemp, 0x99), 0x99);
    ASSERT_TRUE(wait_for_line(transcript, "tx 0x2c", 5000)) << "the late reply came";
    // Let the byte cross the pty (the kernel hands it on asynchronously).
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The late 0x2c is already waiting when this query starts and has to be purged before its
    // request goes out. The reply to this request is late too, so the fallback 0x77 comes back.
    EXPECT_EQ(ecu_query(EcuCommand::AirTemp, 0x77), 0x77) << "not the stale water byte";
}

// The simulator's default late reply (600 ms) against back-to-back
// requests, as in a poll: it comes inside the next request's read. It is
// due 100 ms into that read, so on a loaded machine the next request may
// come after it; only a run in which the simulator heard the next request
// before it sent the reply shows the case, and such a run is waited for.
TEST_F(EcusimTest, ALateReplyIsTakenByTheNextRequestOnARealLine)
{
    for (int attempt = 1; attempt <= 5; ++attempt) {
        Simulator late;
        std::string device = late.start({"--scenario", "idle", "--fault", "late", "--transcript", transcript});
        ASSERT_FALSE(device.empty());
        open_on(device);

        EXPECT_EQ(ecu_query(EcuCommand::WaterTemp, 0x99), 0x99);
        std::uint8_t air_reply = ecu_query(EcuCommand::AirTemp, 0x77);
        ASSERT_TRUE(wait_for_line(transcript, "tx ", 5000));
        close_serial_port();
        std::vector<std::string> bytes = traffic(lines_of(transcript));
        auto first_reply = std::find_if(bytes.begin(), bytes.end(),
                                        [](const std::string& b) { return b.rfind("tx ", 0) == 0; });
        if (std::count_if(bytes.begin(), first_reply, [](const std::string& b) { return b.rfind("rx ", 0) == 0; }) < 2) {
            std::printf("note: attempt %d: the water reply went before the air request came\n", attempt);
            reset_core_state();
            continue;
        }
        char got[8];
        std::snprintf(got, sizeof got, "0x%02x", air_reply);
        EXPECT_EQ(got, first_reply->substr(3)) << "the first reply the ECU sent, the water temperature's";
        return;
    }
    FAIL() << "in 5 runs the late reply never came after the next request";
}

struct RecordingWatcher : PortWatcher {
    std::vector<std::string> told;
    void port_lost(const std::string&, const std::string&) override { told.push_back("lost"); }
    void port_back(const std::string&) override { told.push_back("back"); }
};

// A USB adapter that drops out as the engine cranks and comes back on its
// /dev/serial/by-id name: here a simulator killed, its link gone with it,
// and a new one on the same link. The port opens the path again and runs
// with the rate and read time-out that were in force.
TEST_F(EcusimTest, ALostPortIsReopenedByItsPathWithTheSettingsInForce)
{
    std::string link = ::testing::TempDir() + "ecusim-link-" + std::to_string(getpid());
    ASSERT_FALSE(sim.start({"--engine", "16v", "--scenario", "idle", "--link", link}).empty());
    RecordingWatcher watcher;
    // Hides the fixture's member of the same name: this test works on the port directly, without
    // the core. The watcher is declared before the devices and the port and so outlives both.
    PosixLineDevices devices;
    devices.set_port_options({&watcher});
    std::unique_ptr<LinePort> port = devices.open(link.c_str(), 7680);
    ASSERT_TRUE(port);
    // Both values differ from a freshly opened port at 7680 baud, so the checks at the end can
    // tell restored settings from the opening ones.
    port->set_baud(4800);
    port->set_read_timeout(2000);

    sim.signal(SIGKILL);
    sim.wait_exit(5000);
    // A killed process cannot remove its own link, so the test does it, as a device name vanishes
    // with its adapter.
    unlink(link.c_str());
    std::uint8_t reply[2];
    EXPECT_EQ(port->read_bytes(reply, 1), 0u);
    EXPECT_THAT(watcher.told, ::testing::ElementsAre("lost"));

    Simulator second;
    ASSERT_FALSE(second.start({"--engine", "16v", "--scenario", "idle", "--link", link, "--transcript", transcript})
                     .empty());
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (watcher.told.size() < 2 && Clock::now() < deadline) {
        // Keeps the port in use until the watcher has heard of its return, or ten seconds have
        // passed.
        port->purge_receive();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_THAT(watcher.told, ::testing::ElementsAre("lost", "back"));

    ASSERT_TRUE(port->write_byte(static_cast<std::uint8_t>(EcuCommand::WaterTemp)));
    auto start = Clock::now();
    // Two bytes are asked for but only one comes, so the call has to wait out the time-out in
    // force. The check below allows 100 ms of slack under the 2000 ms set before the loss.
    EXPECT_EQ(port->read_bytes(reply, 2), 1u) << "the reply, then the read time-out";
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 1900);
    port.reset();
    EXPECT_EQ(second.wait_exit(5000), 0);
    std::vector<std::string> lines = lines_of(transcript);
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines.front(), ::testing::EndsWith(" rate 4800"));
}

TEST_F(EcusimTest, EndsCleanlyOnSigintAndSigterm)
{
    for (int sig : {SIGINT, SIGTERM}) {
        Simulator s;
        ASSERT_FALSE(s.start({"--engine", "16v"}).empty());
        s.signal(sig);
        // Exit status 0 means that the simulator handled the signal and left normally; dying of it
        // would give 130 for SIGINT or 143 for SIGTERM.
        EXPECT_EQ(s.wait_exit(5000), 0) << sig;
    }
}

TEST_F(EcusimTest, RefusesUnknownEnginesScenariosAndFaults)
{
    for (std::vector<std::string> args : {std::vector<std::string>{"--engine", "v12"},
                                          std::vector<std::string>{"--scenario", "parked"},
                                          std::vector<std::string>{"--fault", "drop=200"},
                                          std::vector<std::string>{"--frobnicate"},
                                          std::vector<std::string>{"--ram-errors", "1,2"},
                                          std::vector<std::string>{"--engine", "20v-turbo", "--ram-errors", "1,2,3"},
                                          std::vector<std::string>{"--engine", "16v", "--wake-any-rate"},
                                          std::vector<std::string>{"--engine", "20v-turbo", "--wake-any-rate=no"}}) {
        Simulator s;
        // A refused simulator exits without a "ready" line, which closes the pipe, so start
        // returns without waiting out its ten seconds. The exit status 2 then tells a refusal from
        // a crash.
        EXPECT_TRUE(s.start(args).empty()) << args[0];
        EXPECT_EQ(s.wait_exit(5000), 2) << args[0];
    }
}

// As the headless program takes its options: -h is the help, an option
// given twice is refused (but --fault, which may repeat), a flag takes no
// value.
TEST_F(EcusimTest, TakesItsOptionsAsTheHeadlessProgramDoes)
{
    const struct {
        std::vector<std::string> args;
        int exit_code;
    } cases[] = {
        {{"-h"}, 0},
        {{"--fault", "silent", "--fault", "drop=20", "--help"}, 0},
        {{"--engine", "16v", "--engine", "20v-na"}, 2},
        {{"--replay=a.csv", "--replay", "b.csv"}, 2},
        {{"--stay=yes"}, 2},
        {{"--engine"}, 2},
    };
    for (const auto& c : cases) {
        Simulator s;
        EXPECT_TRUE(s.start(c.args).empty()) << c.args[0];
        EXPECT_EQ(s.wait_exit(5000), c.exit_code) << c.args[0] << " " << c.args.size();
    }
    std::FILE* help = popen(DASHVANE_ECUSIM " -h", "r");
    ASSERT_TRUE(help);
    char line[128] = {};
    ASSERT_TRUE(std::fgets(line, sizeof line, help));
    EXPECT_STREQ(line, "Usage: dashvane-ecusim [OPTION]...\n");
    while (std::fgets(line, sizeof line, help)) {
    }
    EXPECT_EQ(pclose(help), 0);
}

} // namespace

namespace {

using ::testing::ElementsAre;

// Where `part` first appears in `whole` at or after `from`, or -1.
std::ptrdiff_t find_run(const std::vector<std::string>& whole, const std::vector<std::string>& part,
                        std::ptrdiff_t from = 0)
{
    // The result is an index into the whole of `whole`, not counted from `from`, so it can be
    // passed back as the next `from`. It must not be passed on when it is -1.
    auto it = std::search(whole.begin() + from, whole.end(), part.begin(), part.end());
    return it == whole.end() ? -1 : it - whole.begin();
}

bool has_line_ending(const std::vector<std::string>& lines, const std::string& end)
{
    // Compares endings because a transcript line starts with a word that these tests do not
    // predict. The size check comes first, as the unsigned subtraction would wrap on a line
    // shorter than `end`.
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.size() >= end.size() && l.compare(l.size() - end.size(), end.size(), end) == 0;
    });
}

TEST_F(EcusimTest, The20VTurboStartUpRunsWholeAgainstTheSimulator)
{
    std::string device = sim.start({"--engine", "20v-turbo", "--transcript", transcript});
    ASSERT_FALSE(device.empty());
    open_on(device);

    on_command(CmdTurbo20V);

    ASSERT_EQ(host.boxes.size(), 3u);
    EXPECT_EQ(host.boxes[1].text, "got 1 chars");
    EXPECT_EQ(host.boxes[2].text, "Engine ID code: 55 01 8a 20 00 10");
    // Three identification blocks (12, 12 and 10 data bytes) answered, then
    // the ECU's acknowledge block with the counter 7, left unanswered.
    EXPECT_THAT(std::vector<std::uint8_t>(block_buffer, block_buffer + 4), ElementsAre(0x03, 0x07, 0x09, 0x03));
    // The acknowledge blocks took 2, 4 and 6, and the ECU's last block carried 7. The counter
    // stands one past it, at the number a further answer would have used.
    EXPECT_EQ(block_counter, 0x08);

    close_serial_port();
    EXPECT_EQ(sim.wait_exit(5000), 0);
    std::vector<std::string> lines = lines_of(transcript);
    std::vector<std::string> bytes = traffic(lines);
    // Guards the slice of eleven entries below. In it, 0x75 is the complement of the byte 0x8a
    // (0xff - 0x8a), and the length 0x0f is the 12 data bytes plus counter, title and end byte.
    ASSERT_GE(bytes.size(), 11u);
    // The wake-up at 5 baud, its echo and the ID response, the key
    // complement and its echo, then the first block's length.
    EXPECT_THAT(std::vector<std::string>(bytes.begin(), bytes.begin() + 11),
                ElementsAre("rx 0x10", "tx 0x10", "tx 0x55", "tx 0x01", "tx 0x8a", "tx 0x20", "tx 0x00", "tx 0x10",
                            "rx 0x75", "tx 0x75", "tx 0x0f"));
    EXPECT_TRUE(has_line_ending(lines, " rate 5"));
    EXPECT_TRUE(has_line_ending(lines, " rate 4800"));
    // The ECU's own account of the start-up.
    std::vector<std::string> notes;
    for (const std::string& l : lines)
        if (l.find(" note ") != std::string::npos)
            notes.push_back(l.substr(l.find(" note ") + 6));
    // The list has to match whole, so an acknowledge block 08 or a complaint noted by the ECU
    // would fail here.
    EXPECT_THAT(notes, ElementsAre("wake-up", "key complement ok", "acknowledge block 02 ok", "acknowledge block 04 ok",
                                   "acknowledge block 06 ok"));
    // The acknowledge blocks in order, each byte echoed and all but the end
    // byte answered by the ECU.
    const struct {
        // Each pair adds up to 0xff, as in 0x02 + 0xfd: the program sends the counter and the ECU
        // answers with its complement.
        const char* counter;
        const char* complement;
    } acknowledgements[] = {{"0x02", "0xfd"}, {"0x04", "0xfb"}, {"0x06", "0xf9"}};
    // Each search starts where the last block was found, which enforces the order 2, 4, 6. The
    // ASSERT in the loop stops a -1 from becoming the start of the next search.
    std::ptrdiff_t at = 0;
    for (const auto& a : acknowledgements) {
        at = find_run(bytes,
                      {"rx 0x03", "tx 0x03", "tx 0xfc", std::string("rx ") + a.counter, std::string("tx ") + a.counter,
                       std::string("tx ") + a.complement, "rx 0x09", "tx 0x09", "tx 0xf6", "rx 0x03", "tx 0x03"},
                      at);
        ASSERT_GE(at, 0) << a.counter;
    }
    // The last block is not answered: its title's complement and echo, then
    // its end byte, and nothing more.
    EXPECT_THAT(std::vector<std::string>(bytes.end() - 3, bytes.end()), ElementsAre("rx 0xf6", "tx 0xf6", "tx 0x03"));
}

// What the Windows program meets under Wine, whose pty stays at 38400 when
// asked for 5 baud: --wake-any-rate wakes the ECU on its address all the same,
// and the transcript notes it.
TEST_F(EcusimTest, WakeAnyRateWakesThe20VTurboAtAnotherRate)
{
    for (bool any_rate : {false, true}) {
        SCOPED_TRACE(any_rate ? "--wake-any-rate" : "strict");
        Simulator s;
        std::vector<std::string> args{"--engine", "20v-turbo", "--transcript", transcript};
        if (any_rate)
            args.push_back("--wake-any-rate");
        std::string device = s.start(args);
        ASSERT_FALSE(device.empty());
        open_on(device);
        // Comes after open_on, which opens the port at its own start-up rate. The time-out of 1000
        // ms bounds the strict run, where nothing follows the echo.
        set_line_baud(38400);
        set_read_timeout(1000);
        ASSERT_TRUE(write_line_byte(0x10));
        // Room for the echo and the six bytes of the ID response, so a full answer ends the read
        // without a time-out.
        std::uint8_t got[7] = {};
        std::size_t n = read_line_bytes(got, sizeof got);
        close_serial_port();
        EXPECT_EQ(s.wait_exit(5000), 0);
        if (any_rate) {
            ASSERT_EQ(n, 7u);
            EXPECT_THAT(got, ElementsAre(0x10, 0x55, 0x01, 0x8a, 0x20, 0x00, 0x10)) << "the echo, the ID response";
        } else {
            EXPECT_EQ(n, 1u) << "the echo only";
        }
        std::vector<std::string> lines = lines_of(transcript);
        // With the option, both the received address and the wake-up note must be in the
        // transcript; in the strict run they must not both be there.
        EXPECT_EQ(has_line_ending(lines, " rx 0x10") && has_line_ending(lines, " note wake-up"), any_rate);
        EXPECT_TRUE(has_line_ending(lines, " rate 38400"));
        // TearDown resets the core only after the last round, so this gives the second round the
        // same fresh start as the first.
        reset_core_state();
    }
}

TEST_F(EcusimTest, The20VNaProbeIsAnsweredByTheSimulator)
{
    std::string device = sim.start({"--engine", "20v-na", "--transcript", transcript});
    ASSERT_FALSE(device.empty());
    open_on(device);

    on_command(CmdNa20V);

    EXPECT_EQ(host.title, "1 returned");
    close_serial_port();
    EXPECT_EQ(sim.wait_exit(5000), 0);
    // The whole traffic is compared: the address byte, its echo and five reply bytes. Unlike the
    // turbo start-up, the program sends no key complement, so a second "rx" would fail the test.
    EXPECT_THAT(traffic(lines_of(transcript)),
                ElementsAre("rx 0x33", "tx 0x33", "tx 0x55", "tx 0x01", "tx 0x8a", "tx 0x4e", "tx 0x41"));
}

} // namespace
