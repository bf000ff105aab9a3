// The Win32 line port against a double of its comm calls: the calls the
// program makes, unchanged where the driver takes the rate; the 5 baud
// byte made on the break line, on its deadlines, where the driver refuses
// it, with what the receiver took meanwhile dropped; and the 1 ms timer
// period held around the program's life.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "win32/comm_calls.h"
#include "win32/win32_devices.h"

namespace {

// The driver as a table of answers, on a virtual clock. Every break call
// takes `break_cost_us` (the first one `first_break_extra_us` more), and
// the edge is on the line when the call returns. While the break is on,
// the receiver takes a 0x00 with a framing error at each edge, as a UART
// at a fast rate does.
struct FakeCommCalls : CommCalls {
    struct Call {
        std::string name;
        DWORD arg = 0;
        std::int64_t at_us = 0;
    };
    HANDLE const handle = reinterpret_cast<HANDLE>(0x5a5a);
    bool takes_slow_rates = true;
    bool timer_period_available = true;
    std::int64_t break_cost_us = 0;
    std::int64_t first_break_extra_us = 0;
    std::int64_t clock_us = 1000000;
    std::vector<Call> calls;
    std::deque<std::uint8_t> received;

    void record(const char* name, DWORD arg = 0) { calls.push_back({name, arg, clock_us}); }

    std::vector<Call> named(const std::string& name) const
    {
        std::vector<Call> out;
        for (const Call& c : calls)
            if (c.name == name)
                out.push_back(c);
        return out;
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const Call& c : calls)
            out.push_back(c.name);
        return out;
    }

    HANDLE create_file(const char*, DWORD flags) override
    {
        record("CreateFileA", flags);
        return handle;
    }
    BOOL close_handle(HANDLE) override
    {
        record("CloseHandle");
        return TRUE;
    }
    BOOL get_comm_state(HANDLE, DCB* dcb) override
    {
        record("GetCommState");
        *dcb = DCB{};
        dcb->DCBlength = sizeof *dcb;
        dcb->BaudRate = 9600;
        return TRUE;
    }
    BOOL set_comm_state(HANDLE, DCB* dcb) override
    {
        record("SetCommState", dcb->BaudRate);
        if (dcb->BaudRate < 300 && !takes_slow_rates) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        return TRUE;
    }
    BOOL setup_comm(HANDLE, DWORD in_queue, DWORD) override
    {
        record("SetupComm", in_queue);
        return TRUE;
    }
    BOOL escape_comm_function(HANDLE, DWORD function) override
    {
        if (function == SETBREAK || function == CLRBREAK) {
            clock_us += break_cost_us + (named("SETBREAK").empty() ? first_break_extra_us : 0);
            if (function == SETBREAK)
                received.push_back(0x00);
        }
        record(function == SETBREAK ? "SETBREAK" : function == CLRBREAK ? "CLRBREAK" : "EscapeCommFunction",
               function);
        return TRUE;
    }
    BOOL get_comm_timeouts(HANDLE, COMMTIMEOUTS* timeouts) override
    {
        record("GetCommTimeouts");
        *timeouts = COMMTIMEOUTS{};
        return TRUE;
    }
    BOOL set_comm_timeouts(HANDLE, COMMTIMEOUTS* timeouts) override
    {
        record("SetCommTimeouts", timeouts->ReadTotalTimeoutConstant);
        return TRUE;
    }
    BOOL purge_comm(HANDLE, DWORD flags) override
    {
        record("PurgeComm", flags);
        if (flags & PURGE_RXCLEAR)
            received.clear();
        return TRUE;
    }
    BOOL flush_file_buffers(HANDLE) override
    {
        record("FlushFileBuffers");
        return TRUE;
    }
    BOOL write_file(HANDLE, const void* data, DWORD length, DWORD* written) override
    {
        record("WriteFile", length == 1 ? *static_cast<const std::uint8_t*>(data) : length);
        *written = length;
        return TRUE;
    }
    BOOL read_file(HANDLE, void* buffer, DWORD length, DWORD* got) override
    {
        record("ReadFile", length);
        *got = 0;
        while (*got < length && !received.empty()) {
            static_cast<std::uint8_t*>(buffer)[(*got)++] = received.front();
            received.pop_front();
        }
        return TRUE;
    }
    std::int64_t now_us() override { return clock_us; }
    void sleep_until_us(std::int64_t t) override { clock_us = std::max(clock_us, t); }
    bool begin_timer_period(UINT ms) override
    {
        record("timeBeginPeriod", ms);
        return timer_period_available;
    }
    void end_timer_period(UINT ms) override { record("timeEndPeriod", ms); }
};

// The address byte 0x10 at 5 baud, refused by the driver: each bit on the
// break line for its 200 ms, timed from the start bit whatever the calls
// cost, the line idle after, and the receiver's take of our own break
// dropped, so the next read sees only what the ECU sends.
TEST(Win32WakeUpByte, ARefused5BaudMakes0x10OnTheBreakLineOnItsDeadlines)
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
    // Break on per bit time: start bit, 0x10 LSB first, stop bit.
    const bool expected[10] = {true, true, true, true, true, false, true, true, true, false};
    constexpr std::int64_t bit_us = 200000;

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCommCalls calls;
        calls.takes_slow_rates = false;
        calls.break_cost_us = c.cost_us;
        calls.first_break_extra_us = c.first_extra_us;
        std::unique_ptr<LinePort> port = open_win32_line("\\\\.\\COM3", 4800, calls);
        ASSERT_TRUE(port);
        port->set_baud(5);
        calls.calls.clear();
        ASSERT_TRUE(port->write_byte(0x10));
        const std::int64_t done = calls.clock_us;

        EXPECT_TRUE(calls.named("WriteFile").empty()) << "the byte is not also written at the old rate";
        ASSERT_EQ(calls.calls.front().name, "FlushFileBuffers") << "what is going out is not cut by the start bit";
        std::vector<FakeCommCalls::Call> edges;
        for (const auto& call : calls.calls)
            if (call.name == "SETBREAK" || call.name == "CLRBREAK")
                edges.push_back(call);
        ASSERT_EQ(edges.size(), 10u);
        // The bit clock starts when the start bit's call has returned; every
        // later call is made at its deadline and is on the line when it
        // returns, one call's cost later.
        const std::int64_t t0 = edges[0].at_us;
        for (int bit = 0; bit < 10; ++bit) {
            SCOPED_TRACE("bit " + std::to_string(bit));
            EXPECT_EQ(edges[bit].name == "SETBREAK", expected[bit]);
            EXPECT_EQ(edges[bit].at_us - t0, bit * bit_us + (bit ? c.cost_us : 0));
        }
        EXPECT_EQ(done - t0, 10 * bit_us) << "the write ends after the stop bit";
        EXPECT_EQ(calls.calls.back().name, "PurgeComm");
        EXPECT_EQ(calls.calls.back().arg, DWORD{PURGE_RXCLEAR});
        EXPECT_EQ(calls.calls.back().at_us, done);

        calls.received.push_back(0x55); // the ECU's sync byte
        std::uint8_t got[2] = {};
        EXPECT_EQ(port->read_bytes(got, 2), 1u);
        EXPECT_EQ(got[0], 0x55);
    }
}

// Which writes go to the break line: only a slow rate the driver refuses.
// A slow rate it takes (whatever it reads back, as Wine on a pty) and any
// refused fast rate leave the byte to WriteFile, as the program always did.
TEST(Win32WakeUpByte, OnlyARefusedSlowRateIsMadeOnTheBreakLine)
{
    const struct {
        std::uint32_t baud;
        bool takes_slow_rates;
        bool break_toggling;
    } cases[] = {
        {5, false, true},
        {5, true, false},
        {299, false, true},
        {300, false, false},
        {7680, false, false},
        {4800, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.baud) + (c.takes_slow_rates ? " taken" : " refused below 300"));
        FakeCommCalls calls;
        calls.takes_slow_rates = c.takes_slow_rates;
        std::unique_ptr<LinePort> port = open_win32_line("\\\\.\\COM1", 7680, calls);
        port->set_baud(c.baud);
        EXPECT_TRUE(port->write_byte(0x10));
        EXPECT_EQ(!calls.named("SETBREAK").empty(), c.break_toggling);
        EXPECT_EQ(calls.named("WriteFile").empty(), c.break_toggling);
        // Back at the link rate, bytes are written again.
        calls.calls.clear();
        port->set_baud(4800);
        EXPECT_TRUE(port->write_byte(0x33));
        ASSERT_EQ(calls.named("WriteFile").size(), 1u);
        EXPECT_EQ(calls.named("WriteFile")[0].arg, 0x33u);
        EXPECT_TRUE(calls.named("SETBREAK").empty());
    }
}

// Where the driver takes the rate, the comm calls are the program's own,
// in its order: the 20V wake-up on Wine's pty sends the plain byte.
TEST(Win32LinePort, TheCallsOfAnOpenAndTheWakeUpAreTheProgramsOwn)
{
    FakeCommCalls calls;
    {
        std::unique_ptr<LinePort> port = open_win32_line("\\\\.\\COM1", 7680, calls);
        port->set_baud(5);
        port->set_read_timeout(2000);
        port->write_byte(0x10);
        std::uint8_t echo;
        port->read_bytes(&echo, 1);
        port->set_baud(4800);
        port->raise_dtr();
        port->purge_receive();
    }
    const std::vector<std::string> expected = {
        "CreateFileA",     "GetCommState",    "SetCommState", "SetupComm", "SetCommState",
        "GetCommTimeouts", "SetCommTimeouts", "WriteFile",    "ReadFile",  "SetupComm",
        "SetCommState",    "EscapeCommFunction", "PurgeComm", "CloseHandle",
    };
    EXPECT_EQ(calls.names(), expected);
    EXPECT_EQ(calls.calls[0].arg, DWORD{FILE_ATTRIBUTE_NORMAL});
    EXPECT_EQ(calls.calls[2].arg, 7680u);
    EXPECT_EQ(calls.calls[4].arg, 5u);
    EXPECT_EQ(calls.calls[6].arg, 2000u);
    EXPECT_EQ(calls.calls[7].arg, 0x10u);
    EXPECT_EQ(calls.calls[11].arg, DWORD{SETDTR});
    EXPECT_EQ(calls.calls[12].arg, DWORD{PURGE_RXABORT | PURGE_RXCLEAR});
}

// The 1 ms period is asked for before anything else and given back last;
// where the system refuses it, nothing is given back.
TEST(Win32TimerPeriod, OneMillisecondIsHeldAroundTheProgramsLife)
{
    FakeCommCalls calls;
    {
        FineTimerPeriod period(calls);
        std::unique_ptr<LinePort> port = open_win32_line("\\\\.\\COM1", 7680, calls);
        port->write_byte(0x03);
    }
    ASSERT_GE(calls.calls.size(), 3u);
    EXPECT_EQ(calls.calls.front().name, "timeBeginPeriod");
    EXPECT_EQ(calls.calls.front().arg, 1u);
    EXPECT_EQ(calls.calls.back().name, "timeEndPeriod");
    EXPECT_EQ(calls.calls.back().arg, 1u);
    EXPECT_EQ(calls.calls[calls.calls.size() - 2].name, "CloseHandle");

    FakeCommCalls refused;
    refused.timer_period_available = false;
    { FineTimerPeriod period(refused); }
    EXPECT_EQ(refused.names(), std::vector<std::string>{"timeBeginPeriod"});
}

} // namespace
