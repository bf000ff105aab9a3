/*
 * Simulates a serial line in virtual time. A written byte goes straight to the peer, whose replies
 * are queued by arrival time; reads take them from that queue and move the shared clock forward,
 * so no real waiting happens. The core holds only a thin handle made by FakeLineDevices::open, so
 * closing the port leaves the FakeLine, its queue and its events for the test to inspect.
 */
#include "fakes/fake_line.h"

#include <algorithm>
#include <cstdio>

FakeLine::FakeLine(VirtualClock& clock, sim::LinePeer* peer) : clock_(clock), peer_(peer) {}

void FakeLine::record(LineEvent::Kind kind, std::uint32_t value)
{
    events.push_back({kind, clock_.now_us, value});
}

void FakeLine::inject(std::int64_t at_us, std::uint8_t byte)
{
    sim::Outgoing o{at_us, byte};
    // upper_bound places a byte after those already due at the same time, so equal times keep the
    // order of injection: with 100 and 200 queued, another 100 goes between them.
    auto it = std::upper_bound(incoming_.begin(), incoming_.end(), o,
                               [](const sim::Outgoing& a, const sim::Outgoing& b) { return a.at < b.at; });
    incoming_.insert(it, o);
}

void FakeLine::inject_now(std::initializer_list<std::uint8_t> bytes)
{
    for (std::uint8_t b : bytes)
        inject(clock_.now_us, b);
}

void FakeLine::set_baud(std::uint32_t rate)
{
    baud = rate;
    record(LineEvent::SetBaud, rate);
}

void FakeLine::raise_dtr()
{
    dtr = true;
    record(LineEvent::RaiseDtr, 1);
}

void FakeLine::set_read_timeout(std::uint32_t ms)
{
    timeout_ms = ms;
    record(LineEvent::SetTimeout, ms);
}

void FakeLine::purge_receive()
{
    record(LineEvent::Purge, 0);
    // A byte due exactly now has arrived and is dropped; one due a microsecond later stays queued.
    while (!incoming_.empty() && incoming_.front().at <= clock_.now_us)
        incoming_.pop_front();
}

bool FakeLine::write_byte(std::uint8_t byte)
{
    if (dead_)
        return false;
    // Recorded before the peer runs, and only on a live line, so a failed write leaves no event.
    record(LineEvent::Write, byte);
    if (peer_) {
        std::vector<sim::Outgoing> out;
        peer_->on_byte(byte, sim::LineConditions{baud, dtr}, clock_.now_us, out);
        // A reply dated in the past is moved up to the present, so it cannot seem to arrive before
        // the byte that caused it.
        for (const sim::Outgoing& o : out)
            inject(std::max(o.at, clock_.now_us), o.byte);
    }
    return true;
}

std::size_t FakeLine::read_bytes(std::uint8_t* buffer, std::size_t n)
{
    // One deadline covers the whole read, however many bytes come. At clock 2000 with a time-out
    // of 500 ms it is 502000. The time-out is widened to 64 bits before multiplying, so a large
    // one does not wrap.
    std::int64_t deadline = clock_.now_us + std::int64_t{timeout_ms} * 1000;
    std::size_t got = 0;
    while (got < n) {
        // A byte due exactly at the deadline still counts. A dead line waits out the full time-out
        // even with bytes queued.
        if (dead_ || incoming_.empty() || incoming_.front().at > deadline) {
            // The wait is played by jumping the clock; the event's value is the number of bytes
            // read before time ran out.
            clock_.now_us = deadline;
            record(LineEvent::ReadTimedOut, static_cast<std::uint32_t>(got));
            return got;
        }
        sim::Outgoing o = incoming_.front();
        incoming_.pop_front();
        // A byte that was already waiting costs no time, and max keeps the clock from running
        // backwards.
        clock_.now_us = std::max(clock_.now_us, o.at);
        buffer[got++] = o.byte;
        record(LineEvent::Read, o.byte);
    }
    return got;
}

std::vector<std::uint8_t> FakeLine::written() const
{
    // Built from the events, so clear_events also restarts this list.
    std::vector<std::uint8_t> out;
    for (const LineEvent& e : events)
        if (e.kind == LineEvent::Write)
            out.push_back(static_cast<std::uint8_t>(e.value));
    return out;
}

std::vector<std::uint8_t> FakeLine::received() const
{
    std::vector<std::uint8_t> out;
    for (const LineEvent& e : events)
        if (e.kind == LineEvent::Read)
            out.push_back(static_cast<std::uint8_t>(e.value));
    return out;
}

std::string FakeLine::transcript() const
{
    std::string out;
    for (const LineEvent& e : events) {
        if (e.kind != LineEvent::Write && e.kind != LineEvent::Read)
            continue;
        // A letter, a space, two hex digits and the terminator take 5 bytes; writes and reads
        // record only 8-bit values.
        char item[8];
        std::snprintf(item, sizeof item, "%c %02x", e.kind == LineEvent::Write ? 'w' : 'r', e.value);
        if (!out.empty())
            out += ", ";
        out += item;
    }
    return out;
}

namespace {

// Hands the test's FakeLine to the core without giving it away.
class FakeLineHandle : public LinePort {
public:
    // The count rises here and falls in the destructor, so it follows the handle's lifetime. Both
    // references must outlive the handle, which the core destroys when it closes the port.
    FakeLineHandle(FakeLine& line, int& open_count) : line_(line), open_count_(open_count) { ++open_count_; }
    ~FakeLineHandle() override { --open_count_; }
    void set_baud(std::uint32_t baud) override { line_.set_baud(baud); }
    void raise_dtr() override { line_.raise_dtr(); }
    void set_read_timeout(std::uint32_t ms) override { line_.set_read_timeout(ms); }
    void purge_receive() override { line_.purge_receive(); }
    bool write_byte(std::uint8_t byte) override { return line_.write_byte(byte); }
    std::size_t read_bytes(std::uint8_t* buffer, std::size_t n) override { return line_.read_bytes(buffer, n); }

private:
    FakeLine& line_;
    int& open_count_;
};

} // namespace

PortListing FakeLineDevices::list_ports(std::vector<std::string>& names)
{
    // A listing that stopped with an error still hands over its names, as the interface promises.
    if (listing != PortListing::CannotList)
        names.insert(names.end(), ports.begin(), ports.end());
    return listing;
}

bool FakeLineDevices::device_path_for(const char* entry, char* path, std::size_t size)
{
    return rule_ == Rule::Com ? com_entry_to_device_path(entry, path, size)
                              : dev_entry_to_device_path(entry, path, size);
}

std::unique_ptr<LinePort> FakeLineDevices::open(const char* device_path, std::uint32_t baud)
{
    // Noted before the failure check, so refused opens are listed as well.
    opens.emplace_back(device_path, baud);
    if (failing_paths.count(device_path))
        return nullptr;
    // The opening rate goes through set_baud, so it appears as a SetBaud event and the peer is
    // told it with each byte.
    line_.set_baud(baud);
    return std::make_unique<FakeLineHandle>(line_, open_count);
}
