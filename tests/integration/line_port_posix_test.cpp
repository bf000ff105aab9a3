// The line port backends against what callers rely on, and the POSIX port
// on a real pseudo-terminal pair (real time-outs, purge, rates), with the
// test holding the master side.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <pty.h>
#include <thread>
#include <unistd.h>

#include <memory>
#include <vector>

#include "fakes/fake_line.h"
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

// What every line port backend promises its callers, run against the
// POSIX port on a pty (real time) and against the tests' FakeLine (virtual
// time), so the fake cannot drift from the real thing.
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

template <typename Backend>
struct LinePortContract : ::testing::Test {
    Backend backend;
    LinePort& port() { return *backend.port; }
};

using Backends = ::testing::Types<PosixBackend, FakeBackend>;
TYPED_TEST_SUITE(LinePortContract, Backends);

TYPED_TEST(LinePortContract, AReadWithNothingSentReturnsZeroAtItsTimeoutNotBefore)
{
    ASSERT_TRUE(this->backend.port);
    this->port().set_read_timeout(300);
    std::uint8_t buffer[1];
    this->backend.mark();
    EXPECT_EQ(this->port().read_bytes(buffer, 1), 0u);
    EXPECT_GE(this->backend.since_mark_ms(), 300);
}

TYPED_TEST(LinePortContract, AShortReadReturnsWhatCameAtTheTimeout)
{
    ASSERT_TRUE(this->backend.port);
    this->port().set_read_timeout(300);
    this->backend.peer_sends({1, 2, 3, 4});
    std::uint8_t buffer[6] = {};
    this->backend.mark();
    EXPECT_EQ(this->port().read_bytes(buffer, 6), 4u);
    EXPECT_GE(this->backend.since_mark_ms(), 300);
    EXPECT_EQ(buffer[3], 4);
}

TYPED_TEST(LinePortContract, AReadReturnsAsSoonAsAllBytesAreIn)
{
    ASSERT_TRUE(this->backend.port);
    this->port().set_read_timeout(5000);
    this->backend.peer_sends({0xAA, 0x55});
    std::uint8_t buffer[2] = {};
    this->backend.mark();
    EXPECT_EQ(this->port().read_bytes(buffer, 2), 2u);
    EXPECT_LT(this->backend.since_mark_ms(), 5000);
    EXPECT_EQ(buffer[0], 0xAA);
    EXPECT_EQ(buffer[1], 0x55);
}

TYPED_TEST(LinePortContract, PurgeDropsWhatArrivedBeforeItAndKeepsWhatComesAfter)
{
    ASSERT_TRUE(this->backend.port);
    this->port().set_read_timeout(200);
    this->backend.peer_sends({0x11, 0x22});
    this->backend.settle();
    this->port().purge_receive();
    this->backend.peer_sends({0x33});
    std::uint8_t buffer[3] = {};
    EXPECT_EQ(this->port().read_bytes(buffer, 3), 1u);
    EXPECT_EQ(buffer[0], 0x33);
}

TYPED_TEST(LinePortContract, WrittenBytesReachThePeerInOrder)
{
    ASSERT_TRUE(this->backend.port);
    for (std::uint8_t b : {0x01, 0x00, 0xFF, 0x0D, 0x0A})
        EXPECT_TRUE(this->port().write_byte(b));
    this->backend.settle();
    EXPECT_EQ(this->backend.peer_received(), (std::vector<std::uint8_t>{0x01, 0x00, 0xFF, 0x0D, 0x0A}));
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
    EXPECT_EQ(names[0], "(/dev/pts/9)");
    char path[64];
    ASSERT_TRUE(devices.device_path_for(names[1].c_str(), path, sizeof path));
    EXPECT_STREQ(path, "/tmp/sim");
}

} // namespace
