// The simulated 20V ECUs on a half-duplex line. The interface echoes every
// byte the program writes, so both models echo each byte once it has gone
// out at the rate the program set.
//
// The Turbo ECU wakes on its address byte 0x10 sent at 5 baud, answers at
// 4800 baud with a six-byte ID response, waits for the complement of its
// third byte, then sends its identification blocks. It answers every byte
// of the program's blocks but the end byte with its complement, answers
// each byte of its own only after the program's complement of the one
// before, and expects an acknowledge block (0x03, its counter + 1, 0x09,
// 0x03) after each of its blocks. After its last identification block it
// sends acknowledge blocks, as an ECU does that has nothing more to say.
// A protocol error sends it back to waiting for the wake-up.
//
// A driver that cannot make 5 baud on a pty (Wine keeps 38400) hides the
// wake-up rate; with `wake_any_rate` the address byte wakes the ECU at any
// rate, when it waits for the wake-up or after a quiet line, as a tester
// keeps the line quiet before its address byte.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/line_peer.h"

namespace sim {

// One byte on an 8N1 line: ten bit times.
Micros byte_time(std::uint32_t baud);

constexpr std::uint32_t wake_up_baud = 5;
constexpr std::uint32_t link_baud = 4800;
constexpr std::uint8_t turbo20v_address = 0x10;
constexpr std::uint8_t na20v_probe = 0x33;
constexpr std::uint8_t acknowledge_title = 0x09;
constexpr std::uint8_t ascii_title = 0xF6;

// ECU reaction times, after the byte it reacts to has gone out.
constexpr Micros wake_up_delay = 200'000;     // address byte to ID response
constexpr Micros key_byte_gap = 5'000;        // between ID response bytes
constexpr Micros first_block_delay = 40'000;  // key complement to first block
constexpr Micros block_gap = 30'000;          // acknowledge block to next block
constexpr Micros byte_reaction = 3'000;       // complement to next byte, byte to complement
constexpr Micros na_answer_delay = 50'000;    // probe to answer
// With wake_any_rate, the quiet line before an address byte that wakes the
// ECU in the middle of an exchange.
constexpr Micros wake_up_quiet = 300'000;

enum class Fault20v {
    None,
    SilentAfterIdResponse, // sends the ID response, then only the echo is heard
    WrongComplement,       // answers the program's bytes with a wrong complement
    MissingComplement,     // does not answer the program's bytes at all
    LongBlock,             // the first identification block has 5 extra data bytes
    EmptyBlocksForever,    // only blocks without data, for as long as they are answered
    NegativeLength,        // the first identification block's length byte has bit 7 set
    LineDropped,           // the line goes dead mid-block: no byte, no echo, ever again
};

// Fault names, as the simulator takes them for its scenarios: "normal",
// "wrong-complement", ...
const char* fault20v_name(Fault20v fault);
bool parse_fault20v(const std::string& name, Fault20v& fault);

struct IdentificationBlock {
    std::uint8_t title;
    std::string data; // at most 12 bytes fit the program's buffer
};

struct Turbo20vConfig {
    std::array<std::uint8_t, 6> id_response{0x55, 0x01, 0x8A, 0x20, 0x00, 0x10};
    std::uint8_t first_counter = 1;
    std::vector<IdentificationBlock> blocks{
        {ascii_title, "DV-20VT-0417"},
        {ascii_title, "20V TURBO   "},
        {ascii_title, "SIM REV 03"},
    };
    Fault20v fault = Fault20v::None;
    // LineDropped: bytes of identification blocks that go out after the
    // wake-up before the line goes dead.
    int drop_after = 5;
    // The address byte wakes the ECU at any rate, not only at 5 baud.
    bool wake_any_rate = false;
};

class Turbo20vModel : public LinePeer {
public:
    enum class Phase {
        Idle,          // waiting for the wake-up
        AwaitKey,      // ID response sent, waiting for the complement of its third byte
        Sending,       // sending a block, one byte per complement received
        Receiving,     // reading the program's acknowledge block
        Silent,        // fault: hears nothing
        Dead,          // fault: the line is gone
    };

    explicit Turbo20vModel(Turbo20vConfig config = {});

    void on_byte(std::uint8_t byte, const LineConditions& line, Micros now, std::vector<Outgoing>& out) override;

    Phase phase() const { return phase_; }
    int wake_ups() const { return wake_ups_; }
    int blocks_sent() const { return blocks_sent_; }
    // Acknowledge blocks accepted: right length, counter, title, end byte.
    int acknowledgements() const { return acknowledgements_; }
    // What the ECU made of the last byte, for a transcript: "wake-up",
    // "key complement ok", "acknowledge block 02 ok", ...; empty when the
    // byte was just part of a block.
    const std::string& last_note() const { return note_; }

private:
    void send_at(Micros at, std::uint8_t byte, std::vector<Outgoing>& out);
    void start_block(Micros after, std::vector<Outgoing>& out);
    void send_next_byte(Micros after, std::vector<Outgoing>& out);
    void protocol_error(const char* what, std::uint8_t expected, std::uint8_t actual);
    void acknowledge(std::uint8_t byte, Micros after, std::vector<Outgoing>& out);
    void on_program_block_byte(std::uint8_t byte, Micros after, std::vector<Outgoing>& out);
    bool is_wake_up(std::uint8_t byte, const LineConditions& line, Micros now) const;
    void wake_up(Micros echo_out, std::vector<Outgoing>& out);

    Turbo20vConfig config_;
    Phase phase_ = Phase::Idle;
    Micros line_free_at_ = 0;
    std::uint8_t counter_ = 0;       // of the block being sent
    std::vector<std::uint8_t> tx_;   // the block being sent, as on the line
    std::size_t tx_sent_ = 0;        // bytes of it sent so far
    std::vector<std::uint8_t> rx_;   // the program's block so far
    std::size_t next_block_ = 0;     // index into config_.blocks
    int wake_ups_ = 0;
    int blocks_sent_ = 0;
    int acknowledgements_ = 0;
    int bytes_of_blocks_sent_ = 0;
    std::string note_;
};

// The 20V NA ECU: answers the probe byte 0x33 at 4800 baud with five bytes,
// so that the program's read of six takes them with the echo.
class Na20vModel : public LinePeer {
public:
    explicit Na20vModel(bool silent = false) : silent_(silent) {}

    void on_byte(std::uint8_t byte, const LineConditions& line, Micros now, std::vector<Outgoing>& out) override;

    static constexpr std::array<std::uint8_t, 5> answer{0x55, 0x01, 0x8A, 0x4E, 0x41};
    int probes() const { return probes_; }

private:
    bool silent_;
    int probes_ = 0;
};

} // namespace sim
