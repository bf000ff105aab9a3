// The POSIX line port against a real pseudo-terminal pair: real time-outs,
// purge and rates, with the test holding the master side.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <pty.h>
#include <thread>
#include <unistd.h>

#include "serial/posix_devices.h"
#include "serial/termios2_linux.h"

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

TEST(PosixLinePort, AReadWithNothingSentReturnsZeroAtItsTimeoutNotBefore)
{
    PtyPair pty;
    PosixLineDevices devices;
    auto port = devices.open(pty.name, 7680);
    ASSERT_TRUE(port);
    port->set_read_timeout(300);
    std::uint8_t buffer[1];
    auto start = Clock::now();
    EXPECT_EQ(port->read_bytes(buffer, 1), 0u);
    EXPECT_GE(elapsed_ms(start), 300);
}

TEST(PosixLinePort, AShortReadReturnsWhatCameAtTheTimeout)
{
    PtyPair pty;
    PosixLineDevices devices;
    auto port = devices.open(pty.name, 7680);
    ASSERT_TRUE(port);
    port->set_read_timeout(300);
    pty.send({1, 2, 3, 4});
    std::uint8_t buffer[6] = {};
    EXPECT_EQ(port->read_bytes(buffer, 6), 4u);
    EXPECT_EQ(buffer[3], 4);
}

TEST(PosixLinePort, AReadReturnsAsSoonAsAllBytesAreIn)
{
    PtyPair pty;
    PosixLineDevices devices;
    auto port = devices.open(pty.name, 7680);
    ASSERT_TRUE(port);
    port->set_read_timeout(5000);
    pty.send({0xAA, 0x55});
    std::uint8_t buffer[2] = {};
    auto start = Clock::now();
    EXPECT_EQ(port->read_bytes(buffer, 2), 2u);
    EXPECT_LT(elapsed_ms(start), 5000);
    EXPECT_EQ(buffer[0], 0xAA);
    EXPECT_EQ(buffer[1], 0x55);
}

TEST(PosixLinePort, PurgeDropsWhatArrivedBeforeIt)
{
    PtyPair pty;
    PosixLineDevices devices;
    auto port = devices.open(pty.name, 7680);
    ASSERT_TRUE(port);
    port->set_read_timeout(200);
    pty.send({0x11, 0x22});
    // Let the bytes cross the pty before the purge.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    port->purge_receive();
    pty.send({0x33});
    std::uint8_t buffer[3] = {};
    EXPECT_EQ(port->read_bytes(buffer, 3), 1u);
    EXPECT_EQ(buffer[0], 0x33);
}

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

TEST(PosixLinePort, OpenIsExclusiveAndAMissingDeviceFailsWithItsReason)
{
    PtyPair pty;
    PosixLineDevices devices;
    auto port = devices.open(pty.name, 7680);
    ASSERT_TRUE(port);
    if (geteuid() != 0) { // root passes TIOCEXCL
        EXPECT_FALSE(devices.open(pty.name, 7680));
    }
    EXPECT_FALSE(devices.open("/dev/nonexistent-dashvane-port", 7680));
    EXPECT_EQ(posix_last_error_text(), "No such file or directory");
}

TEST(PosixLinePort, AVanishedPeerEndsReadsAtTheTimeout)
{
    PtyPair pty;
    PosixLineDevices devices;
    auto port = devices.open(pty.name, 7680);
    ASSERT_TRUE(port);
    port->set_read_timeout(200);
    close(pty.master);
    pty.master = -1;
    std::uint8_t b;
    auto start = Clock::now();
    EXPECT_EQ(port->read_bytes(&b, 1), 0u);
    EXPECT_GE(elapsed_ms(start), 150);
}

TEST(PosixLineDevices, ListsTheExtraPathsAfterThePresentDevices)
{
    PosixLineDevices devices({"/dev/pts/9", "/tmp/sim"}, "/nonexistent-sysfs");
    std::vector<std::string> names;
    EXPECT_EQ(devices.list_ports(names), PortListing::Complete);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "--port (/dev/pts/9)");
    char path[64];
    ASSERT_TRUE(devices.device_path_for(names[1].c_str(), path, sizeof path));
    EXPECT_STREQ(path, "/tmp/sim");
}

} // namespace
