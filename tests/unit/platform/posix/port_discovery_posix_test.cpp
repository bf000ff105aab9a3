// The POSIX port list on a fake sysfs tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "posix/posix_devices.h"

#include "sysfs_tree.h"

namespace {

TEST(PosixPortList, NamesDevicesByProductOrTtyNameAndLeavesOutWhatIsNotThere)
{
    FakeSysfs sysfs;
    // The pseudo-terminal is handed in by path, and its entry below has no name before the
    // brackets.
    PosixLineDevices devices({"/dev/pts/9"}, sysfs.tty_root());
    std::vector<std::string> names;
    EXPECT_EQ(devices.list_ports(names), PortListing::Complete);
    // Vectors compare in order, so the sequence is checked too; the path handed in comes last,
    // which names.back() relies on.
    const std::vector<std::string> expected = {"FT232R USB UART (/dev/ttyUSB0)", "Nano Every (/dev/ttyACM0)",
                                               "ttyAMA0 (/dev/ttyAMA0)", "ttyS0 (/dev/ttyS0)",
                                               "ttyS4 (/dev/ttyS4)", "(/dev/pts/9)"};
    EXPECT_EQ(names, expected);
    char path[64];
    // Fatal on failure, because path is uninitialised until the lookup fills it.
    ASSERT_TRUE(devices.device_path_for(names.back().c_str(), path, sizeof path));
    EXPECT_STREQ(path, "/dev/pts/9");
}

} // namespace
