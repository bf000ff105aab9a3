// A USB adapter known again by its identity, on fake sysfs trees.
#include <gtest/gtest.h>

#include <string>

#include "posix/device_identity.h"

#include "sysfs_tree.h"

namespace {

TEST(PosixDeviceIdentity, AUsbAdapterIsOpenedAgainOnlyAsItself)
{
    struct Usb {
        const char* vendor;
        const char* product;
        const char* serial; // "" for none
        const char* port;   // the USB device's sysfs name
        const char* name;
    };
    // Has a serial number, so it is known again in any socket: at 3-2 it is still opened, while
    // another serial at the same 1-1 is refused.
    const Usb adapter{"0403", "6001", "A12345", "1-1", "FT232R USB UART"};
    // Has no serial number, so the socket must stand in for it: the same vendor and product at 1-4
    // count as another device.
    const Usb bare{"1a86", "7523", "", "1-1", "USB Serial"};
    const struct {
        Usb was;
        // Tested for null and nothing else; the vendor itself comes from now.
        const char* now_vendor; // null: no device at the tty now
        Usb now;
        Reopen verdict;
        const char* what;
    } cases[] = {
        {adapter, "", adapter, Reopen::Open, ""},
        {adapter, "", {"0403", "6001", "A12345", "3-2", "FT232R USB UART"}, Reopen::Open, ""}, // another socket
        {adapter, "", {"1546", "01a7", "0001", "1-1", "u-blox GNSS receiver"}, Reopen::Other,
         "u-blox GNSS receiver, USB 1546:01a7 serial 0001"},
        {adapter, "", {"0403", "6001", "B99999", "1-1", "FT232R USB UART"}, Reopen::Other,
         "FT232R USB UART, USB 0403:6001 serial B99999"},
        {bare, "", bare, Reopen::Open, ""},
        {bare, "", {"1a86", "7523", "", "1-4", ""}, Reopen::Other, "USB 1a86:7523 at USB port 1-4"},
        {adapter, nullptr, adapter, Reopen::Wait, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.now.vendor) + ":" + c.now.product + " " + c.now.serial + " at " + c.now.port);
        // Builds one adapter's sysfs entry. An empty serial or name gets no file, as with a device
        // that does not report one.
        auto tree = [](Scratch& s, const Usb& usb) {
            std::string dev = std::string("devices/usb1/") + usb.port;
            s.file(dev + "/idVendor", usb.vendor);
            s.file(dev + "/idProduct", usb.product);
            if (*usb.serial)
                s.file(dev + "/serial", usb.serial);
            if (*usb.name)
                s.file(dev + "/product", usb.name);
            s.file(dev + "/" + usb.port + ":1.0/ttyUSB0/latency_timer", "16");
            // Relative to class/tty/ttyUSB0, so three steps up reach the tree's root.
            s.link("class/tty/ttyUSB0/device", std::string("../../../") + dev + "/" + usb.port + ":1.0/ttyUSB0");
        };
        // The identity is learned from the first tree and checked against the second, which stays
        // empty when the adapter is unplugged and so gives Wait.
        Scratch before, after;
        tree(before, c.was);
        if (c.now_vendor)
            tree(after, c.now);
        DeviceIdentity id;
        id.path = "/dev/ttyUSB0";
        ASSERT_TRUE(usb_identity_of(id.path, (before.root / "class/tty").string(), id.usb_identity));
        id.usb = true;
        std::string what;
        EXPECT_EQ(check_reopen(id, (after.root / "class/tty").string(), what), c.verdict);
        // Describes the device found instead, and is empty unless the verdict is Other.
        EXPECT_EQ(what, c.what);
    }
}

} // namespace
