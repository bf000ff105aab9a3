// The POSIX probes of a port (driver, product, latency timer, the 5 baud
// path, the programs that hold it) on fake sysfs and /proc trees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "posix/port_probe_posix.h"
#include "posix/tty_calls.h"

#include "sysfs_tree.h"

namespace {

TEST(PosixPortProbe, DriverProductAndLatencyTimerFromSysfs)
{
    FakeSysfs sysfs;
    const struct {
        const char* name;
        bool present;
        const char* driver;
        const char* uart_driver;
        bool under_usb;
        const char* product;
        int latency;
    } cases[] = {
        {"ttyUSB0", true, "ftdi_sio", "ftdi_sio", true, "FT232R USB UART", 16},
        {"ttyACM0", true, "cdc_acm", "cdc_acm", true, "Nano Every", -1},
        {"ttyS0", true, "port", "serial8250", false, "", -1},
        {"ttyS4", true, "serial", "serial", false, "", -1},
        {"tty0", false, "", "", false, "", -1},
        {"3", false, "", "", false, "", -1}, // a pseudo-terminal has no entry
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TtySysfsInfo info = tty_sysfs_info(sysfs.tty_root(), c.name);
        EXPECT_EQ(info.present, c.present);
        EXPECT_EQ(info.driver, c.driver);
        EXPECT_EQ(info.uart_driver, c.uart_driver);
        EXPECT_EQ(info.under_usb, c.under_usb);
        EXPECT_EQ(info.product, c.product);
        EXPECT_EQ(info.latency_timer_ms, c.latency);
    }
}

// A USB adapter is known again by its vendor, product and serial number,
// or by its USB port where it has no serial number; another device that
// comes up as the same tty is not taken, and said what it is.
TEST(PosixPortProbe, FiveBaudIsAskedOfTheDriverOnlyOnAn8250UartOrAPty)
{
    FakeSysfs sysfs;
    using D = SlowRateDevice;
    const struct {
        const char* name;
        bool pty;
        int serial_error;
        int type;
        D device;
        const char* why;
    } cases[] = {
        {"ttyS0", false, 0, 4, D::Uart8250, "an 8250 UART (driver serial8250)"},
        {"ttyS4", false, 0, 4, D::Uart8250, "an 8250 UART (driver serial)"},
        {"ttyS0", false, ENOTTY, 4, D::Other, "driver serial8250, but TIOCGSERIAL fails (Inappropriate ioctl for device)"},
        {"ttyS0", false, 0, 0, D::Other, "driver serial8250, but no UART behind it (type unknown)"},
        {"ttyUSB0", false, 0, 4, D::Other, "a USB device (driver ftdi_sio)"},
        {"ttyACM0", false, 0, 4, D::Other, "a USB device (driver cdc_acm)"},
        {"ttyAMA0", false, 0, 4, D::Other, "driver uart-pl011, not of the 8250 family"},
        {"9", true, ENOTTY, 0, D::PseudoTerminal, "a pseudo-terminal"},
        {"ttyX", false, ENOTTY, 0, D::Other, "no driver in sysfs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        TtySerialInfo serial;
        serial.type = c.type;
        DeviceKind kind = classify_device(c.pty, tty_sysfs_info(sysfs.tty_root(), c.name), c.serial_error, serial);
        EXPECT_EQ(kind.device, c.device);
        EXPECT_EQ(kind.why, c.why);
    }
}

TEST(PosixPortProbe, NamesTheOtherProgramsThatHoldTheDevice)
{
    Scratch proc;
    proc.link("612/fd/7", "/dev/ttyUSB0");
    proc.file("612/comm", "ModemManager");
    proc.link("700/fd/3", "/dev/ttyUSB1");
    proc.file("700/comm", "brltty");
    proc.link("700/fd/4", "/dev/ttyUSB0");
    proc.link("701/fd/0", "/dev/null");
    proc.file("701/comm", "bash");
    proc.link(std::to_string(getpid()) + "/fd/5", "/dev/ttyUSB0"); // this process
    proc.link("self/fd/5", "/dev/ttyUSB0");
    bool hidden = true;
    std::vector<PortHolder> holders = port_holders(proc.root.string(), "/dev/ttyUSB0", hidden);
    EXPECT_FALSE(hidden);
    std::sort(holders.begin(), holders.end(), [](const PortHolder& a, const PortHolder& b) { return a.pid < b.pid; });
    EXPECT_EQ(holder_names(holders), "ModemManager (pid 612), brltty (pid 700)");
    EXPECT_TRUE(port_holders(proc.root.string(), "/dev/ttyS0", hidden).empty());
}

} // namespace
