// The part the desktop and headless hosts share: the sorted port list and
// its selection, the user's choice of port, the quit, and the command-line
// helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line.h"
#include "fakes/core_state.h"
#include "fakes/fake_line.h"
#include "canvas_host.h"
#include "line_status.h"
#include "serial/serial_line.h"
#include "shell/shell.h"

namespace {

// Exercises the shared host code without a screen: the subclass stubs out boxes, repaints and
// timers, and opens the user's port choice to the tests. The port tests add entries or start the
// core on fake devices, then check the list, the selection and the opened paths. The remaining
// tests call the command-line helpers and LineStatus directly. Tests that touch the core's globals
// reset them at both ends, since there is no fixture here to do so.
class TestHost : public CanvasHost {
public:
    int message_box(const char*, const char*, unsigned, BoxOwner) override { return AnswerOk; }
    void repaint_now() override {}
    void start_timer() override {}
    void stop_timer() override {}
    void choose_port(int index) { user_selected_port(index); }
};

TEST(HostPortList, KeepsEntriesSortedCaseBlindWithTheSelectionOnItsEntry)
{
    TestHost host;
    host.port_list_add("ttyS0 (/dev/ttyS0)");
    host.port_list_add("FT232R USB UART (/dev/ttyUSB0)");
    // At this point the list holds two entries, FT232R at 0 and ttyS0 at 1.
    host.port_list_select(1); // ttyS0 (/dev/ttyS0)
    // Sorts to the front and moves ttyS0 down, so a selection kept as a bare index would now name
    // another port.
    host.port_list_add("(/dev/pts/3)");
    host.port_list_add("ft232r usb uart (/dev/ttyUSB0)"); // equal but for case: after the first
    const std::vector<std::string> sorted = {"(/dev/pts/3)", "FT232R USB UART (/dev/ttyUSB0)",
                                             "ft232r usb uart (/dev/ttyUSB0)", "ttyS0 (/dev/ttyS0)"};
    EXPECT_EQ(host.port_entries(), sorted);
    EXPECT_EQ(host.port_list_text(host.port_list_selection()), "ttyS0 (/dev/ttyS0)");
    // An index beyond the four entries clears the selection instead of keeping the old one.
    host.port_list_select(7);
    EXPECT_EQ(host.port_list_selection(), -1);
    EXPECT_EQ(host.port_list_text(7), "");
}

TEST(HostPortList, TheUsersChoiceReopensTheLineOnThatPort)
{
    reset_core_state();
    VirtualClock clock;
    FakeLine line{clock};
    FakeLineDevices devices{line, FakeLineDevices::Rule::Dev};
    // Given in reverse order on purpose: after sorting, "First" is entry 0 and "Second" is entry
    // 1.
    devices.ports = {"Second (/dev/ttyUSB1)", "First (/dev/ttyUSB0)"};
    line_devices = &devices;
    TestHost host;
    on_create(host);
    host.choose_port(1);
    ASSERT_EQ(devices.opens.size(), 2u);
    // on_create opened the first entry of the sorted list, not the first one the devices reported.
    EXPECT_EQ(devices.opens[0].first, "/dev/ttyUSB0");
    EXPECT_EQ(devices.opens[1].first, "/dev/ttyUSB1");
    // Two opens but one port still open, so the old one was closed.
    EXPECT_EQ(devices.open_count, 1);
    // line_devices points to a local object, so the core is reset while that object still exists.
    reset_core_state();
}

TEST(HostQuit, TheFirstQuitDecidesTheExitCode)
{
    TestHost host;
    EXPECT_FALSE(host.quit_posted());
    // The first code is 0, so a rule that lets an error code win over success would fail too.
    host.post_quit(0);
    host.post_quit(3);
    EXPECT_TRUE(host.quit_posted());
    EXPECT_EQ(host.exit_code(), 0);
}

// The helper moves the index past what it used: by two for a separate value, by one for the "="
// form, and not at all when the option is another one. An empty value counts as missing in both
// forms, and "--ports" must not match by its prefix.
TEST(CommandLine, TakesAnOptionsValueEitherWay)
{
    const struct {
        std::vector<const char*> args;
        bool taken;
        const char* value;
        bool missing;
        int next; // where parsing goes on
    } cases[] = {
        {{"prog", "--port", "/dev/pts/3"}, true, "/dev/pts/3", false, 3},
        {{"prog", "--port=/dev/pts/3"}, true, "/dev/pts/3", false, 2},
        {{"prog", "--port"}, true, "", true, 2},
        {{"prog", "--port="}, true, "", true, 2},
        {{"prog", "--port", ""}, true, "", true, 3},
        {{"prog", "--ports", "x"}, false, "", false, 1},
        {{"prog", "ram"}, false, "", false, 1},
    };
    for (const auto& c : cases) {
        // There is no closing null pointer as in a real argv, so the helper must go by the count.
        std::vector<char*> argv;
        for (const char* a : c.args)
            argv.push_back(const_cast<char*>(a));
        int i = 1;
        std::string value;
        bool missing = false;
        EXPECT_EQ(take_option(static_cast<int>(argv.size()), argv.data(), i, "--port", value, missing), c.taken)
            << c.args[1];
        EXPECT_EQ(value, c.value) << c.args[1];
        EXPECT_EQ(missing, c.missing) << c.args[1];
        EXPECT_EQ(i, c.next) << c.args[1];
    }
}

// The scan has to know which options take a value, or it would count "--engine" as an option where
// it is the value of --port.
TEST(CommandLine, FindsAnOptionGivenTwiceButNotAValueThatLooksLikeOne)
{
    const struct {
        std::vector<const char*> args;
        const char* twice;
    } cases[] = {
        {{"prog", "--engine", "16v-na", "--engine", "20v-na", "ram"}, "--engine"},
        {{"prog", "--engine=16v-na", "--port", "/dev/pts/1", "--engine", "x"}, "--engine"},
        {{"prog", "--port", "a", "--port", "b", "--engine", "16v-na"}, nullptr}, // --port may repeat
        {{"prog", "--port", "--engine", "--engine", "16v-na"}, nullptr},         // the first is a value
        {{"prog", "--engine", "16v-na", "log"}, nullptr},
    };
    for (const auto& c : cases) {
        std::vector<char*> argv;
        for (const char* a : c.args)
            argv.push_back(const_cast<char*>(a));
        // The first list names options allowed once, the second those that may repeat but whose
        // values must still be skipped.
        const char* twice = repeated_option(static_cast<int>(argv.size()), argv.data(), {"--engine"}, {"--port"});
        EXPECT_STREQ(twice, c.twice) << c.args[1] << " " << c.args[2] << " " << c.args[3];
    }
}

TEST(CommandLine, APortPathFitsUpTo4095Characters)
{
    // "/dev/" adds 5 characters, so these two paths are 4095 and 4096 long, on either side of the
    // limit.
    EXPECT_EQ(port_path_problem("/dev/" + std::string(4090, 'x')), "");
    EXPECT_EQ(port_path_problem("/dev/" + std::string(4091, 'x')),
              "the path is 4096 characters long; a path has at most 4095");
}

// The status line counts the replies of the last 15 requests (one poll's
// worth) of the 16V dialogue; a lost adapter says so over it, and a
// notice of the line follows it.
TEST(LineStatusText, FollowsTheRepliesTheAdapterAndTheNotice)
{
    reset_core_state();
    LineStatus status;
    // Feeds one poll's worth of single-byte reads, the answered ones first. Fifteen results push
    // all older ones out of the count, so each call fully decides the next text.
    auto poll = [&](int answered) {
        for (int i = 0; i < 15; ++i)
            status.read_done(1, i < answered ? 1 : 0);
    };
    // The text depends on this global as well as on the reads, so it must be set before the first
    // check.
    engine_variant = EngineVariant::Na16V;
    for (int i = 0; i < 14; ++i)
        status.read_done(1, 1);
    EXPECT_EQ(status.text(), "") << "not a poll's worth yet";
    status.read_done(1, 1);
    EXPECT_EQ(status.text(), "answering 15 of 15");
    poll(12);
    EXPECT_EQ(status.text(), "answering 12 of 15");
    poll(0);
    EXPECT_EQ(status.text(), "no reply from the ECU");
    status.port_lost("/dev/ttyUSB0", "hung up");
    EXPECT_EQ(status.text(), "adapter lost");
    status.port_back("/dev/ttyUSB0");
    // The fifteen misses from before the loss are forgotten; otherwise this would read "no reply
    // from the ECU".
    EXPECT_EQ(status.text(), "") << "nothing known of the replies since";
    poll(15);
    status.set_notice("/dev/ttyUSB0: the driver cannot make 7680 baud");
    EXPECT_EQ(status.text(), "answering 15 of 15; /dev/ttyUSB0: the driver cannot make 7680 baud");
    engine_variant = EngineVariant::Turbo20V;
    status.read_done(1, 1); // a 20V echo is no reply of the 16V dialogue
    EXPECT_EQ(status.text(), "/dev/ttyUSB0: the driver cannot make 7680 baud");
    reset_core_state();
}

TEST(CommandLine, NamesEnginesAndMakesPathsAbsolute)
{
    EXPECT_EQ(engine_command("16v-na"), unsigned{CmdNa16V});
    EXPECT_EQ(engine_command("20v-turbo"), unsigned{CmdTurbo20V});
    // Names are case-sensitive, and 0 stands for an unknown word.
    EXPECT_EQ(engine_command("16V-NA"), 0u);
    EXPECT_EQ(absolute_path("/dev/ttyUSB0"), "/dev/ttyUSB0");
    // The result depends on the directory the test runs in, so just its start and its last six
    // characters are checked.
    std::string relative = absolute_path("pts/3");
    EXPECT_EQ(relative.front(), '/');
    EXPECT_EQ(relative.substr(relative.size() - 6), "/pts/3");
}

} // namespace
