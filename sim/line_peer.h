// The far end of a serial line, as the simulated ECUs model it: it hears
// each byte the program writes and answers with bytes due at given times.
// No I/O of its own, so the same model sits behind the in-process FakeLine
// of the tests and behind the pseudo-terminal of dashvane-ecusim.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

// Microseconds on whatever clock drives the line (virtual or monotonic).
using Micros = std::int64_t;

struct LineConditions {
    std::uint32_t baud = 0; // the rate the program set
    bool dtr = false;
};

struct Outgoing {
    Micros at;
    std::uint8_t byte;
};

class LinePeer {
public:
    virtual ~LinePeer() = default;

    // The program wrote `byte` at `now`. Bytes to send back are appended
    // to `out`, each with the time it arrives at the program (not before
    // `now`).
    virtual void on_byte(std::uint8_t byte, const LineConditions& line, Micros now, std::vector<Outgoing>& out) = 0;
};

} // namespace sim
