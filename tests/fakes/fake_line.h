// A serial line whose other end is an in-process peer (a sim model, or a
// script), on the virtual clock. Every byte both ways, and every change of
// the line, is recorded with its virtual time.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fakes/virtual_clock.h"
#include "serial/line_port.h"
#include "sim/line_peer.h"

struct LineEvent {
    enum Kind { Write, Read, Purge, SetBaud, RaiseDtr, SetTimeout, ReadTimedOut };
    Kind kind;
    std::int64_t at_us;
    std::uint32_t value; // the byte, the rate, the time-out
};

class FakeLine : public LinePort {
public:
    FakeLine(VirtualClock& clock, sim::LinePeer* peer = nullptr);

    void set_peer(sim::LinePeer* peer) { peer_ = peer; }
    // Bytes that arrive from the peer at a given time, unasked.
    void inject(std::int64_t at_us, std::uint8_t byte);
    void inject_now(std::initializer_list<std::uint8_t> bytes);
    // Makes writes fail and reads return nothing, as a vanished device.
    void set_dead(bool dead) { dead_ = dead; }

    void set_baud(std::uint32_t baud) override;
    void raise_dtr() override;
    void set_read_timeout(std::uint32_t ms) override;
    void purge_receive() override;
    bool write_byte(std::uint8_t byte) override;
    std::size_t read_bytes(std::uint8_t* buffer, std::size_t n) override;

    std::uint32_t baud = 0;
    bool dtr = false;
    std::uint32_t timeout_ms = 0;
    std::vector<LineEvent> events;

    std::vector<std::uint8_t> written() const;
    std::vector<std::uint8_t> received() const;
    // "w 03, r 03, r fc, ..." of the writes and reads only.
    std::string transcript() const;
    void clear_events() { events.clear(); }
    std::size_t pending() const { return incoming_.size(); }

private:
    void record(LineEvent::Kind kind, std::uint32_t value);

    VirtualClock& clock_;
    sim::LinePeer* peer_;
    bool dead_ = false;
    std::deque<sim::Outgoing> incoming_; // ordered by time
};

// The platform's device list and opener, for tests: lists the given names
// and opens every path onto the one FakeLine, unless told to fail.
class FakeLineDevices : public LineDevices {
public:
    enum class Rule { Com, Dev };

    FakeLineDevices(FakeLine& line, Rule rule = Rule::Com) : line_(line), rule_(rule) {}

    PortListing list_ports(std::vector<std::string>& names) override;
    bool device_path_for(const char* entry, char* path, std::size_t size) override;
    std::unique_ptr<LinePort> open(const char* device_path, std::uint32_t baud) override;

    std::vector<std::string> ports;
    PortListing listing = PortListing::Complete;
    std::set<std::string> failing_paths;
    // Every open asked for, with its rate; and how many ports are open now.
    std::vector<std::pair<std::string, std::uint32_t>> opens;
    int open_count = 0;

private:
    FakeLine& line_;
    Rule rule_;
};
