// The part the desktop and headless hosts share: the sorted port list and
// its selection, the user's choice of port, the quit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canvas_host.h"
#include "fakes/core_state.h"
#include "fakes/fake_line.h"
#include "serial/serial_line.h"
#include "shell/shell.h"

namespace {

// Exercises the shared host code through a minimal CanvasHost whose message box answers OK and
// whose repaint and timer calls do nothing. The tests call the port list, the port choice and the
// quit directly, with a fake line and fake devices standing in for real ports.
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
    host.port_list_select(1); // ttyS0 (/dev/ttyS0)
    host.port_list_add("(/dev/pts/3)");
    host.port_list_add("ft232r usb uart (/dev/ttyUSB0)"); // equal but for case: after the first
    const std::vector<std::string> sorted = {"(/dev/pts/3)", "FT232R USB UART (/dev/ttyUSB0)",
                                             "ft232r usb uart (/dev/ttyUSB0)", "ttyS0 (/dev/ttyS0)"};
    EXPECT_EQ(host.port_entries(), sorted);
    // The selection follows its entry, not its index: ttyS0 moved from 1 to 3 as others were
    // inserted before it.
    EXPECT_EQ(host.port_list_text(host.port_list_selection()), "ttyS0 (/dev/ttyS0)");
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
    devices.ports = {"Second (/dev/ttyUSB1)", "First (/dev/ttyUSB0)"};
    line_devices = &devices;
    TestHost host;
    on_create(host);
    // Indexes refer to the sorted list, so 1 is "Second", although the devices reported it first;
    // on_create had opened entry 0, "First".
    host.choose_port(1);
    ASSERT_EQ(devices.opens.size(), 2u);
    EXPECT_EQ(devices.opens[0].first, "/dev/ttyUSB0");
    EXPECT_EQ(devices.opens[1].first, "/dev/ttyUSB1");
    // Two opens but one still open: the first port was closed in the change.
    EXPECT_EQ(devices.open_count, 1);
    reset_core_state();
}

TEST(HostQuit, TheFirstQuitDecidesTheExitCode)
{
    TestHost host;
    EXPECT_FALSE(host.quit_posted());
    host.post_quit(0);
    host.post_quit(3);
    EXPECT_TRUE(host.quit_posted());
    EXPECT_EQ(host.exit_code(), 0);
}

} // namespace
