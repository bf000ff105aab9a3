// The POSIX line port against a double of its driver calls: which rates go
// to the driver and which to break toggling, the user told of a rate the
// driver cannot make, and the 5 baud byte's bits on the break line. And
// the sysfs and /proc probes against fake trees.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "posix/port_probe_posix.h"
#include "posix/device_identity.h"
#include "posix/posix_devices.h"

namespace {

namespace fs = std::filesystem;

// The driver as a table of answers, on a virtual clock. Every break call
// takes `break_cost_us` (the first one `first_break_extra_us` more), and
// the edge is on the line when the call returns.
struct FakeTtyCalls : TtyCalls {
    struct Edge {
        std::int64_t at_us;
        bool on;
    };
    bool takes_rate = true;
    std::uint32_t reports = 0; // 0: the rate asked for
    std::uint32_t held = 9600;
    bool modem_lines = true;
    std::int64_t break_cost_us = 0;
    std::int64_t first_break_extra_us = 0;
    std::int64_t clock_us = 1000000;
    std::vector<Edge> edges;

    bool set_rate(int, std::uint32_t baud) override
    {
        if (takes_rate)
            held = reports ? reports : baud;
        return takes_rate;
    }
    bool get_rate(int, std::uint32_t* baud) override
    {
        *baud = held;
        return true;
    }
    bool set_break(int, bool on) override
    {
        clock_us += break_cost_us + (edges.empty() ? first_break_extra_us : 0);
        edges.push_back({clock_us, on});
        return true;
    }
    bool has_modem_lines(int) override { return modem_lines; }
    bool set_low_latency(int) override { return true; }
    void drain(int) override {}
    std::int64_t now_us() override { return clock_us; }
    void sleep_until_us(std::int64_t t) override { clock_us = std::max(clock_us, t); }
};

struct PortOnDouble {
    FakeTtyCalls calls;
    std::vector<std::string> notices;
    std::unique_ptr<LinePort> port;

    void open()
    {
        int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        port = posix_line_port_on(fd, calls, "/dev/ttyUSB0",
                                  [this](const std::string& text) { notices.push_back(text); });
    }
};

TEST(PosixWakeUpByte, Byte0x10At5BaudHasEachBitOnTheBreakLineForItsBitTime)
{
    const struct {
        const char* name;
        std::int64_t cost_us;
        std::int64_t first_extra_us;
    } cases[] = {
        {"instant driver calls", 0, 0},
        {"3 ms per break call (would add 30 ms over the byte with per-bit sleeps)", 3000, 0},
        {"a slow first break call", 3000, 40000},
    };
    // Line level per bit time, break on = true: start bit, 0x10 LSB first, stop bit.
    const bool expected[10] = {true, true, true, true, true, false, true, true, true, false};
    constexpr std::int64_t bit_us = 200000;
    constexpr std::int64_t bit_tolerance = bit_us * 2 / 100;

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PortOnDouble d;
        d.calls.takes_rate = false; // the driver refuses 5 baud
        d.calls.break_cost_us = c.cost_us;
        d.calls.first_break_extra_us = c.first_extra_us;
        d.open();
        d.port->set_baud(5);
        ASSERT_TRUE(d.port->write_byte(0x10));
        const std::int64_t done = d.calls.clock_us;

        ASSERT_FALSE(d.calls.edges.empty());
        // Idle (break off) before: the first call starts the start bit.
        ASSERT_TRUE(d.calls.edges.front().on);
        const std::int64_t t0 = d.calls.edges.front().at_us;
        auto level_at = [&](std::int64_t t) {
            bool on = false;
            for (const auto& e : d.calls.edges)
                if (e.at_us <= t)
                    on = e.on;
            return on;
        };
        for (int bit = 0; bit < 10; ++bit) {
            SCOPED_TRACE("bit time " + std::to_string(bit));
            const std::int64_t from = t0 + bit * bit_us + bit_tolerance;
            const std::int64_t to = t0 + (bit + 1) * bit_us - bit_tolerance;
            EXPECT_EQ(level_at(from), expected[bit]);
            for (const auto& e : d.calls.edges)
                if (e.at_us > from && e.at_us < to) {
                    EXPECT_EQ(e.on, expected[bit]) << "an edge at " << (e.at_us - t0) << " us";
                }
        }
        // Every change of level falls on a bit boundary.
        bool on = false;
        for (const auto& e : d.calls.edges) {
            if (e.on != on) {
                std::int64_t offset = (e.at_us - t0) % bit_us;
                EXPECT_LE(std::min(offset, bit_us - offset), bit_tolerance) << "edge at " << (e.at_us - t0) << " us";
            }
            on = e.on;
        }
        // The whole byte, stop bit included, takes 2 s within 1 %; idle after.
        EXPECT_NEAR(static_cast<double>(done - t0), 2000000.0, 20000.0);
        EXPECT_FALSE(d.calls.edges.back().on);
        EXPECT_FALSE(level_at(done));
    }
}

TEST(PosixRateChoice, OnlyTheSlowRateGoesToBreakTogglingAndAnOffRateIsToldOnce)
{
    const struct {
        std::uint32_t asked;
        bool takes;
        std::uint32_t reports; // 0: as asked
        bool modem_lines;
        bool break_toggling;
        const char* notice; // part of it; null: none
    } cases[] = {
        {5, false, 0, true, true, nullptr},     // refused: made with the break line
        {5, true, 0, true, false, nullptr},     // the driver makes 5 baud itself
        {5, true, 9600, true, true, nullptr},   // rounded: the break line
        {5, false, 0, false, false, nullptr},   // a pty: written plainly
        {299, false, 0, true, true, nullptr},
        {300, false, 0, true, false, "refuses 300 baud; the line stays at 9600 baud"},
        {7680, true, 0, true, false, nullptr},
        {7680, true, 7692, true, false, nullptr}, // 0.2 % off
        {7680, true, 7200, true, false, "cannot make 7680 baud: it reports 7200 baud (6.2 % slow)"},
        {7680, true, 7840, true, false, "it reports 7840 baud (2.1 % fast)"},
        {7680, false, 0, true, false, "the driver refuses 7680 baud; the line stays at 9600 baud"},
        {4800, true, 0, true, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.asked) + " baud, reported " + std::to_string(c.reports));
        PortOnDouble d;
        d.calls.takes_rate = c.takes;
        d.calls.reports = c.reports;
        d.calls.modem_lines = c.modem_lines;
        d.open();
        d.port->set_baud(c.asked);
        d.port->set_baud(c.asked); // told once, not at every change
        EXPECT_TRUE(d.port->write_byte(0x01));
        EXPECT_EQ(!d.calls.edges.empty(), c.break_toggling);
        if (c.notice) {
            ASSERT_EQ(d.notices.size(), 1u);
            EXPECT_NE(d.notices[0].find(c.notice), std::string::npos) << d.notices[0];
            EXPECT_EQ(d.notices[0].rfind("/dev/ttyUSB0: ", 0), 0u) << d.notices[0];
        } else {
            EXPECT_TRUE(d.notices.empty()) << d.notices.front();
        }
    }
}

// A scratch directory, removed at the end.
struct Scratch {
    fs::path root;
    Scratch()
    {
        char name[] = "/tmp/dashvane-probe-XXXXXX";
        root = mkdtemp(name);
    }
    ~Scratch() { fs::remove_all(root); }
    void file(const fs::path& path, const std::string& text)
    {
        fs::create_directories((root / path).parent_path());
        std::ofstream(root / path) << text << "\n";
    }
    void link(const fs::path& path, const fs::path& target)
    {
        fs::create_directories((root / path).parent_path());
        fs::create_symlink(target, root / path);
    }
};

// A sysfs tree as the kernel lays it out: class/tty/NAME/device links into
// devices/, each device's driver a link to its driver's directory.
struct FakeSysfs : Scratch {
    FakeSysfs()
    {
        // A usb-serial port, two levels below the USB device.
        fs::create_directories(root / "bus/usb-serial/drivers/ftdi_sio");
        file("devices/usb1/1-1/product", "FT232R USB UART");
        file("devices/usb1/1-1/1-1:1.0/ttyUSB0/latency_timer", "16");
        link("devices/usb1/1-1/1-1:1.0/ttyUSB0/driver", "../../../../../bus/usb-serial/drivers/ftdi_sio");
        link("class/tty/ttyUSB0/device", "../../../devices/usb1/1-1/1-1:1.0/ttyUSB0");
        // An ACM interface, one level below.
        fs::create_directories(root / "bus/usb/drivers/cdc_acm");
        file("devices/usb1/1-2/product", "Nano Every");
        link("devices/usb1/1-2/1-2:1.0/driver", "../../../../bus/usb/drivers/cdc_acm");
        link("class/tty/ttyACM0/device", "../../../devices/usb1/1-2/1-2:1.0");
        // Two legacy ports, one with hardware behind it.
        fs::create_directories(root / "bus/serial-base/drivers/port");
        for (const char* n : {"0", "1"}) {
            std::string port = std::string("devices/platform/serial8250/serial8250:0.") + n;
            link(port + "/driver", "../../../../bus/serial-base/drivers/port");
            link(std::string("class/tty/ttyS") + n + "/device", "../../../" + port);
            file(std::string("class/tty/ttyS") + n + "/type", n[0] == '0' ? "4" : "0");
        }
        // A virtual terminal: no device.
        fs::create_directories(root / "class/tty/tty0");
    }
    std::string tty_root() const { return (root / "class/tty").string(); }
};

TEST(PosixPortList, NamesDevicesByProductOrTtyNameAndLeavesOutWhatIsNotThere)
{
    FakeSysfs sysfs;
    PosixLineDevices devices({"/dev/pts/9"}, sysfs.tty_root());
    std::vector<std::string> names;
    EXPECT_EQ(devices.list_ports(names), PortListing::Complete);
    const std::vector<std::string> expected = {"FT232R USB UART (/dev/ttyUSB0)", "Nano Every (/dev/ttyACM0)",
                                               "ttyS0 (/dev/ttyS0)", "(/dev/pts/9)"};
    EXPECT_EQ(names, expected);
    char path[64];
    ASSERT_TRUE(devices.device_path_for(names[3].c_str(), path, sizeof path));
    EXPECT_STREQ(path, "/dev/pts/9");
}

TEST(PosixPortProbe, DriverProductAndLatencyTimerFromSysfs)
{
    FakeSysfs sysfs;
    const struct {
        const char* name;
        bool present;
        const char* driver;
        const char* product;
        int latency;
    } cases[] = {
        {"ttyUSB0", true, "ftdi_sio", "FT232R USB UART", 16},
        {"ttyACM0", true, "cdc_acm", "Nano Every", -1},
        {"ttyS0", true, "port", "", -1},
        {"tty0", false, "", "", -1},
        {"3", false, "", "", -1}, // a pseudo-terminal has no entry
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TtySysfsInfo info = tty_sysfs_info(sysfs.tty_root(), c.name);
        EXPECT_EQ(info.present, c.present);
        EXPECT_EQ(info.driver, c.driver);
        EXPECT_EQ(info.product, c.product);
        EXPECT_EQ(info.latency_timer_ms, c.latency);
    }
}

// A USB adapter is known again by its vendor, product and serial number,
// or by its USB port where it has no serial number; another device that
// comes up as the same tty is not taken, and said what it is.
TEST(PosixDeviceIdentity, AUsbAdapterIsOpenedAgainOnlyAsItself)
{
    struct Usb {
        const char* vendor;
        const char* product;
        const char* serial; // "" for none
        const char* port;   // the USB device's sysfs name
        const char* name;
    };
    const Usb adapter{"0403", "6001", "A12345", "1-1", "FT232R USB UART"};
    const Usb bare{"1a86", "7523", "", "1-1", "USB Serial"};
    const struct {
        Usb was;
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
        auto tree = [](Scratch& s, const Usb& usb) {
            std::string dev = std::string("devices/usb1/") + usb.port;
            s.file(dev + "/idVendor", usb.vendor);
            s.file(dev + "/idProduct", usb.product);
            if (*usb.serial)
                s.file(dev + "/serial", usb.serial);
            if (*usb.name)
                s.file(dev + "/product", usb.name);
            s.file(dev + "/" + usb.port + ":1.0/ttyUSB0/latency_timer", "16");
            s.link("class/tty/ttyUSB0/device", std::string("../../../") + dev + "/" + usb.port + ":1.0/ttyUSB0");
        };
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
        EXPECT_EQ(what, c.what);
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
