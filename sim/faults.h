// Fault injection on the replies of any simulated ECU: a wrapper peer that
// lets the model hear every byte and then spoils what it sends back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/line_peer.h"

namespace sim {

struct FaultSettings {
    bool silent = false;          // no reply at all
    int drop_percent = 0;         // this share of replies is lost
    Micros late_us = 0;           // every reply this much later
    int garbage_percent = 0;      // this share of replies comes after a random byte
    Micros silent_after_us = -1;  // no reply from this time of the run on
};

// One --fault argument, NAME or NAME=VALUE:
//   silent              never answers
//   drop[=PERCENT]      loses that share of replies (default 50)
//   late[=MS]           answers MS ms late (default 600: past the 500 ms
//                       read time-out, so the reply lands after the next
//                       request's purge and is taken as its answer)
//   garbage[=PERCENT]   puts a random byte before that share of replies
//                       (default 10)
//   silent-after=S      goes silent S seconds after the start
// False with `error` set when the argument names no fault or its value is
// out of range.
bool parse_fault(const std::string& argument, FaultSettings& faults, std::string& error);

// The list above, for --help.
extern const char* const fault_help;

class FaultyPeer : public LinePeer {
public:
    // The same seed gives the same drops and garbage, run after run.
    FaultyPeer(LinePeer& inner, FaultSettings faults = {}, std::uint32_t seed = 1);

    void on_byte(std::uint8_t byte, const LineConditions& line, Micros now, std::vector<Outgoing>& out) override;

    FaultSettings faults;

private:
    bool chance(int percent);
    std::uint32_t next_random();

    LinePeer& inner_;
    std::uint32_t state_;
};

} // namespace sim
