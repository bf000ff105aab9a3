// The line operations pass through to the open port, and do nothing
// before the first open.
#include <gtest/gtest.h>

#include "fakes/core_state.h"
#include "fakes/fake_line.h"
#include "fakes/scripted_host.h"
#include "serial/serial_line.h"
#include "shell/shell.h"

namespace {

// Drives the line operations first with no port open, where writes fail and reads return nothing,
// then against a fake line on a virtual clock that logs each operation. The second test fills in
// the shared device path itself and opens the port without going through selection.
TEST(SerialLine, WithoutAnOpenPortEveryOperationIsWithoutEffect)
{
    reset_core_state();
    close_serial_port(); // the first open closes a line that never was
    set_line_baud(4800);
    raise_dtr();
    set_read_timeout(2000);
    purge_receive();
    EXPECT_FALSE(write_line_byte(0x10));
    std::uint8_t buffer[6] = {};
    EXPECT_EQ(read_line_bytes(buffer, 6), 0u);
}

TEST(SerialLine, OperationsReachTheOpenPortInOrder)
{
    reset_core_state();
    VirtualClock clock;
    FakeLine line(clock);
    FakeLineDevices devices(line);
    ScriptedHost host(clock);
    line_devices = &devices;
    main_window = &host;
    std::snprintf(serial_line.device_path, sizeof serial_line.device_path, "\\\\.\\Com1");
    open_serial_port(7680);
    // Drops whatever opening the port logged, so that event 0 is the baud change below.
    line.clear_events();

    set_line_baud(5);
    set_read_timeout(2000);
    raise_dtr();
    EXPECT_TRUE(write_line_byte(0x10));
    // The byte is due at 1500 ms, after the purge but inside the 2000 ms time-out, so the purge
    // cannot discard it and the read returns it alone.
    line.inject(clock.now_us + 1500 * 1000, 0x42);
    purge_receive();
    std::uint8_t buffer[6] = {};
    EXPECT_EQ(read_line_bytes(buffer, 6), 1u);
    EXPECT_EQ(buffer[0], 0x42);
    EXPECT_EQ(clock.now_ms(), 2000); // a short read ends at the time-out

    // Six operations give seven events, because the read that got 1 of 6 bytes also logs its
    // time-out.
    ASSERT_EQ(line.events.size(), 7u);
    EXPECT_EQ(line.events[0].kind, LineEvent::SetBaud);
    EXPECT_EQ(line.events[0].value, 5u);
    EXPECT_EQ(line.events[1].kind, LineEvent::SetTimeout);
    EXPECT_EQ(line.events[2].kind, LineEvent::RaiseDtr);
    EXPECT_EQ(line.events[3].kind, LineEvent::Write);
    EXPECT_EQ(line.events[4].kind, LineEvent::Purge);
    EXPECT_EQ(line.events[5].kind, LineEvent::Read);
    EXPECT_EQ(line.events[6].kind, LineEvent::ReadTimedOut);
    reset_core_state();
}

} // namespace
