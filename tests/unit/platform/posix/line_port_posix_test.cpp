// The POSIX line port against a double of its tty calls on a clock of its
// own: which rates go to the driver and which to break toggling, the user
// told of a rate the driver cannot make, the 5 baud byte's bits on the
// break line while the core pauses, no byte cut by what follows it, and a
// device lost or a stop asked for in the middle of a toggled byte.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "contract/slow_rate_cases.h"
#include "posix/port_probe_posix.h"
#include "posix/posix_devices.h"

namespace {

constexpr std::int64_t never = INT64_MAX;

// The driver and the line on a clock of their own. The clock moves only
// when every thread of the port (the caller, acting as the core, and the
// toggling thread) waits on it, in a pause, a read, a drain, a sleep to an
// edge or a slow driver call: then it jumps to the earliest deadline. So
// the toggling runs on its deadlines while the core pauses, whatever the
// threads' real speed. A byte written takes its wire time (ten bits at the
// rate held) after the bytes before it; a drain waits for the last one.
// With `echo` (a K-line adapter) each byte written comes back once it is
// out, and each break comes back as 0x00, as a receiver at the old rate
// reads it.
struct SimTty : TtyCalls {
    struct Edge {
        std::int64_t at_us;
        bool on;
        bool failed;
    };
    struct RateSet {
        std::int64_t at_us;
        std::uint32_t baud;
    };

    // The driver.
    SlowRateDevice device = SlowRateDevice::Other;
    bool takes_rate = true;
    std::uint32_t reports = 0; // 0: the rate asked for
    std::uint32_t held = 9600;
    std::int64_t break_cost_us = 0;
    std::int64_t first_break_extra_us = 0;
    bool echo = false;
    std::int64_t vanish_at = never; // every call fails with ENODEV from then
    std::int64_t stop_at = never;   // the stop descriptor becomes readable then
    bool no_threads = false;        // starting a thread fails

    // What happened, on the clock.
    std::vector<Edge> edges;
    std::vector<RateSet> rates;
    std::vector<std::int64_t> flushes;
    std::vector<std::int64_t> drains;
    int cut = 0; // rate changes and purges while a byte was on the wire

    int stop_pipe[2] = {-1, -1};

    SimTty() { EXPECT_EQ(pipe2(stop_pipe, O_CLOEXEC), 0); }
    ~SimTty() override
    {
        close(stop_pipe[0]);
        close(stop_pipe[1]);
    }

    // The peer sends `byte` to arrive at `at_us`.
    void arrive(std::int64_t at_us, std::uint8_t byte)
    {
        std::lock_guard<std::mutex> lock(m_);
        arrive_locked(at_us, byte);
    }
    // The core's pause (main_window's sleep), which a stop ends early.
    void pause_ms(std::int64_t ms)
    {
        std::unique_lock<std::mutex> lock(m_);
        wait_for(lock, now_ + ms * 1000, [this] { return stop_fired_; });
    }
    std::int64_t now()
    {
        std::lock_guard<std::mutex> lock(m_);
        return now_;
    }
    std::int64_t wire_free_at()
    {
        std::lock_guard<std::mutex> lock(m_);
        return wire_free_at_;
    }

    bool set_rate(int, std::uint32_t baud) override
    {
        std::lock_guard<std::mutex> lock(m_);
        rates.push_back({now_, baud});
        cut += now_ < wire_free_at_;
        if (gone())
            return false;
        if (takes_rate)
            held = reports ? reports : baud;
        return takes_rate;
    }
    bool get_rate(int, std::uint32_t* baud) override
    {
        std::lock_guard<std::mutex> lock(m_);
        *baud = held;
        return !gone();
    }
    bool set_break(int, bool on) override
    {
        std::unique_lock<std::mutex> lock(m_);
        wait_for(lock, now_ + break_cost_us + (edges.empty() ? first_break_extra_us : 0));
        if (gone()) {
            edges.push_back({now_, on, true});
            return false;
        }
        edges.push_back({now_, on, false});
        if (echo && on)
            arrive_locked(now_ + 1300, 0x00);
        return true;
    }
    DeviceKind device_kind(int, const std::string&) override { return {device, ""}; }
    int stop_descriptor() override { return stop_pipe[0]; }

    ssize_t write(int, const std::uint8_t* bytes, std::size_t n) override
    {
        std::lock_guard<std::mutex> lock(m_);
        if (gone())
            return -1;
        for (std::size_t i = 0; i < n; ++i) {
            wire_free_at_ = std::max(now_, wire_free_at_) + 10 * 1000000 / held;
            if (echo)
                arrive_locked(wire_free_at_, bytes[i]);
        }
        return static_cast<ssize_t>(n);
    }
    ssize_t read(int, std::uint8_t* buffer, std::size_t n) override
    {
        std::lock_guard<std::mutex> lock(m_);
        if (gone())
            return -1;
        std::size_t got = 0;
        while (got < n && !incoming_.empty() && incoming_.front().first <= now_) {
            buffer[got++] = incoming_.front().second;
            incoming_.pop_front();
        }
        if (!got)
            errno = EAGAIN;
        return got ? static_cast<ssize_t>(got) : -1;
    }
    TtyWait wait_readable(int, int, std::int64_t until_us) override
    {
        std::unique_lock<std::mutex> lock(m_);
        wait_for(lock, until_us, [this] { return stop_fired_ || input_ready() || gone(); });
        if (stop_fired_)
            return TtyWait::Stopped;
        if (gone())
            return TtyWait::HungUp;
        return input_ready() ? TtyWait::Readable : TtyWait::TimedOut;
    }
    bool flush_input(int) override
    {
        std::lock_guard<std::mutex> lock(m_);
        flushes.push_back(now_);
        cut += now_ < wire_free_at_;
        while (!incoming_.empty() && incoming_.front().first <= now_)
            incoming_.pop_front();
        return !gone();
    }
    void drain(int) override
    {
        std::unique_lock<std::mutex> lock(m_);
        wait_for(lock, wire_free_at_);
        drains.push_back(now_);
    }
    std::int64_t now_us() override { return now(); }
    void sleep_until_us(std::int64_t t) override
    {
        std::unique_lock<std::mutex> lock(m_);
        wait_for(lock, t);
    }
    std::thread start_worker(std::function<void()> body) override
    {
        if (no_threads)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        std::lock_guard<std::mutex> lock(m_);
        ++running_;
        worker_running_ = true;
        return std::thread([this, body] {
            body();
            std::lock_guard<std::mutex> done(m_);
            worker_running_ = false;
            --running_;
            settle();
        });
    }
    void join_worker(std::thread& worker) override
    {
        {
            std::unique_lock<std::mutex> lock(m_);
            wait_for(lock, never, [this] { return !worker_running_; });
        }
        worker.join();
    }

private:
    struct Waiter {
        std::int64_t until;
        std::function<bool()> done;
        bool woken;
    };

    bool gone() const
    {
        if (now_ >= vanish_at)
            errno = ENODEV;
        return now_ >= vanish_at;
    }
    bool input_ready() const { return !incoming_.empty() && incoming_.front().first <= now_; }
    void arrive_locked(std::int64_t at_us, std::uint8_t byte)
    {
        auto at = std::upper_bound(incoming_.begin(), incoming_.end(), at_us,
                                   [](std::int64_t t, const auto& b) { return t < b.first; });
        incoming_.insert(at, {at_us, byte});
    }
    bool ready(const Waiter& w) const { return now_ >= w.until || (w.done && w.done()); }

    void wait_for(std::unique_lock<std::mutex>& lock, std::int64_t until, std::function<bool()> done = {})
    {
        Waiter w{until, std::move(done), false};
        if (ready(w))
            return;
        waiters_.push_back(&w);
        --running_;
        settle();
        cv_.wait(lock, [&] { return w.woken; });
    }

    // Wakes whoever may go on; when nobody may, moves the clock to the
    // next thing due.
    void settle()
    {
        for (;;) {
            bool woke = false;
            for (auto it = waiters_.begin(); it != waiters_.end();) {
                if (ready(**it)) {
                    (*it)->woken = true;
                    ++running_;
                    woke = true;
                    it = waiters_.erase(it);
                } else {
                    ++it;
                }
            }
            if (woke)
                cv_.notify_all();
            if (running_ > 0 || waiters_.empty())
                return;
            std::int64_t next = stop_fired_ ? never : stop_at;
            for (const Waiter* w : waiters_)
                next = std::min(next, w->until);
            for (const auto& b : incoming_)
                if (b.first > now_) {
                    next = std::min(next, b.first);
                    break;
                }
            if (vanish_at > now_)
                next = std::min(next, vanish_at);
            if (next == never || next <= now_) {
                ADD_FAILURE() << "every thread waits and nothing is due";
                return;
            }
            now_ = next;
            if (now_ >= stop_at && !stop_fired_) {
                stop_fired_ = true;
                EXPECT_EQ(::write(stop_pipe[1], "x", 1), 1);
            }
        }
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::int64_t now_ = 1000000;
    int running_ = 1; // the caller
    bool worker_running_ = false;
    bool stop_fired_ = false;
    std::list<Waiter*> waiters_;
    std::deque<std::pair<std::int64_t, std::uint8_t>> incoming_;
    std::int64_t wire_free_at_ = 0;
};

struct Watcher : PortWatcher {
    std::vector<std::string> lost;
    void port_lost(const std::string&, const std::string& reason) override { lost.push_back(reason); }
    void port_back(const std::string&) override {}
};

struct PortOnDouble {
    SimTty calls;
    Watcher watcher;
    std::vector<std::string> notices;
    std::unique_ptr<LinePort> port;

    void open()
    {
        int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        PortOptions options;
        options.ends_on_stop = true;
        options.watcher = &watcher;
        port = posix_line_port_on(
            fd, calls, "/dev/ttyUSB0", [this](const std::string& text) { notices.push_back(text); }, options);
    }
};

using slow_rate::bit_us;
using slow_rate::bits_of_0x10;

TEST(PosixWakeUpByte, Byte0x10At5BaudIsToggledOnItsDeadlinesWhileTheCorePauses)
{
    constexpr std::int64_t bit_tolerance = bit_us * 2 / 100;

    for (const auto& c : slow_rate::break_costs) {
        SCOPED_TRACE(c.what);
        PortOnDouble d;
        d.calls.held = 7680;
        d.calls.break_cost_us = c.cost_us;
        d.calls.first_break_extra_us = c.first_extra_us;
        d.open();
        d.port->set_baud(5);
        const std::int64_t asked = d.calls.now();
        ASSERT_TRUE(d.port->write_byte(0x10));
        // Back once the start bit is on the line, long before the byte's end.
        const std::int64_t back = d.calls.now();
        ASSERT_FALSE(d.calls.edges.empty());
        ASSERT_TRUE(d.calls.edges.front().on);
        const std::int64_t t0 = d.calls.edges.front().at_us;
        EXPECT_EQ(back, t0);
        EXPECT_LE(back - asked, c.cost_us + c.first_extra_us);
        EXPECT_EQ(d.calls.edges.size(), 1u) << "toggled inside the write";

        // The core's pause after the address byte, then the next line operation.
        d.calls.pause_ms(2000);
        d.port->set_baud(4800);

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
            EXPECT_EQ(level_at(from), bits_of_0x10[bit]);
            for (const auto& e : d.calls.edges)
                if (e.at_us > from && e.at_us < to) {
                    EXPECT_EQ(e.on, bits_of_0x10[bit]) << "an edge at " << (e.at_us - t0) << " us";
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
        // Idle after; 4800 once the stop bit has passed, with the pause.
        EXPECT_FALSE(d.calls.edges.back().on);
        ASSERT_FALSE(d.calls.rates.empty());
        EXPECT_EQ(d.calls.rates.back().baud, 4800u);
        const std::int64_t at_4800 = d.calls.rates.back().at_us;
        EXPECT_GE(at_4800, t0 + 10 * bit_us);
        EXPECT_LE(at_4800, t0 + 10 * bit_us + bit_tolerance);
        for (const auto& r : d.calls.rates)
            EXPECT_NE(r.baud, 5u) << "5 baud asked of a USB adapter's driver";
    }
}

// The 20V start-up's calls as the core makes them: 5 baud, the address
// byte, the 2000 ms pause, the echo read, 4800 and the ID response.
struct StartUp {
    std::int64_t write_start = 0, write_back = 0, pause_end = 0, at_4800 = 0;
    std::vector<std::uint8_t> echo, id;

    void run(PortOnDouble& d)
    {
        d.port->set_baud(5);
        d.port->set_read_timeout(2000);
        write_start = d.calls.now();
        EXPECT_TRUE(d.port->write_byte(0x10));
        write_back = d.calls.now();
        d.calls.pause_ms(2000);
        pause_end = d.calls.now();
        std::uint8_t b[6];
        echo.assign(b, b + d.port->read_bytes(b, 1));
        d.port->set_baud(4800);
        at_4800 = d.calls.rates.back().at_us;
        id.assign(b, b + d.port->read_bytes(b, 6));
    }
};

TEST(PosixWakeUpByte, WithoutAThreadTheByteIsToggledInsideTheWrite)
{
    PortOnDouble d;
    d.calls.no_threads = true;
    d.open();
    d.port->set_baud(5);
    const std::int64_t t0 = d.calls.now();
    ASSERT_TRUE(d.port->write_byte(0x10));
    EXPECT_EQ(d.calls.now() - t0, 10 * bit_us);
    ASSERT_EQ(d.calls.edges.size(), 10u);
    for (int bit = 0; bit < 10; ++bit)
        EXPECT_EQ(d.calls.edges[bit].on, bits_of_0x10[bit]) << "bit " << bit;
}

TEST(PosixWakeUpByte, TheLineIsAt4800WithinAMomentOfThePauseAndOnlyTheEcuIsRead)
{
    const std::vector<std::uint8_t> id = {0x55, 0x01, 0x8a, 0x12, 0x34, 0x56};
    const struct {
        const char* name;
        SlowRateDevice device;
        bool echoes;
    } cases[] = {
        // Written plainly: the pause covers its 2 s on the wire, and its echo
        // comes at the end of them.
        {"an 8250 UART that makes 5 baud", SlowRateDevice::Uart8250, true},
        // Toggled: the break read back as 0x00 is dropped, and the byte
        // stands in as its echo, which the receiver could not read at the
        // old rate.
        {"a K-line USB adapter, toggling", SlowRateDevice::Other, true},
        {"a USB adapter whose receiver hears nothing, toggling", SlowRateDevice::Other, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PortOnDouble d;
        d.calls.device = c.device;
        d.calls.held = 7680;
        d.calls.echo = c.echoes;
        d.open();
        // The ECU answers 20 ms after the address byte's stop bit, a byte
        // every 3 ms.
        const std::int64_t answer_at = d.calls.now() + 10 * bit_us + 20000;
        for (std::size_t i = 0; i < id.size(); ++i)
            d.calls.arrive(answer_at + static_cast<std::int64_t>(i) * 3000, id[i]);
        StartUp s;
        s.run(d);
        EXPECT_EQ(s.write_back, s.write_start) << "the write waited for the byte";
        EXPECT_EQ(s.pause_end - s.write_start, 2000000);
        EXPECT_GE(s.at_4800, s.pause_end);
        EXPECT_LE(s.at_4800, s.pause_end + 50000) << "4800 came " << (s.at_4800 - s.pause_end) << " us after the pause";
        EXPECT_EQ(s.echo, std::vector<std::uint8_t>{0x10});
        EXPECT_EQ(s.id, id) << "the ID response shifted";
        EXPECT_EQ(d.calls.cut, 0);
    }
}

TEST(PosixLineWrites, ReturnOnceQueuedAndWhatFollowsWaitsForTheWire)
{
    const struct {
        const char* name;
        std::function<void(PortOnDouble&)> next;
        std::function<std::vector<std::int64_t>(SimTty&)> times; // when it touched the line
    } cases[] = {
        {"a rate change", [](PortOnDouble& d) { d.port->set_baud(4800); },
         [](SimTty& t) { return std::vector<std::int64_t>{t.rates.back().at_us}; }},
        {"a purge", [](PortOnDouble& d) { d.port->purge_receive(); }, [](SimTty& t) { return t.flushes; }},
        {"the close", [](PortOnDouble& d) { d.port.reset(); }, [](SimTty& t) { return t.drains; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PortOnDouble d;
        d.open();
        d.port->set_baud(7680);
        const std::int64_t before = d.calls.now();
        ASSERT_TRUE(d.port->write_byte(0x01));
        ASSERT_TRUE(d.port->write_byte(0x02));
        EXPECT_EQ(d.calls.now(), before);
        const std::int64_t out = d.calls.wire_free_at();
        EXPECT_EQ(out - before, 2 * 10 * 1000000 / 7680);
        d.calls.drains.clear();
        c.next(d);
        std::vector<std::int64_t> times = c.times(d.calls);
        ASSERT_FALSE(times.empty());
        EXPECT_GE(times.back(), out);
        EXPECT_EQ(d.calls.cut, 0);
    }
    // A live poll's request: the 10 ms after it covers its wire time.
    PortOnDouble d;
    d.open();
    d.port->set_baud(7680);
    d.port->set_read_timeout(500);
    d.calls.arrive(d.calls.now() + 5000, 0x42);
    const std::int64_t start = d.calls.now();
    d.port->purge_receive();
    ASSERT_TRUE(d.port->write_byte(0x01));
    d.calls.pause_ms(10);
    std::uint8_t reply = 0;
    EXPECT_EQ(d.port->read_bytes(&reply, 1), 1u);
    EXPECT_EQ(d.calls.now() - start, 10000);
}

TEST(PosixWakeUpByte, ALostDeviceOrAStopEndsTheByteWithTheBreakOff)
{
    const struct {
        const char* name;
        std::int64_t vanish_after_us; // from the start bit
        std::int64_t stop_after_us;
    } cases[] = {
        {"unplugged while the break is on", 700000, never},
        {"unplugged while the break is off", 1100000, never},
        {"Ctrl-C", never, 500000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PortOnDouble d;
        d.open();
        d.port->set_baud(5);
        const std::int64_t t0 = d.calls.now();
        if (c.vanish_after_us != never)
            d.calls.vanish_at = t0 + c.vanish_after_us;
        if (c.stop_after_us != never)
            d.calls.stop_at = t0 + c.stop_after_us;
        ASSERT_TRUE(d.port->write_byte(0x10));
        d.calls.pause_ms(2000);
        std::uint8_t b;
        EXPECT_EQ(d.port->read_bytes(&b, 1), 0u);
        const std::int64_t ended = d.calls.now();

        const std::int64_t fault = t0 + std::min(c.vanish_after_us, c.stop_after_us);
        ASSERT_FALSE(d.calls.edges.empty());
        const SimTty::Edge& last = d.calls.edges.back();
        EXPECT_FALSE(last.on) << "the last call left the break on";
        EXPECT_LE(last.at_us, fault + bit_us);
        // No toggling after the fault's first edge but the one to idle.
        int after = 0;
        for (const auto& e : d.calls.edges)
            after += e.at_us > fault;
        EXPECT_LE(after, 2);
        if (c.stop_after_us != never) {
            EXPECT_LE(ended - fault, 1000000) << "the stop took " << (ended - fault) << " us";
            EXPECT_TRUE(d.watcher.lost.empty());
            EXPECT_FALSE(d.port->write_byte(0x10));
        } else {
            EXPECT_EQ(d.watcher.lost, std::vector<std::string>{std::strerror(ENODEV)});
        }
    }
}

TEST(PosixRateChoice, OnlyTheSlowRateGoesToBreakTogglingAndAnOffRateIsToldOnce)
{
    using D = SlowRateDevice;
    struct Row {
        std::uint32_t asked;
        D device;
        bool takes;
        std::uint32_t reports; // 0: as asked
        bool break_toggling;
        bool driver_asked;
        const char* notice; // part of it; null: none
    };
    std::vector<Row> cases;
    // A USB adapter's driver is not even asked for 5 baud.
    for (const slow_rate::Case& c : slow_rate::cases)
        cases.push_back({5,
                         c.device == slow_rate::Device::BuiltInUart      ? D::Uart8250
                         : c.device == slow_rate::Device::PseudoTerminal ? D::PseudoTerminal
                                                                          : D::Other,
                         c.takes, c.reads_back, c.break_toggling, c.device != slow_rate::Device::UsbAdapter, nullptr});
    cases.insert(cases.end(), {
        {5, D::PseudoTerminal, false, 0, false, true, nullptr}, // a pty carries no break: written plainly
        {299, D::Other, false, 0, true, false, nullptr},
        {300, D::Other, false, 0, false, true, "refuses 300 baud; the line stays at 9600 baud"},
        {7680, D::Other, true, 0, false, true, nullptr},
        {7680, D::Other, true, 7692, false, true, nullptr}, // 0.2 % off
        {7680, D::Other, true, 7200, false, true, "cannot make 7680 baud: it reports 7200 baud (6.2 % slow)"},
        {7680, D::Other, true, 7840, false, true, "it reports 7840 baud (2.1 % fast)"},
        {7680, D::Uart8250, false, 0, false, true, "the driver refuses 7680 baud; the line stays at 9600 baud"},
        {4800, D::PseudoTerminal, true, 0, false, true, nullptr},
    });
    for (const Row& c : cases) {
        SCOPED_TRACE(std::to_string(c.asked) + " baud on device kind " + std::to_string(static_cast<int>(c.device)) +
                     ", reported " + std::to_string(c.reports));
        PortOnDouble d;
        d.calls.device = c.device;
        d.calls.takes_rate = c.takes;
        d.calls.reports = c.reports;
        d.open();
        d.port->set_baud(c.asked);
        d.port->set_baud(c.asked); // told once, not at every change
        EXPECT_TRUE(d.port->write_byte(0x01));
        d.port->purge_receive();
        EXPECT_EQ(!d.calls.edges.empty(), c.break_toggling);
        EXPECT_EQ(!d.calls.rates.empty(), c.driver_asked);
        if (c.notice) {
            ASSERT_EQ(d.notices.size(), 1u);
            EXPECT_NE(d.notices[0].find(c.notice), std::string::npos) << d.notices[0];
            EXPECT_EQ(d.notices[0].rfind("/dev/ttyUSB0: ", 0), 0u) << d.notices[0];
        } else {
            EXPECT_TRUE(d.notices.empty()) << d.notices.front();
        }
    }
}

} // namespace
