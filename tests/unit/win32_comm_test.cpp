// The Win32 line port against a double of its comm calls: the calls the
// program makes, unchanged where the driver takes the rate; the 5 baud
// byte's path for each kind of driver, in both programs' start-ups, with
// the break line's edges on their deadlines and the line at 4800 before the
// ECU answers; the check's row naming the same path; and the 1 ms timer
// period held around the program's life.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <utility>
#include <string>
#include <vector>

#include "blocklink/link_startup.h"
#include "check.h"
#include "fakes/core_state.h"
#include "fakes/scripted_host.h"
#include "serial/serial_line.h"
#include "win32/comm_calls.h"
#include "win32/win32_devices.h"

namespace {

// The driver as a table of answers, on a virtual clock. Every break call
// takes `break_cost_us` (the first one `first_break_extra_us` more), and
// the edge is on the line when the call returns. While the break is on,
// the receiver takes a 0x00 with a framing error at each edge, as a UART
// at a fast rate does. Bytes the peer sends (`deliveries`) reach the
// receiver at their time, garbled where the line is then at another rate
// than theirs; a read short of bytes waits for them up to its time-out.
struct FakeCommCalls : CommCalls {
    struct Call {
        std::string name;
        DWORD arg = 0;
        std::int64_t at_us = 0;
    };
    HANDLE const handle = reinterpret_cast<HANDLE>(0x5a5a);
    bool takes_slow_rates = true;
    std::uint32_t reads_back = 0;  // what GetCommState says after a set; 0: the rate set
    std::uint32_t slow_reads_back = 0; // the same for rates below 300 only
    ComPortInfo driver;            // what SETUPAPI says of COM1: not listed
    std::uint32_t line_rate = 9600; // the rate the line runs at: the last one taken
    std::uint32_t held_rate = 9600; // the rate in force
    bool timer_period_available = true;
    std::int64_t break_cost_us = 0;
    std::int64_t first_break_extra_us = 0;
    std::int64_t clock_us = 1000000;
    std::vector<Call> calls;
    std::deque<std::uint8_t> received;
    // Faults: the error the next such call fails with (0: none).
    DWORD open_error = 0;
    DWORD read_error = 0;
    DWORD write_error = 0;
    DWORD clear_error = 0;
    bool stop_during_write = false;
    DWORD break_error = 0; // every break call from `break_error_from_us` on
    std::int64_t break_error_from_us = 0;
    std::string identity = "COM1";
    // The program's stop: the event is set when the clock reaches it.
    HANDLE stop = nullptr;
    std::int64_t stop_at_us = -1;
    // Threads: run for real, or held until the core pauses or joins, so
    // that virtual time passes for both as it would side by side.
    bool real_threads = false;
    void (*held_work)(void*) = nullptr;
    void* held_context = nullptr;
    DWORD read_timeout_ms = 0;
    struct Delivery {
        std::int64_t at_us;
        std::uint32_t rate;
        std::uint8_t byte;
    };
    std::deque<Delivery> deliveries; // in time order

    // What has reached the receiver by now, at the rate the line was at.
    void deliver_due()
    {
        while (!deliveries.empty() && deliveries.front().at_us <= clock_us) {
            const Delivery& d = deliveries.front();
            received.push_back(d.rate == line_rate ? d.byte : static_cast<std::uint8_t>(~d.byte | 0x80));
            deliveries.pop_front();
        }
    }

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
    std::vector<Call> edges() const
    {
        std::vector<Call> out;
        for (const Call& c : calls)
            if (c.name == "SETBREAK" || c.name == "CLRBREAK")
                out.push_back(c);
        return out;
    }

    // Advances the clock to `t`, or to the stop if that comes first: true then.
    bool advance_to(std::int64_t t)
    {
        if (stop && stop_at_us >= 0 && stop_at_us <= t) {
            clock_us = std::max(clock_us, stop_at_us);
            SetEvent(stop);
            return true;
        }
        clock_us = std::max(clock_us, t);
        return false;
    }
    // The core's pause: what runs on a thread of the port runs meanwhile.
    void pause_ms(unsigned ms)
    {
        const std::int64_t until = clock_us + std::int64_t{ms} * 1000;
        run_held();
        advance_to(until);
    }
    void run_held()
    {
        if (!held_work)
            return;
        auto work = held_work;
        held_work = nullptr;
        work(held_context);
    }
    static bool fail(DWORD error)
    {
        SetLastError(error);
        return false;
    }

    HANDLE create_file(const char*, DWORD flags) override
    {
        record("CreateFileA", flags);
        if (open_error) {
            SetLastError(open_error);
            return INVALID_HANDLE_VALUE;
        }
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
        dcb->BaudRate = held_rate;
        return TRUE;
    }
    BOOL set_comm_state(HANDLE, DCB* dcb) override
    {
        record("SetCommState", dcb->BaudRate);
        if (dcb->BaudRate < 300 && !takes_slow_rates)
            return fail(ERROR_INVALID_PARAMETER);
        deliver_due();
        line_rate = dcb->BaudRate;
        std::uint32_t back = dcb->BaudRate < 300 && slow_reads_back ? slow_reads_back : reads_back;
        held_rate = back ? back : dcb->BaudRate;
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
        if ((function == SETBREAK || function == CLRBREAK) && break_error && clock_us >= break_error_from_us)
            return fail(break_error);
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
        read_timeout_ms = timeouts->ReadTotalTimeoutConstant;
        return TRUE;
    }
    BOOL purge_comm(HANDLE, DWORD flags) override
    {
        record("PurgeComm", flags);
        deliver_due();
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
        take(buffer, length, got, nullptr);
        return TRUE;
    }
    // What came, waiting for the peer's bytes up to the read time-out;
    // false when the stop came first.
    bool take(void* buffer, DWORD length, DWORD* got, HANDLE stop_event)
    {
        const std::int64_t deadline = clock_us + std::int64_t{read_timeout_ms} * 1000;
        *got = 0;
        for (;;) {
            deliver_due();
            while (*got < length && !received.empty()) {
                static_cast<std::uint8_t*>(buffer)[(*got)++] = received.front();
                received.pop_front();
            }
            if (*got == length)
                return true;
            const bool more = !deliveries.empty() && deliveries.front().at_us <= deadline;
            const std::int64_t until = more ? deliveries.front().at_us : deadline;
            if (stop_event ? advance_to(until) : (clock_us = std::max(clock_us, until), false))
                return false;
            if (!more)
                return true;
        }
    }
    BOOL read_overlapped(HANDLE, void* buffer, DWORD length, DWORD* got, HANDLE stop_event) override
    {
        record("ReadFile overlapped", length);
        *got = 0;
        if (read_error)
            return fail(std::exchange(read_error, 0));
        // Short of bytes, the read waits out its time-out, or the stop.
        if (!take(buffer, length, got, stop_event))
            return fail(ERROR_OPERATION_ABORTED);
        return TRUE;
    }
    BOOL write_overlapped(HANDLE, const void* data, DWORD length, DWORD* written, HANDLE stop_event) override
    {
        record("WriteFile overlapped", length == 1 ? *static_cast<const std::uint8_t*>(data) : length);
        *written = 0;
        if (stop_during_write && stop_event) {
            SetEvent(stop_event);
            return fail(ERROR_OPERATION_ABORTED);
        }
        if (write_error)
            return fail(std::exchange(write_error, 0));
        *written = length;
        return TRUE;
    }
    BOOL clear_comm_error(HANDLE) override
    {
        record("ClearCommError");
        if (clear_error)
            return fail(std::exchange(clear_error, 0));
        return TRUE;
    }
    std::int64_t now_us() override { return clock_us; }
    bool sleep_until_us(std::int64_t t, HANDLE stop_event) override
    {
        if (stop_event)
            return advance_to(t);
        clock_us = std::max(clock_us, t);
        return false;
    }
    void* start_thread(void (*work)(void*), void* context) override
    {
        record("start thread");
        if (real_threads)
            return system_comm_calls().start_thread(work, context);
        held_work = work;
        held_context = context;
        return this;
    }
    void join_thread(void* thread) override
    {
        if (real_threads)
            system_comm_calls().join_thread(thread);
        else
            run_held();
        record("join thread");
    }
    std::string device_identity(const std::string& com_name) override
    {
        record("device_identity");
        EXPECT_EQ(com_name, "COM1");
        return identity;
    }
    ComPortInfo port_info(const std::string& com_name) override
    {
        EXPECT_EQ(com_name, "COM1");
        return driver;
    }
    std::string not_a_serial_port(HANDLE) override { return {}; }
    bool begin_timer_period(UINT ms) override
    {
        record("timeBeginPeriod", ms);
        return timer_period_available;
    }
    void end_timer_period(UINT ms) override { record("timeEndPeriod", ms); }
};

// The address byte 0x10 at 5 baud, refused by the driver, in the desktop
// program: the write returns at once, and through the core's pause each bit
// is on the break line for its 200 ms, timed from the start bit whatever
// the calls cost, the line idle after, and the receiver's take of our own
// break dropped; the byte stands in as its echo, then the next read sees
// only what the ECU sends.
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
        std::unique_ptr<LinePort> port = open_win32_line("\\\\.\\COM1", 4800, calls);
        ASSERT_TRUE(port);
        port->set_baud(5);
        calls.calls.clear();
        const std::int64_t written_at = calls.clock_us;
        ASSERT_TRUE(port->write_byte(0x10));
        EXPECT_EQ(calls.clock_us, written_at) << "the write returns at once";
        calls.pause_ms(2000);

        EXPECT_TRUE(calls.named("WriteFile").empty()) << "the byte is not also written at the old rate";
        const std::vector<std::string> names = calls.names();
        auto flush = std::find(names.begin(), names.end(), "FlushFileBuffers");
        ASSERT_NE(flush, names.end());
        EXPECT_EQ(*(flush + 1), "SETBREAK") << "what is going out is not cut by the start bit";
        const std::vector<FakeCommCalls::Call> edges = calls.edges();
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
        const FakeCommCalls::Call purge = calls.calls.back();
        EXPECT_EQ(purge.name, "PurgeComm");
        EXPECT_EQ(purge.arg, DWORD{PURGE_RXCLEAR});
        EXPECT_EQ(purge.at_us - t0, 10 * bit_us) << "after the stop bit";

        calls.received.push_back(0x55); // the ECU's sync byte
        std::uint8_t got[2] = {};
        EXPECT_EQ(port->read_bytes(got, 1), 1u);
        EXPECT_EQ(got[0], 0x10) << "the byte stands in as its echo";
        EXPECT_EQ(port->read_bytes(got, 2), 1u);
        EXPECT_EQ(got[0], 0x55);
    }
}

// Which writes go to the break line on a port SETUPAPI does not list: only
// a slow rate the driver refuses. A slow rate it takes (whatever it reads
// back, as Wine on a pty) and any refused fast rate leave the byte to
// WriteFile, as the program always did.
TEST(Win32WakeUpByte, OnAnUnlistedPortOnlyARefusedSlowRateIsMadeOnTheBreakLine)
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
        calls.pause_ms(2000);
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

// What the headless program hears from its port.
struct RecordingWatcher : PortWatcher {
    std::vector<std::string> events;
    void port_lost(const std::string& path, const std::string& reason) override
    {
        events.push_back("lost " + path + ": " + reason);
    }
    void port_back(const std::string& path) override { events.push_back("back " + path); }
};

// The headless program's port on the double: its stop event, its watcher,
// its notices.
struct HeadlessPort {
    FakeCommCalls calls;
    RecordingWatcher watcher;
    std::vector<std::string> notices;
    HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::unique_ptr<LinePort> port;

    HeadlessPort() { calls.stop = stop; }
    ~HeadlessPort()
    {
        port.reset();
        CloseHandle(stop);
    }
    Win32PortSetup setup()
    {
        Win32PortSetup s;
        s.headless = true;
        s.stop = stop;
        s.watcher = &watcher;
        s.notice = [this](const std::string& text) { notices.push_back(text); };
        return s;
    }
    void open(std::uint32_t baud = 9600)
    {
        port = open_win32_line("\\\\.\\COM1", baud, calls, setup());
        ASSERT_TRUE(port);
        port->set_read_timeout(500);
    }
};

// The core's window host on the double's clock: a pause is the double's,
// so the port's thread runs through it; each box is kept with its time.
VirtualClock unused_clock;
struct WakeUpHost : ScriptedHost {
    FakeCommCalls& calls;
    struct Box {
        std::string caption, text;
        std::int64_t at_us;
    };
    std::vector<Box> shown;

    explicit WakeUpHost(FakeCommCalls& c) : ScriptedHost(unused_clock), calls(c) {}
    void sleep_ms(unsigned ms) override { calls.pause_ms(ms); }
    std::int64_t now_ms() override { return calls.clock_us / 1000; }
    int message_box(const char* text, const char* caption, unsigned style, BoxOwner owner) override
    {
        shown.push_back({caption, text, calls.clock_us});
        return ScriptedHost::message_box(text, caption, style, owner);
    }
    const Box* box(const std::string& caption) const
    {
        for (const Box& b : shown)
            if (b.caption == caption)
                return &b;
        return nullptr;
    }
};

// A 20V Turbo ECU behind the line: from the address byte's start (its
// write, or the first break edge) it echoes the byte at 5 baud as its stop
// bit ends, where the byte went out plainly, and sends its ID response at
// 4800 from 2.2 s on, a byte a millisecond.
const std::uint8_t ecu_id[6] = {0x55, 0x01, 0x8A, 0x20, 0x00, 0x10};
struct Ecu20v : FakeCommCalls {
    bool woken = false;
    void wake(bool plain)
    {
        if (woken)
            return;
        woken = true;
        if (plain)
            deliveries.push_back({clock_us + 2000000, line_rate, 0x10});
        for (int i = 0; i < 6; ++i)
            deliveries.push_back({clock_us + 2200000 + i * 1000, 4800, ecu_id[i]});
    }
    BOOL escape_comm_function(HANDLE h, DWORD function) override
    {
        if (function == SETBREAK)
            wake(false);
        return FakeCommCalls::escape_comm_function(h, function);
    }
    BOOL write_file(HANDLE h, const void* data, DWORD length, DWORD* written) override
    {
        if (line_rate < 300)
            wake(true);
        return FakeCommCalls::write_file(h, data, length, written);
    }
    BOOL write_overlapped(HANDLE h, const void* data, DWORD length, DWORD* written, HANDLE stop_event) override
    {
        if (line_rate < 300)
            wake(true);
        return FakeCommCalls::write_overlapped(h, data, length, written, stop_event);
    }
};

struct DriverCase {
    const char* name;
    bool listed;
    const char* service;
    bool takes_5;
    std::uint32_t reads_back; // 0: 5
    bool toggles;
};
const DriverCase driver_cases[] = {
    {"the built-in UART (Serial) taking 5", true, "Serial", true, 0, false},
    {"the built-in UART (Serial) taking 5, reading back 38400", true, "Serial", true, 38400, true},
    {"FTSER2K taking 5, reading back 5", true, "FTSER2K", true, 0, true},
    {"usbser refusing 5", true, "usbser", false, 0, true},
    {"a listed port of no service taking 5", true, "", true, 0, true},
    {"not listed, taking 5, reading back 38400", false, "", true, 38400, false},
    {"not listed, refusing 5", false, "", false, 0, true},
};

void set_driver(FakeCommCalls& calls, const DriverCase& d)
{
    calls.driver.present = d.listed;
    calls.driver.service = d.service;
    calls.takes_slow_rates = d.takes_5;
    calls.slow_reads_back = d.reads_back;
}

// The 20V Turbo start-up of either program, through the core, for each
// driver: the path the byte takes, the break edges on their deadlines, the
// "5 baud rx" box 2.0 s after the first edge (the pause covering the
// byte), the line at 4800 within 2.1 s, before the ECU's first byte at
// 2.2 s, so that the ID response is read as sent.
TEST(Win32WakeUpPath, EachDriverGetsItsPathAndTheLineIsAt4800BeforeTheEcuAnswers)
{
    const bool expected_bits[10] = {true, true, true, true, true, false, true, true, true, false};
    for (const DriverCase& d : driver_cases) {
        for (bool headless : {false, true}) {
            SCOPED_TRACE(std::string(d.name) + (headless ? ", headless" : ", desktop"));
            reset_core_state();
            Ecu20v calls;
            set_driver(calls, d);
            HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
            Win32PortSetup setup;
            setup.headless = headless;
            setup.stop = headless ? stop : nullptr;
            setup.notice = [](const std::string&) {};
            serial_line.line_handle = open_win32_line("\\\\.\\COM1", 7680, calls, setup);
            ASSERT_TRUE(serial_line.line_handle);
            serial_line.state = LineState::Open;
            WakeUpHost host(calls);
            WindowHost* before = main_window;
            main_window = &host;
            start_block_link();
            main_window = before;

            const std::vector<FakeCommCalls::Call> edges = calls.edges();
            std::int64_t first_edge = -1;
            std::size_t plain_writes = 0;
            for (const FakeCommCalls::Call& c : calls.calls)
                if ((c.name == "WriteFile" || c.name == "WriteFile overlapped") && c.arg == 0x10 && first_edge < 0) {
                    first_edge = c.at_us;
                    ++plain_writes;
                }
            if (d.toggles) {
                EXPECT_EQ(plain_writes, 0u) << "the byte is not also written";
                ASSERT_EQ(edges.size(), 10u);
                first_edge = edges[0].at_us;
                for (int bit = 0; bit < 10; ++bit) {
                    EXPECT_EQ(edges[bit].name == "SETBREAK", expected_bits[bit]) << "bit " << bit;
                    EXPECT_EQ(edges[bit].at_us - first_edge, bit * 200000) << "bit " << bit;
                }
            } else {
                EXPECT_TRUE(edges.empty()) << "toggled";
                ASSERT_EQ(plain_writes, 1u);
            }

            const WakeUpHost::Box* echo_box = host.box("5 baud rx");
            ASSERT_TRUE(echo_box);
            EXPECT_EQ(echo_box->text, "got 1 chars");
            EXPECT_EQ(echo_box->at_us - first_edge, 2000000) << "the echo read and its box as the pause ends";
            std::int64_t at_4800 = -1;
            for (const FakeCommCalls::Call& c : calls.named("SetCommState"))
                if (c.arg == 4800 && c.at_us >= first_edge && at_4800 < 0)
                    at_4800 = c.at_us;
            ASSERT_GE(at_4800, 0);
            EXPECT_LE(at_4800 - first_edge, 2100000);
            if (d.toggles)
                EXPECT_GE(at_4800, edges.back().at_us) << "not before the stop bit";
            std::printf("[ figures  ] %s, %s: first edge to the \"5 baud rx\" box %.3f s, to 4800 %.3f s\n", d.name,
                        headless ? "headless" : "desktop", (echo_box->at_us - first_edge) / 1e6,
                        (at_4800 - first_edge) / 1e6);

            const WakeUpHost::Box* id_box = host.box("ID response");
            ASSERT_TRUE(id_box);
            EXPECT_EQ(id_box->text, "Engine ID code: 55 01 8a 20 00 10");
            EXPECT_EQ(identification_record.id_length, 6u);
            EXPECT_EQ(std::memcmp(identification_record.id_response, ecu_id, 6), 0);

            reset_core_state();
            CloseHandle(stop);
        }
    }
}

// The double's garbling is what makes the test above: a switch to 4800
// after the ECU's first byte reads another ID response.
TEST(Win32WakeUpPath, ALateSwitchTo4800ReadsAGarbledIdResponse)
{
    Ecu20v calls;
    std::unique_ptr<LinePort> port = open_win32_line("\\\\.\\COM1", 7680, calls);
    port->set_baud(5);
    port->set_read_timeout(2000);
    port->write_byte(0x10);
    calls.pause_ms(2000);
    std::uint8_t echo = 0;
    EXPECT_EQ(port->read_bytes(&echo, 1), 1u);
    calls.pause_ms(300);
    port->set_baud(4800);
    std::uint8_t id[6] = {};
    EXPECT_EQ(port->read_bytes(id, 6), 6u);
    EXPECT_NE(std::memcmp(id, ecu_id, 6), 0);
}

// `check --port COM1` states the path the port takes, in the same words
// for each driver; where that is break toggling it toggles the line once.
TEST(Win32Check, TheFiveBaudRowNamesThePathThePortTakes)
{
    for (const DriverCase& d : driver_cases) {
        SCOPED_TRACE(d.name);
        FakeCommCalls calls;
        set_driver(calls, d);
        std::FILE* out = std::tmpfile();
        ASSERT_TRUE(out);
        CheckEnvironment env;
        env.calls = &calls;
        env.out = out;
        env.err = out;
        CheckOptions options;
        options.port = "COM1";
        run_check(options, env);
        std::rewind(out);
        std::string row;
        char line[1024];
        while (std::fgets(line, sizeof line, out))
            if (std::strncmp(line, "  5 baud", 8) == 0)
                row = line;
        std::fclose(out);
        ASSERT_FALSE(row.empty());
        std::printf("[ check    ] %s: %s", d.name, row.c_str());
        EXPECT_NE(row.find(d.toggles ? ": break toggling" : ": the address byte is written plainly"),
                  std::string::npos)
            << row;
        EXPECT_EQ(row.find(d.toggles ? "written plainly" : "break"), std::string::npos) << row;
        if (d.toggles)
            EXPECT_NE(row.find("; the break line toggles"), std::string::npos) << row;
        EXPECT_EQ(calls.named("SETBREAK").empty(), !d.toggles);
    }
}

// The 20V start-up as the core runs it: the address byte's write returns
// once it is under way, its toggling runs on its own deadlines through the
// core's 2000 ms pause, and the line is at 4800 as the pause ends, not 2 s
// later; the byte stands in as its echo and the break the receiver took
// meanwhile is dropped; the rate change waits for the stop bit.
TEST(Win32HeadlessWakeUp, TheTogglingOverlapsThePauseAndTheRateChangeWaitsForTheStopBit)
{
    HeadlessPort h;
    h.calls.takes_slow_rates = false;
    h.open();
    h.port->set_baud(5);
    h.port->set_read_timeout(2000);
    h.calls.calls.clear();
    const std::int64_t written_at = h.calls.clock_us;
    ASSERT_TRUE(h.port->write_byte(0x10));
    EXPECT_EQ(h.calls.clock_us, written_at);
    EXPECT_TRUE(h.calls.edges().empty()) << "the write did not wait for the byte";

    h.calls.pause_ms(2000); // the core's pause after the address byte
    const std::vector<FakeCommCalls::Call> edges = h.calls.edges();
    ASSERT_EQ(edges.size(), 10u);
    const bool expected[10] = {true, true, true, true, true, false, true, true, true, false};
    const std::int64_t t0 = edges[0].at_us;
    EXPECT_EQ(t0, written_at);
    for (int bit = 0; bit < 10; ++bit) {
        EXPECT_EQ(edges[bit].name == "SETBREAK", expected[bit]) << "bit " << bit;
        EXPECT_EQ(edges[bit].at_us - t0, bit * 200000) << "bit " << bit;
    }

    // The byte stands in as its echo, which the receiver could not read
    // at the old rate: the echo read ends at once.
    const std::int64_t pause_end = h.calls.clock_us;
    std::uint8_t echo = 0;
    EXPECT_EQ(h.port->read_bytes(&echo, 1), 1u);
    EXPECT_EQ(echo, 0x10);
    EXPECT_EQ(h.calls.clock_us, pause_end);
    h.port->set_baud(4800);
    const std::vector<FakeCommCalls::Call> sets = h.calls.named("SetCommState");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].arg, 4800u);
    EXPECT_LE(sets[0].at_us - t0, 2050000) << "4800 within 50 ms of the pause's end";
    EXPECT_GE(sets[0].at_us, edges.back().at_us);
    EXPECT_TRUE(h.notices.empty()) << h.notices.front();

    h.calls.received.push_back(0x55); // the ECU's sync byte at 4800
    std::uint8_t id[2] = {};
    EXPECT_EQ(h.port->read_bytes(id, 2), 1u);
    EXPECT_EQ(id[0], 0x55) << "the break's own 0x00 bytes were dropped, and the echo stood in once";
}

// On a real thread: whatever the core does next waits for the byte to end.
TEST(Win32HeadlessWakeUp, OnARealThreadTheNextCallWaitsForTheStopBit)
{
    HeadlessPort h;
    h.calls.takes_slow_rates = false;
    h.calls.real_threads = true;
    h.open();
    h.port->set_baud(5);
    h.calls.calls.clear();
    ASSERT_TRUE(h.port->write_byte(0x10));
    h.port->set_baud(4800);
    const std::vector<std::string> names = h.calls.names();
    const std::vector<std::string> tail(names.end() - 6, names.end());
    const std::vector<std::string> expected = {"PurgeComm", "join thread",  "FlushFileBuffers",
                                               "SetupComm", "SetCommState", "GetCommState"};
    EXPECT_EQ(tail, expected);
    EXPECT_EQ(h.calls.edges().size(), 10u);
}

// A stop (Ctrl-C) ends the toggling at its next edge with the line idle,
// a blocked read at once, and every later wait of the port; a stop is not
// a lost adapter.
TEST(Win32HeadlessStop, AStopEndsTheTogglingAndABlockedReadAtOnce)
{
    {
        HeadlessPort h;
        h.calls.takes_slow_rates = false;
        h.open();
        h.port->set_baud(5);
        const std::int64_t written_at = h.calls.clock_us;
        h.calls.stop_at_us = written_at + 700000;
        ASSERT_TRUE(h.port->write_byte(0x10));
        h.calls.pause_ms(2000);
        const std::vector<FakeCommCalls::Call> edges = h.calls.edges();
        ASSERT_FALSE(edges.empty());
        EXPECT_EQ(edges.back().name, "CLRBREAK") << "the line is left idle";
        EXPECT_LE(edges.back().at_us - h.calls.stop_at_us, 200000) << "at the next edge";
        EXPECT_LT(edges.size(), 10u);
        EXPECT_FALSE(h.port->write_byte(0x10));
        std::uint8_t b;
        EXPECT_EQ(h.port->read_bytes(&b, 1), 0u);
        EXPECT_TRUE(h.watcher.events.empty()) << h.watcher.events.front();
    }
    {
        HeadlessPort h;
        h.open();
        h.port->set_read_timeout(2000);
        const std::int64_t from = h.calls.clock_us;
        h.calls.stop_at_us = from + 300000;
        std::uint8_t id[6];
        EXPECT_EQ(h.port->read_bytes(id, 6), 0u);
        EXPECT_EQ(h.calls.clock_us - from, 300000) << "the read ended at the stop, not at its 2 s";
        EXPECT_TRUE(h.watcher.events.empty()) << h.watcher.events.front();
        EXPECT_TRUE(h.calls.named("ClearCommError").empty());
    }
    {
        HeadlessPort h;
        h.open();
        h.calls.stop_during_write = true;
        EXPECT_FALSE(h.port->write_byte(0x03));
        EXPECT_TRUE(h.watcher.events.empty()) << h.watcher.events.front();
        EXPECT_TRUE(h.calls.named("CloseHandle").empty());
    }
}

// The errors a vanishing USB adapter gives, from a read, a write or the
// ClearCommError after a short read: the handle is closed, the loss told
// once, reads return 0 and writes fail without a call; a second later the
// same device is opened again with the rate, read time-out and DTR in
// force. Other errors leave the port as it is.
TEST(Win32HeadlessLostAdapter, ADeviceThatVanishesIsToldOnceAndReopenedWithItsSettings)
{
    enum class Where { Read, Write, ClearAfterShortRead };
    const DWORD gone[] = {ERROR_BAD_COMMAND, ERROR_ACCESS_DENIED, ERROR_DEVICE_REMOVED, ERROR_GEN_FAILURE,
                          ERROR_OPERATION_ABORTED, ERROR_BROKEN_PIPE, ERROR_NOT_READY};
    for (DWORD error : gone) {
        for (Where where : {Where::Read, Where::Write, Where::ClearAfterShortRead}) {
            SCOPED_TRACE("error " + std::to_string(error) + " from " +
                         (where == Where::Read ? "ReadFile" : where == Where::Write ? "WriteFile" : "ClearCommError"));
            HeadlessPort h;
            h.open(7680);
            h.port->raise_dtr();
            h.port->set_read_timeout(300);
            std::uint8_t b = 0;
            if (where == Where::Read)
                h.calls.read_error = error;
            else if (where == Where::Write)
                h.calls.write_error = error;
            else
                h.calls.clear_error = error;
            if (where == Where::Write)
                EXPECT_FALSE(h.port->write_byte(0x03));
            else
                EXPECT_EQ(h.port->read_bytes(&b, 1), 0u);
            ASSERT_EQ(h.watcher.events.size(), 1u);
            EXPECT_EQ(h.watcher.events[0].rfind("lost COM1: ", 0), 0u) << h.watcher.events[0];
            EXPECT_EQ(h.calls.calls.back().name, "CloseHandle");

            h.calls.calls.clear();
            EXPECT_FALSE(h.port->write_byte(0x03));
            EXPECT_EQ(h.port->read_bytes(&b, 1), 0u);
            h.port->purge_receive();
            EXPECT_TRUE(h.calls.calls.empty()) << h.calls.calls.front().name << ": nothing until a second has passed";
            EXPECT_EQ(h.watcher.events.size(), 1u) << "told once";

            h.calls.clock_us += 1000000;
            h.calls.received.push_back(0x7f);
            EXPECT_EQ(h.port->read_bytes(&b, 1), 1u);
            const std::vector<std::string> expected = {
                "device_identity", "CreateFileA",     "SetupComm",          "SetCommState",       "GetCommState",
                "GetCommTimeouts", "SetCommTimeouts", "EscapeCommFunction", "ReadFile overlapped",
            };
            EXPECT_EQ(h.calls.names(), expected);
            EXPECT_EQ(h.calls.calls[1].arg, DWORD{FILE_FLAG_OVERLAPPED});
            EXPECT_EQ(h.calls.calls[3].arg, 7680u);
            EXPECT_EQ(h.calls.calls[6].arg, 300u);
            EXPECT_EQ(h.calls.calls[7].arg, DWORD{SETDTR});
            ASSERT_EQ(h.watcher.events.size(), 2u);
            EXPECT_EQ(h.watcher.events[1], "back COM1");
        }
    }
    // Not a vanished device: the port stays as it is.
    for (DWORD error : {DWORD{ERROR_INVALID_PARAMETER}, DWORD{ERROR_IO_DEVICE}}) {
        HeadlessPort h;
        h.open();
        h.calls.read_error = error;
        std::uint8_t b;
        EXPECT_EQ(h.port->read_bytes(&b, 1), 0u);
        EXPECT_TRUE(h.watcher.events.empty());
        EXPECT_TRUE(h.calls.named("CloseHandle").empty());
    }
}

// Only the same device is opened again: while the COM name belongs to
// another adapter (or to nothing), the port is tried once a second and
// left closed.
TEST(Win32HeadlessLostAdapter, OnlyTheSameDeviceIsOpenedAgain)
{
    HeadlessPort h;
    h.calls.identity = "USB\\VID_0403&PID_6001\\A50285BI";
    h.open();
    h.calls.read_error = ERROR_GEN_FAILURE;
    std::uint8_t b;
    h.port->read_bytes(&b, 1);
    ASSERT_EQ(h.watcher.events.size(), 1u);

    for (const char* other : {"COM1", "USB\\VID_067B&PID_2303\\5&1A2B3C4D&0&2"}) {
        h.calls.identity = other;
        h.calls.calls.clear();
        h.calls.clock_us += 1000000;
        EXPECT_EQ(h.port->read_bytes(&b, 1), 0u);
        EXPECT_EQ(h.calls.names(), std::vector<std::string>{"device_identity"}) << other;
    }
    h.calls.identity = "USB\\VID_0403&PID_6001\\A50285BI";
    h.calls.clock_us += 1000000;
    h.port->read_bytes(&b, 1);
    ASSERT_EQ(h.watcher.events.size(), 2u);
    EXPECT_EQ(h.watcher.events[1], "back COM1");
}

// A device that vanishes while the address byte is being toggled: the byte
// ends at the next edge with the line idle, and the loss is told once the
// core next touches the port.
TEST(Win32HeadlessLostAdapter, ADeviceThatVanishesMidTogglingEndsTheByteAndIsTold)
{
    HeadlessPort h;
    h.calls.takes_slow_rates = false;
    h.open();
    h.port->set_baud(5);
    h.calls.break_error = ERROR_BAD_COMMAND;
    h.calls.break_error_from_us = h.calls.clock_us + 500000;
    ASSERT_TRUE(h.port->write_byte(0x10));
    h.calls.pause_ms(2000);
    const std::vector<FakeCommCalls::Call> edges = h.calls.edges();
    ASSERT_FALSE(edges.empty());
    EXPECT_EQ(edges.back().name, "CLRBREAK");
    EXPECT_LT(edges.size(), 10u);
    EXPECT_TRUE(h.watcher.events.empty()) << "told on the core's thread, not the toggling's";
    std::uint8_t b;
    EXPECT_EQ(h.port->read_bytes(&b, 1), 0u);
    ASSERT_EQ(h.watcher.events.size(), 1u);
    EXPECT_EQ(h.watcher.events[0].rfind("lost COM1: ", 0), 0u);
}

// The rate read back after each set: more than 2 % off, or refused, is
// told once per rate, in the POSIX port's words. A slow rate refused is
// toggled and not told; one taken but read back otherwise is told and
// written plainly.
TEST(Win32HeadlessRate, ARateReadBackMoreThan2PercentOffIsToldOnce)
{
    const struct {
        std::uint32_t asked;
        bool takes_slow_rates;
        std::uint32_t reads_back; // 0: as asked
        const char* notice;       // null: none
    } cases[] = {
        {7680, true, 0, nullptr},
        {7680, true, 7692, nullptr},
        {7680, true, 38400, "COM1: the driver cannot make 7680 baud: it reports 38400 baud (400.0 % fast), and the "
                            "line runs at that rate, which the ECU may not understand"},
        {7680, true, 7200, "COM1: the driver cannot make 7680 baud: it reports 7200 baud (6.2 % slow)"},
        {4800, true, 0, nullptr},
        {5, true, 38400, "COM1: the driver cannot make 5 baud: it reports 38400 baud"},
        {5, false, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.asked) + " read back as " + std::to_string(c.reads_back));
        HeadlessPort h;
        h.calls.takes_slow_rates = c.takes_slow_rates;
        h.open(4800);
        h.calls.reads_back = c.reads_back;
        h.port->set_baud(c.asked);
        h.port->set_baud(c.asked);
        EXPECT_TRUE(h.port->write_byte(0x10));
        h.calls.pause_ms(2000);
        EXPECT_EQ(h.calls.edges().empty(), c.takes_slow_rates || c.asked >= 300);
        if (c.notice) {
            ASSERT_EQ(h.notices.size(), 1u);
            EXPECT_EQ(h.notices[0].rfind(c.notice, 0), 0u) << h.notices[0];
        } else {
            EXPECT_TRUE(h.notices.empty()) << h.notices.front();
        }
    }
}

// A port another program holds fails to open with ERROR_ACCESS_DENIED:
// the headless program says so in words; other failures in the system's.
TEST(Win32HeadlessOpen, AccessDeniedAtOpenReadsInUseByAnotherProgram)
{
    HeadlessPort h;
    h.calls.open_error = ERROR_ACCESS_DENIED;
    EXPECT_FALSE(open_win32_line("\\\\.\\COM1", 9600, h.calls, h.setup()));
    EXPECT_EQ(win32_port_error_text(), "in use by another program");
    h.calls.open_error = ERROR_FILE_NOT_FOUND;
    EXPECT_FALSE(open_win32_line("\\\\.\\COM1", 9600, h.calls, h.setup()));
    EXPECT_NE(win32_port_error_text(), "in use by another program");
    EXPECT_FALSE(win32_port_error_text().empty());
}

} // namespace
