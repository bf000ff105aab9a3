// A LinePeer on a real byte stream: what the program wrote goes in with
// its time, and the peer's bytes come out when they are due. The pty
// program runs its model through this; FakeLine does the same in-process.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "sim/line_peer.h"

namespace sim {

class PeerLink {
public:
    explicit PeerLink(LinePeer& peer) : peer_(peer) {}

    // The program wrote `byte` at `now`.
    void heard(std::uint8_t byte, const LineConditions& line, Micros now);
    // When the next byte is due, -1 when none waits.
    Micros next_due() const;
    // The earliest byte due by `now`, in the order the peer meant them.
    bool take_due(Micros now, Outgoing& byte);
    // Forgets what waits (the program went away).
    void clear() { waiting_.clear(); }

private:
    LinePeer& peer_;
    std::deque<Outgoing> waiting_; // by time; equal times keep their order
};

// The transcript: one line per byte, seconds since the start, then
//   rx   a byte the program wrote (the ECU received it)
//   tx   a byte the ECU sent (the program receives it)
// and a line "rate N" whenever the program's line rate changes, and a line
// "note TEXT" where the model says what it made of the byte before.
//   "12.345678 rx 0x08", "12.347678 tx 0x5a", "0.000000 rate 7680",
//   "4.927895 note wake-up"
enum class Direction { Rx, Tx };

// Writes the line with its newline into `line`; returns its length.
int transcript_byte(char* line, int size, Micros t, Direction direction, std::uint8_t byte);
int transcript_rate(char* line, int size, Micros t, std::uint32_t baud);
// A text too long for `line` is cut; the line still ends with its newline.
int transcript_note(char* line, int size, Micros t, const std::string& text);

} // namespace sim
