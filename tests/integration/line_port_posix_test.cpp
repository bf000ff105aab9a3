// The line port backends against what callers rely on, and the POSIX port
// on a real pseudo-terminal pair (real time-outs, purge, rates), with the
// test holding the master side.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

#include <memory>
#include <utility>
#include <fstream>
#include <filesystem>
#include <string>
#include <vector>

#include "contract/line_port_contract.h"
#include "fakes/fake_line.h"
#include "host_calls.h"
#include "posix/device_identity.h"
#include "posix/posix_devices.h"
#include "posix/termios2_linux.h"

namespace {

using Clock = std::chrono::steady_clock;

struct PtyPair {
    int master = -1;
    int slave = -1;
    char name[128] = {};

    PtyPair()
    {
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
            ADD_FAILURE() << "openpty failed";
        // The line port opens the slave by name; this end stays open only
        // so the pty does not hang up.
    }
    ~PtyPair()
    {
        close(master);
        close(slave);
    }
    void send(std::initializer_list<std::uint8_t> bytes)
    {
        for (std::uint8_t b : bytes)
            ASSERT_EQ(write(master, &b, 1), 1);
    }
};

long elapsed_ms(Clock::time_point since)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// The line port's contract (contract/line_port_contract.h) over the POSIX
// port on a pty (real time) and over the tests' FakeLine (virtual time), so
// the fake cannot drift from the real thing.
struct PosixBackend {
    PtyPair pty;
    PosixLineDevices devices;
    std::unique_ptr<LinePort> port = devices.open(pty.name, 7680);
    Clock::time_point started = Clock::now();

    void peer_sends(std::initializer_list<std::uint8_t> bytes) { pty.send(bytes); }
    std::vector<std::uint8_t> peer_received()
    {
        std::vector<std::uint8_t> out;
        std::uint8_t b;
        fcntl(pty.master, F_SETFL, O_NONBLOCK);
        while (read(pty.master, &b, 1) == 1)
            out.push_back(b);
        return out;
    }
    // Lets bytes sent so far cross the pty before the next step.
    void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }
    void mark() { started = Clock::now(); }
    long since_mark_ms() { return elapsed_ms(started); }
};

struct FakeBackend {
    VirtualClock clock;
    FakeLine line{clock};
    FakeLineDevices devices{line};
    std::unique_ptr<LinePort> port = devices.open("\\\\.\\Com1", 7680);
    std::int64_t started_ms = 0;

    void peer_sends(std::initializer_list<std::uint8_t> bytes) { line.inject_now(bytes); }
    std::vector<std::uint8_t> peer_received() { return line.written(); }
    void settle() { clock.advance_ms(50); }
    void mark() { started_ms = clock.now_ms(); }
    long since_mark_ms() { return static_cast<long>(clock.now_ms() - started_ms); }
};

using Backends = ::testing::Types<PosixBackend, FakeBackend>;
INSTANTIATE_TYPED_TEST_SUITE_P(PtyAndFake, LinePortContract, Backends);

TEST(PosixLinePort, TheRateSetIsTheRateTheOtherSideSeesAndBytesGoOutPlainly)
{
    PtyPair pty;
    PosixLineDevices devices;
    auto port = devices.open(pty.name, 7680);
    ASSERT_TRUE(port);
    for (std::uint32_t baud : {7680u, 5u, 4800u}) {
        port->set_baud(baud);
        std::uint32_t seen = 0;
        ASSERT_TRUE(get_rate(pty.master, &seen));
        EXPECT_EQ(seen, baud);
        ASSERT_TRUE(port->write_byte(0x10));
        std::uint8_t b = 0;
        ASSERT_EQ(read(pty.master, &b, 1), 1);
        EXPECT_EQ(b, 0x10);
    }
}

TEST(PosixLinePort, AMissingDeviceFailsWithItsReason)
{
    PosixLineDevices devices;
    EXPECT_FALSE(devices.open("/dev/nonexistent-dashvane-port", 7680));
    EXPECT_EQ(system_error_text(), "No such file or directory");
}

// Whoever holds the port, the open is refused with the same reason. Root
// passes TIOCEXCL, so that case runs for a user only.
TEST(PosixLinePort, APortHeldByAnotherProgramIsRefusedAsInUse)
{
    const struct {
        const char* holder;
        bool (*hold)(int fd);
        bool needs_user;
    } holders[] = {
        {"a second Dashvane", nullptr, false},
        {"a terminal program's lock", [](int fd) { return flock(fd, LOCK_EX | LOCK_NB) == 0; }, false},
        {"a program's exclusive flag", [](int fd) { return ioctl(fd, TIOCEXCL) == 0; }, true},
    };
    for (const auto& h : holders) {
        SCOPED_TRACE(h.holder);
        if (h.needs_user && geteuid() == 0) {
            std::printf("skip: %s (root passes TIOCEXCL)\n", h.holder);
            continue;
        }
        PtyPair pty;
        PosixLineDevices devices;
        std::unique_ptr<LinePort> first;
        int other = -1;
        if (h.hold) {
            other = open(pty.name, O_RDWR | O_NOCTTY | O_CLOEXEC);
            ASSERT_TRUE(h.hold(other));
        } else {
            first = devices.open(pty.name, 7680);
            ASSERT_TRUE(first);
        }
        errno = 0;
        EXPECT_FALSE(devices.open(pty.name, 7680));
        EXPECT_EQ(system_error_text(), "in use by another program");
        if (other >= 0) {
            ioctl(other, TIOCNXCL);
            close(other);
        }
    }
}

// The flag belongs to the tty, not to the descriptor: left set, it refuses
// the next open by a user of a pty that the simulator keeps. Root passes
// the flag, so the flag itself is looked at.
TEST(PosixLinePort, ClosingGivesTheLineBackForTheNextOpen)
{
    PtyPair pty;
    PosixLineDevices devices;
    auto exclusive = [&] {
        int flag = -1;
        EXPECT_EQ(ioctl(pty.slave, TIOCGEXCL, &flag), 0);
        return flag;
    };
    auto port = devices.open(pty.name, 7680);
    ASSERT_TRUE(port);
    EXPECT_EQ(exclusive(), 1);
    port.reset();
    EXPECT_EQ(exclusive(), 0);
    port = devices.open(pty.name, 7680);
    EXPECT_TRUE(port) << "the same port opened again";
}

struct RecordingWatcher : PortWatcher {
    std::vector<std::string> told;
    void port_lost(const std::string& path, const std::string& reason) override
    {
        told.push_back("lost " + path + ": " + reason);
    }
    void port_back(const std::string& path) override { told.push_back("back " + path); }
};

// How many descriptors of this process are open on `path`.
int descriptors_on(const std::string& path)
{
    int count = 0;
    for (int fd = 0; fd < 1024; ++fd) {
        char link[64], target[256];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        ssize_t n = readlink(link, target, sizeof target - 1);
        if (n <= 0)
            continue;
        target[n] = '\0';
        // A device node gone from /dev/pts reads "... (deleted)".
        if (std::string(target).rfind(path, 0) == 0)
            ++count;
    }
    return count;
}

// A device that goes away under the port (its pty's far end closed, or the
// tty hung up as an unplugged USB adapter's is) is noticed by the next
// read or write, told once, and its descriptor closed at once; meanwhile
// reads return nothing without waiting and writes fail.
TEST(PosixLinePort, AHungUpDeviceIsClosedAtOnceAndToldOnce)
{
    const struct {
        const char* cause;
        const char* reason;
        bool by_write;
        bool needs_root; // TIOCVHANGUP needs CAP_SYS_ADMIN
    } cases[] = {
        {"the far end closed, noticed by a read", "hung up", false, false},
        {"the far end closed, noticed by a write", "Input/output error", true, false},
        {"the tty hung up, noticed by a read", "hung up", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cause);
        if (c.needs_root && geteuid() != 0) {
            std::printf("skip: %s (hanging up a tty needs root)\n", c.cause);
            continue;
        }
        PtyPair pty;
        RecordingWatcher watcher;
        PosixLineDevices devices;
        devices.set_port_options({&watcher});
        auto port = devices.open(pty.name, 7680);
        ASSERT_TRUE(port);
        port->set_read_timeout(10000);
        ASSERT_EQ(descriptors_on(pty.name), 2); // the port's and the test's own
        if (c.needs_root) {
            ASSERT_EQ(ioctl(pty.slave, TIOCVHANGUP), 0);
        } else {
            close(pty.master);
            pty.master = -1;
        }
        std::uint8_t b = 0;
        if (c.by_write)
            EXPECT_FALSE(port->write_byte(0x01));
        else
            EXPECT_EQ(port->read_bytes(&b, 1), 0u);
        ASSERT_EQ(watcher.told.size(), 1u);
        EXPECT_EQ(watcher.told[0], std::string("lost ") + pty.name + ": " + c.reason);
        EXPECT_EQ(descriptors_on(pty.name), 1) << "only the test's own is left";

        auto start = Clock::now();
        EXPECT_EQ(port->read_bytes(&b, 1), 0u);
        EXPECT_LT(elapsed_ms(start), 10000) << "no wait for the read time-out";
        EXPECT_FALSE(port->write_byte(0x01));
        port->purge_receive();
        EXPECT_EQ(watcher.told.size(), 1u) << "told once";
    }
}

// A pseudo-terminal that went takes its number with it, and the next one
// opened gets it: neither the plain path nor the old link to it is opened
// again, only a link made anew (the simulator's --link on a restart). Each
// case watches the port through one reopen interval and a half.
TEST(PosixLinePort, AGonePtysNumberGivenToAnotherIsNotTakenOnlyALinkMadeAnew)
{
    for (bool through_link : {false, true}) {
        SCOPED_TRACE(through_link ? "through a link" : "by its path");
        auto gone = std::make_unique<PtyPair>();
        const std::string number = gone->name;
        const std::string link = ::testing::TempDir() + "pty-link-" + std::to_string(getpid());
        unlink(link.c_str());
        if (through_link) {
            ASSERT_EQ(symlink(number.c_str(), link.c_str()), 0);
        }
        RecordingWatcher watcher;
        PosixLineDevices devices;
        devices.set_port_options({&watcher});
        auto port = devices.open((through_link ? link : number).c_str(), 7680);
        ASSERT_TRUE(port);
        port->set_read_timeout(10);
        gone.reset();
        std::uint8_t b = 0;
        EXPECT_EQ(port->read_bytes(&b, 1), 0u);
        ASSERT_EQ(watcher.told.size(), 1u);

        // The kernel gives the lowest free number: the next pseudo-terminal
        // takes the old one, unless a program elsewhere took it first.
        std::vector<std::unique_ptr<PtyPair>> others;
        while (others.size() < 8 && (others.empty() || others.back()->name != number))
            others.push_back(std::make_unique<PtyPair>());
        PtyPair& stranger = *others.back();
        if (stranger.name != number)
            std::printf("note: %s was not given again; the stranger is %s\n", number.c_str(), stranger.name);
        auto until = Clock::now() + std::chrono::milliseconds(1500);
        int written = 0;
        while (Clock::now() < until) {
            written += port->write_byte(0x01);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_EQ(written, 0);
        EXPECT_EQ(watcher.told.size(), 1u) << "nothing opened again";
        fcntl(stranger.master, F_SETFL, O_NONBLOCK);
        EXPECT_EQ(read(stranger.master, &b, 1), -1) << "no byte written into the stranger";

        if (through_link) {
            // The link made anew, to the new device: that is the adapter back.
            ASSERT_EQ(unlink(link.c_str()), 0);
            ASSERT_EQ(symlink(stranger.name, link.c_str()), 0);
            // Only a guard against a hang: the loop ends once it is back.
            auto deadline = Clock::now() + std::chrono::milliseconds(20000);
            while (watcher.told.size() < 2 && Clock::now() < deadline) {
                port->write_byte(0x42);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            ASSERT_EQ(watcher.told.size(), 2u);
            EXPECT_EQ(watcher.told[1], "back " + link);
            EXPECT_TRUE(port->write_byte(0x42));
            fcntl(stranger.master, F_SETFL, 0);
            ASSERT_EQ(read(stranger.master, &b, 1), 1);
            EXPECT_EQ(b, 0x42);
            unlink(link.c_str());
        }
    }
}

// A USB adapter whose name comes back as another USB device (a GPS
// receiver where the adapter was) is told once and not taken; the adapter
// itself is. The ptys stand for the ttys, a fake sysfs says which USB
// device each is.
TEST(PosixLinePort, AnotherUsbDeviceAtTheNameIsToldOnceAndNotTaken)
{
    namespace fs = std::filesystem;
    const fs::path sysfs = fs::path(::testing::TempDir()) / ("usb-sysfs-" + std::to_string(getpid()));
    fs::remove_all(sysfs);
    auto usb_device = [&](const char* port, const char* vendor, const char* product, const char* serial,
                          const char* name) {
        fs::path dev = sysfs / "devices/usb1" / port;
        fs::create_directories(dev / (std::string(port) + ":1.0"));
        for (auto [file, text] : {std::pair{"idVendor", vendor}, {"idProduct", product}, {"serial", serial},
                                  {"product", name}})
            std::ofstream(dev / file) << text << "\n";
    };
    usb_device("1-1", "0403", "6001", "A12345", "FT232R USB UART");
    usb_device("1-2", "1546", "01a7", "0001", "u-blox GNSS receiver");
    // The tty named by the pty's number is the interface of `port`.
    auto tty_is = [&](const std::string& pty, const char* port) {
        fs::path tty = sysfs / "class/tty" / pty.substr(pty.rfind('/') + 1);
        fs::create_directories(tty);
        fs::remove(tty / "device");
        fs::create_symlink(fs::path("../../../devices/usb1") / port / (std::string(port) + ":1.0"), tty / "device");
    };
    port_identity_sysfs_root = (sysfs / "class/tty").string();

    auto adapter = std::make_unique<PtyPair>();
    tty_is(adapter->name, "1-1");
    const std::string link = ::testing::TempDir() + "usb-link-" + std::to_string(getpid());
    unlink(link.c_str());
    ASSERT_EQ(symlink(adapter->name, link.c_str()), 0);
    RecordingWatcher watcher;
    std::vector<std::string> notices;
    PosixLineDevices devices;
    devices.set_port_options({&watcher});
    devices.set_notice([&](const std::string& text) { notices.push_back(text); });
    auto port = devices.open(link.c_str(), 7680);
    ASSERT_TRUE(port);
    adapter.reset();
    std::uint8_t b = 0;
    EXPECT_FALSE(port->write_byte(0x01));
    ASSERT_EQ(watcher.told.size(), 1u);

    // The name comes back (a new link, as udev makes one) on the GPS.
    PtyPair gps;
    tty_is(gps.name, "1-2");
    ASSERT_EQ(unlink(link.c_str()), 0);
    ASSERT_EQ(symlink(gps.name, link.c_str()), 0);
    auto until = Clock::now() + std::chrono::milliseconds(2500);
    int written = 0;
    while (Clock::now() < until) {
        written += port->write_byte(0x01);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(written, 0);
    EXPECT_EQ(watcher.told.size(), 1u);
    fcntl(gps.master, F_SETFL, O_NONBLOCK);
    EXPECT_EQ(read(gps.master, &b, 1), -1) << "no byte written into the GPS";
    const std::vector<std::string> told_once = {
        link + " is now another device (u-blox GNSS receiver, USB 1546:01a7 serial 0001); not taken"};
    EXPECT_EQ(notices, told_once);

    // The adapter itself back under the name: taken.
    tty_is(gps.name, "1-1");
    // Only a guard against a hang: the loop ends once it is taken.
    auto deadline = Clock::now() + std::chrono::milliseconds(20000);
    while (watcher.told.size() < 2 && Clock::now() < deadline) {
        port->write_byte(0x42);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(watcher.told.size(), 2u);
    EXPECT_EQ(watcher.told[1], "back " + link);
    EXPECT_EQ(notices, told_once);

    port.reset();
    port_identity_sysfs_root = "/sys/class/tty";
    unlink(link.c_str());
    fs::remove_all(sysfs);
}

TEST(PosixLineDevices, ListsTheExtraPathsAfterThePresentDevices)
{
    PosixLineDevices devices({"/dev/pts/9", "/tmp/sim"}, "/nonexistent-sysfs");
    std::vector<std::string> names;
    EXPECT_EQ(devices.list_ports(names), PortListing::Complete);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "(/dev/pts/9)");
    char path[64];
    ASSERT_TRUE(devices.device_path_for(names[1].c_str(), path, sizeof path));
    EXPECT_STREQ(path, "/tmp/sim");
}

} // namespace
