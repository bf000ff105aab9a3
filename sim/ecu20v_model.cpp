/*
 * Plays the ECU's side of the 20V exchanges, driven by the program's bytes alone: no timer runs,
 * so each reply is queued with its arrival time when its cause is heard. For the Turbo, a wake-up
 * sends the ID response, the key complement starts the first block, each further complement
 * releases one more byte, and an accepted acknowledge block starts the next block. line_free_at_
 * keeps the ECU's bytes from overlapping, and phase_ decides how an incoming byte is read. The NA
 * model has no phases: it echoes and answers its probe.
 */
#include "sim/ecu20v_model.h"

#include <algorithm>
#include <cstdio>

namespace sim {

// Whole microseconds, rounded down: 2083 at 4800 baud, and 2,000,000 at 5 baud, so the address
// byte alone takes two seconds.
Micros byte_time(std::uint32_t baud)
{
    // A line that was never set still has some rate; take the link's.
    return 10'000'000 / (baud ? baud : link_baud);
}

namespace {

struct FaultName {
    Fault20v fault;
    const char* name;
};

// Both lookups below read this table, so a new fault needs a row here to be selectable by name and
// to be printed as something other than "?".
constexpr FaultName fault_names[] = {
    {Fault20v::None, "normal"},
    {Fault20v::SilentAfterIdResponse, "silent-after-id"},
    {Fault20v::WrongComplement, "wrong-complement"},
    {Fault20v::MissingComplement, "missing-complement"},
    {Fault20v::LongBlock, "long-block"},
    {Fault20v::EmptyBlocksForever, "empty-blocks"},
    {Fault20v::NegativeLength, "negative-length"},
    {Fault20v::LineDropped, "line-dropped"},
};

constexpr std::uint8_t end_byte = 0x03;

std::uint8_t complement(std::uint8_t byte)
{
    return static_cast<std::uint8_t>(~byte);
}

} // namespace

const char* fault20v_name(Fault20v fault)
{
    for (const FaultName& f : fault_names)
        if (f.fault == fault)
            return f.name;
    return "?";
}

bool parse_fault20v(const std::string& name, Fault20v& fault)
{
    for (const FaultName& f : fault_names)
        if (name == f.name) {
            fault = f.fault;
            return true;
        }
    return false;
}

Turbo20vModel::Turbo20vModel(Turbo20vConfig config) : config_(std::move(config)) {}

void Turbo20vModel::send_at(Micros at, std::uint8_t byte, std::vector<Outgoing>& out)
{
    // The ECU's bytes arrive once they have gone out at the link rate, one
    // after the other.
    Micros arrives = std::max(at, line_free_at_) + byte_time(link_baud);
    line_free_at_ = arrives;
    out.push_back({arrives, byte});
}

// Drops the exchange, so callers return straight after it. The counters and block index are left
// as they are, since wake_up resets them before they are used again.
void Turbo20vModel::protocol_error(const char* what, std::uint8_t expected, std::uint8_t actual)
{
    char text[96];
    std::snprintf(text, sizeof text, "unexpected %s: expected %02x, actual %02x; waiting for the wake-up", what,
                  expected, actual);
    note_ = text;
    phase_ = Phase::Idle;
}

bool Turbo20vModel::is_wake_up(std::uint8_t byte, const LineConditions& line, Micros now) const
{
    if (byte != turbo20v_address)
        return false;
    if (line.baud == wake_up_baud)
        return true;
    // Within an exchange the address is just a byte, unless the line was
    // quiet before it.
    return config_.wake_any_rate && (phase_ == Phase::Idle || now - line_free_at_ >= wake_up_quiet);
}

void Turbo20vModel::on_byte(std::uint8_t byte, const LineConditions& line, Micros now, std::vector<Outgoing>& out)
{
    note_.clear();
    if (phase_ == Phase::Dead)
        return;
    // Decided before the echo below moves line_free_at_ forward, because the quiet time is
    // measured from its old value. A wake-up at 5 baud is taken in any phase but Dead, so it also
    // gets the ID response out of an ECU that had gone silent.
    bool wakes = is_wake_up(byte, line, now);

    // The interface's echo: the byte comes back once it has gone out.
    Micros gone_out = now + byte_time(line.baud);
    out.push_back({gone_out, byte});
    line_free_at_ = std::max(line_free_at_, gone_out);

    if (wakes) {
        wake_up(gone_out, out);
        return;
    }
    if (line.baud == wake_up_baud) {
        // At 5 baud only the address byte means anything, whatever the ECU
        // was doing.
        phase_ = Phase::Idle;
        return;
    }

    switch (phase_) {
    case Phase::Idle:
    case Phase::Silent:
    case Phase::Dead:
        return;
    case Phase::AwaitKey:
        // With the default ID response the third byte is 0x8A, so the key complement is 0x75.
        if (byte != complement(config_.id_response[2])) {
            protocol_error("key complement", complement(config_.id_response[2]), byte);
            return;
        }
        note_ = "key complement ok";
        start_block(gone_out + first_block_delay, out);
        return;
    case Phase::Sending:
        // tx_sent_ is at least 1 in this phase, because start_block sends the first byte itself.
        // The byte checked is the last one sent.
        if (byte != complement(tx_[tx_sent_ - 1])) {
            protocol_error("complement", complement(tx_[tx_sent_ - 1]), byte);
            return;
        }
        send_next_byte(gone_out + byte_reaction, out);
        return;
    case Phase::Receiving:
        on_program_block_byte(byte, gone_out, out);
        return;
    }
}

void Turbo20vModel::wake_up(Micros echo_out, std::vector<Outgoing>& out)
{
    ++wake_ups_;
    note_ = "wake-up";
    Micros at = echo_out + wake_up_delay;
    for (std::uint8_t b : config_.id_response) {
        // Each byte starts 5 ms after the one before has arrived: the first arrives 202,083
        // microseconds after the echo, the second at 209,166.
        send_at(at, b, out);
        at = line_free_at_ + key_byte_gap;
    }
    // A new wake-up starts the identification from its first block, while wake_ups_, blocks_sent_
    // and acknowledgements_ go on counting over the model's life.
    counter_ = config_.first_counter;
    next_block_ = 0;
    bytes_of_blocks_sent_ = 0;
    phase_ = config_.fault == Fault20v::SilentAfterIdResponse ? Phase::Silent : Phase::AwaitKey;
}

void Turbo20vModel::start_block(Micros after, std::vector<Outgoing>& out)
{
    tx_.clear();
    // Taken before next_block_ moves on, since the faults of the first block depend on it.
    bool first = next_block_ == 0;
    if (config_.fault != Fault20v::EmptyBlocksForever && next_block_ < config_.blocks.size()) {
        const IdentificationBlock& block = config_.blocks[next_block_++];
        std::string data = block.data;
        if (first && config_.fault == Fault20v::LongBlock)
            data += "-LONG";
        // The length counts what follows it: counter, title, data and end byte. Twelve data bytes
        // give 0x0F and 16 bytes on the line; LongBlock makes that 0x14, NegativeLength 0x8F.
        tx_.push_back(static_cast<std::uint8_t>(data.size() + 3));
        if (first && config_.fault == Fault20v::NegativeLength)
            tx_[0] |= 0x80;
        tx_.push_back(counter_);
        tx_.push_back(block.title);
        tx_.insert(tx_.end(), data.begin(), data.end());
    } else {
        tx_ = {0x03, counter_, acknowledge_title};
    }
    tx_.push_back(end_byte);
    tx_sent_ = 0;
    phase_ = Phase::Sending;
    send_next_byte(after, out);
}

void Turbo20vModel::send_next_byte(Micros after, std::vector<Outgoing>& out)
{
    // Checked before sending, so with drop_after at 5 the fifth byte still goes out and the
    // attempt at the sixth kills the line.
    if (config_.fault == Fault20v::LineDropped && bytes_of_blocks_sent_ >= config_.drop_after) {
        note_ = "line dropped";
        phase_ = Phase::Dead;
        return;
    }
    send_at(after, tx_[tx_sent_++], out);
    ++bytes_of_blocks_sent_;
    if (tx_sent_ == tx_.size()) {
        // The end byte is not answered: the program's block comes next.
        ++blocks_sent_;
        rx_.clear();
        phase_ = Phase::Receiving;
    }
}

void Turbo20vModel::acknowledge(std::uint8_t byte, Micros after, std::vector<Outgoing>& out)
{
    switch (config_.fault) {
    case Fault20v::MissingComplement:
        return;
    case Fault20v::WrongComplement:
        // Flipping one bit is enough to make it wrong: 0x03 is answered with 0xFD instead of 0xFC.
        send_at(after + byte_reaction, static_cast<std::uint8_t>(complement(byte) ^ 0x01), out);
        return;
    default:
        send_at(after + byte_reaction, complement(byte), out);
    }
}

void Turbo20vModel::on_program_block_byte(std::uint8_t byte, Micros after, std::vector<Outgoing>& out)
{
    rx_.push_back(byte);
    // A shorter block could not hold counter, title and end byte. This check also ensures that
    // rx_[1] to rx_[3] exist once the block is whole.
    if (rx_[0] < 3) {
        protocol_error("block length", 0x03, rx_[0]);
        return;
    }
    if (rx_.size() < std::size_t{rx_[0]} + 1u) {
        acknowledge(byte, after, out);
        return;
    }
    // The end byte: the block is whole.
    std::uint8_t want_counter = static_cast<std::uint8_t>(counter_ + 1);
    // A longer block is read to its end, complements included, and refused here. The first
    // mismatch in the order length, title, counter, end byte is the one reported.
    if (rx_[0] != 0x03 || rx_[2] != acknowledge_title) {
        protocol_error(rx_[0] != 0x03 ? "acknowledge block length" : "acknowledge block title",
                       rx_[0] != 0x03 ? 0x03 : acknowledge_title, rx_[0] != 0x03 ? rx_[0] : rx_[2]);
        return;
    }
    if (rx_[1] != want_counter) {
        protocol_error("acknowledge block counter", want_counter, rx_[1]);
        return;
    }
    if (rx_[3] != end_byte) {
        protocol_error("end byte", end_byte, rx_[3]);
        return;
    }
    ++acknowledgements_;
    char text[48];
    std::snprintf(text, sizeof text, "acknowledge block %02x ok", want_counter);
    note_ = text;
    // Both sides share one count: the ECU's block 1 is acknowledged with 2 and its next block
    // carries 3. The casts let it wrap from 0xFF to 0x00.
    counter_ = static_cast<std::uint8_t>(want_counter + 1);
    start_block(after + block_gap, out);
}

void Na20vModel::on_byte(std::uint8_t byte, const LineConditions& line, Micros now, std::vector<Outgoing>& out)
{
    Micros gone_out = now + byte_time(line.baud);
    out.push_back({gone_out, byte});
    if (byte != na20v_probe || line.baud != link_baud)
        return;
    // Counted before the silent check, so a silent ECU still shows that it was probed.
    ++probes_;
    if (silent_)
        return;
    Micros at = gone_out + na_answer_delay;
    for (std::uint8_t b : answer) {
        // Adding the byte time first makes `at` the arrival: 52,083 microseconds after the echo
        // for the first byte, 57,166 for the second.
        at += byte_time(link_baud);
        out.push_back({at, b});
        at += byte_reaction;
    }
}

} // namespace sim
