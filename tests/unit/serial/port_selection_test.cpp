// Entry text to device path, both platform rules, and reselecting a port.
#include <gtest/gtest.h>

#include <string>

#include "fakes/shell_fixture.h"
#include "serial/line_port.h"

namespace {

// Checks how the text of a port entry becomes the path that is opened, and what choosing an entry
// does to the serial line. The first two tests call the COM and /dev rules directly with a buffer
// and its size. The others go through creation and selection, with fake devices that record the
// paths opened and a scripted host that records message boxes. The line's state is shared between
// tests, so the long-path test resets it before and after its run.
TEST(ComEntry, GivesTheDevicePathOfTheFirstComWithDigits)
{
    const std::string long_word(2000, 'x');
    const struct {
        std::string entry;
        const char* path; // null: names no port
    } cases[] = {
        {"USB Serial Port (COM12)", "\\\\.\\Com12"},
        {"Prolific adapter COM7", "\\\\.\\Com7"},
        {"com3", "\\\\.\\Com3"},
        {"Communications Port (COM1)", "\\\\.\\Com1"},
        {"COM1234", "\\\\.\\Com1234"},
        {"COM", "\\\\.\\Com"},                // no digits: the open will fail
        {"Modem COMPAQ", "\\\\.\\Com"},
        {"Bluetooth link", nullptr},
        {"", nullptr},
        {"COM12345", nullptr},                // the number does not fit the path
        {"Port (COM1) " + long_word, nullptr}, // longer than the working copy
        {"Port (COM1) " + long_word.substr(0, 1011), "\\\\.\\Com1"}, // 1023 characters
    };
    for (const auto& c : cases) {
        // Twelve bytes hold the four-character prefix, Com, four digits and the terminator.
        // COM1234 just fits; COM12345 would need 13 bytes and is refused, not cut short.
        char path[12] = "unchanged";
        bool named = com_entry_to_device_path(c.entry.c_str(), path, sizeof path);
        EXPECT_EQ(named, c.path != nullptr) << c.entry.substr(0, 40);
        if (c.path && named) {
            EXPECT_STREQ(path, c.path) << c.entry.substr(0, 40);
        }
    }
}

TEST(DevEntry, GivesThePathInTheLastParentheses)
{
    const struct {
        const char* entry;
        const char* path;
    } cases[] = {
        {"FT232R USB UART (/dev/ttyUSB0)", "/dev/ttyUSB0"},
        {"Serial port (/dev/pts/7)", "/dev/pts/7"},
        {"Adapter (rev 2) (/dev/ttyACM1)", "/dev/ttyACM1"},
        {"Serial port (/tmp/ecu link)", "/tmp/ecu link"},
        {"no path here", nullptr},
        {"Unclosed (/dev/ttyS0", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        char path[64];
        bool named = dev_entry_to_device_path(c.entry, path, sizeof path);
        // This must stop the test on a mismatch: path has no initial value, so it may be compared
        // only after a successful call.
        ASSERT_EQ(named, c.path != nullptr) << c.entry;
        if (c.path) {
            EXPECT_STREQ(path, c.path);
        }
    }
    // The path needs 13 bytes with its terminator. A buffer that is too small gives false instead
    // of a shortened path, which could name another device.
    char small[8];
    EXPECT_FALSE(dev_entry_to_device_path("x (/dev/ttyUSB0)", small, sizeof small));
}

// A POSIX path is opened whole up to the longest a device path can be,
// however long its entry: none is dropped for the Windows working copy.
TEST(SelectPort, OpensALongPosixPathWhole)
{
    reset_core_state();
    VirtualClock clock;
    FakeLine line{clock};
    FakeLineDevices devices{line, FakeLineDevices::Rule::Dev};
    ScriptedHost host{clock};
    line_devices = &devices;
    // 1100 is beyond the 1023 characters the COM rule accepts, and the last length leaves one byte
    // of the capacity for the terminator.
    for (std::size_t length : {std::size_t{300}, std::size_t{1100}, device_path_capacity - 1}) {
        // The prefix takes 5 characters, so the whole path has exactly the wanted length.
        const std::string path = "/dev/" + std::string(length - 5, 'p');
        devices.ports = {"--port (" + path + ")"};
        // Both lists are emptied each round, so that the counts and the entry opened belong to
        // this length alone.
        devices.opens.clear();
        host.port_entries.clear();
        on_create(host);
        ASSERT_EQ(devices.opens.size(), 1u) << length;
        EXPECT_EQ(devices.opens[0].first, path) << length;
        EXPECT_EQ(serial_line.state, LineState::Open) << length;
        close_serial_port();
    }
    reset_core_state();
}

// Each test starts with COM1 open and exactly one open recorded. The sorted list is 0 Bluetooth, 1
// COM1, 2 COM2, and the tests choose by these indexes.
struct SelectPortTest : ShellFixture {
    void SetUp() override
    {
        ShellFixture::SetUp();
        create({"Communications Port (COM1)", "Communications Port (COM2)", "Bluetooth"});
        choose(1); // "Bluetooth" sorts first and names no port
        ASSERT_EQ(devices.opens.size(), 1u);
    }
};

TEST_F(SelectPortTest, ChoosingTheOpenPortAgainReopensItWithTheStandardSettings)
{
    // Both settings are moved off the standard 7680 baud and 500 ms first; otherwise the checks
    // below would pass even if reopening left them alone.
    set_line_baud(4800);
    set_read_timeout(2000);
    choose(host.selection);

    ASSERT_EQ(devices.opens.size(), 2u);
    EXPECT_EQ(devices.opens[1].first, devices.opens[0].first);
    EXPECT_EQ(line.baud, 7680u);
    EXPECT_EQ(line.timeout_ms, 500u);
    EXPECT_EQ(devices.open_count, 1); // the first was closed before
}

TEST_F(SelectPortTest, AnEntryWithoutAPortLeavesTheOpenLineAlone)
{
    choose(0);
    EXPECT_EQ(devices.opens.size(), 1u);
    EXPECT_EQ(serial_line.state, LineState::Open);
    EXPECT_EQ(devices.open_count, 1);
}

TEST_F(SelectPortTest, AFailedOpenShowsTheErrorTextThenTheSerialBoxThenEnds)
{
    // The path is spelled Com2, as the COM rule writes it, not COM2 as in the entry.
    devices.failing_paths = {"\\\\.\\Com2"};
    host.last_error = "Access is denied.\r\n";
    choose(2);

    ASSERT_EQ(host.boxes.size(), 2u);
    EXPECT_EQ(host.boxes[0].text, "Access is denied.\r\n");
    EXPECT_EQ(host.boxes[0].caption, "GetLastError");
    EXPECT_EQ(host.boxes[0].style, unsigned{BoxIconInformation});
    EXPECT_EQ(host.boxes[0].owner, BoxOwner::None);
    EXPECT_EQ(host.boxes[1].text,
              "There's an issue with the serial port; I can't find it!\nI'm going to have to shut down now.");
    EXPECT_EQ(host.boxes[1].caption, "Serial port error");
    EXPECT_EQ(host.boxes[1].style, unsigned{BoxIconError});
    EXPECT_EQ(host.boxes[1].owner, BoxOwner::None);
    EXPECT_EQ(host.quit_code, 0);
    EXPECT_FALSE(host.timer_running);

    // Until the program has ended, the line is without effect.
    EXPECT_EQ(serial_line.state, LineState::Failed);
    EXPECT_FALSE(write_line_byte(0x01));
    std::uint8_t b;
    EXPECT_EQ(read_line_bytes(&b, 1), 0u);
    EXPECT_EQ(devices.open_count, 0);
}

} // namespace
