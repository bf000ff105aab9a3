// The interface cable between the program and the simulated ECU, in the
// ways a real one differs from a plain line: an adapter that echoes every
// byte the program writes (K-line interfaces do), and one that cannot make
// a rate that is not a standard one, so the ECU hears garbage at 7680 baud.
#pragma once

#include <cstdint>

#include "sim/line_peer.h"

namespace sim {

struct AdapterSettings {
    bool echo = false;
    bool standard_rates_only = false;
};

// The rates of the termios table (50 to 4000000 baud), which every
// adapter's driver can make.
bool is_standard_rate(std::uint32_t baud);

class AdapterPeer : public LinePeer {
public:
    AdapterPeer(LinePeer& inner, AdapterSettings settings) : settings_(settings), inner_(inner) {}

    // The echo comes back once the byte has gone out at the line's rate.
    // At a rate that is not standard the ECU hears a byte from 0xE0 to
    // 0xFF instead, none of them a request code.
    void on_byte(std::uint8_t byte, const LineConditions& line, Micros now, std::vector<Outgoing>& out) override;

    // Whether the last byte reached the ECU garbled, and as what.
    bool last_garbled() const { return garbled_; }
    std::uint8_t last_heard() const { return heard_; }

private:
    AdapterSettings settings_;
    LinePeer& inner_;
    bool garbled_ = false;
    std::uint8_t heard_ = 0;
};

} // namespace sim
