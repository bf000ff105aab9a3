// The 20V start-ups, run inside the engine command. Both leave the line at
// 4800 baud; the Turbo start-up also leaves the 2000 ms read time-out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "blocklink/block_exchange.h"

// The rates and bytes of the 20V start-ups, which the adapter check writes
// too: the ECU's address sent at 5 baud wakes a 20V Turbo, whose link then
// runs at 4800 baud and opens with a six-byte ID response; a 20V NA is
// probed with one byte at 4800 baud.
constexpr std::uint32_t wake_up_baud = 5;
constexpr std::uint8_t wake_up_address = 0x10;
constexpr std::uint32_t link_baud = 4800;
constexpr std::size_t id_response_length = 6;
constexpr std::uint8_t na_probe_byte = 0x33;

// Identification blocks answered at most in one start-up. A peer whose
// blocks carry no data, or too little, would otherwise keep the start-up
// (and the window) busy for as long as it goes on sending.
constexpr int max_identification_blocks = 32;

// Line time the identification may take. A peer that trickles its bytes
// just inside the read time-out would make even 32 blocks last hours.
// Looked at before each block, so the block under way is still received
// and answered; once it has passed nothing more is read.
constexpr std::int64_t identification_time_limit_ms = 120000;

// What the last Turbo start-up received, kept for the headless program to
// show (the desktop programs do not look at it). Keeping it sends nothing.
struct IdentificationRecord {
    std::uint8_t id_response[6] = {};
    std::size_t id_length = 0; // bytes of the ID response that came
    // Every block received, as block_buffer held it, in order; the last is
    // the one left unanswered.
    std::uint8_t blocks[max_identification_blocks + 1][block_buffer_size] = {};
    int block_count = 0;
};
extern IdentificationRecord identification_record;

// Back to the state at program start.
void reset_link_startup();

// 20V Turbo: 5 baud wake-up, ID response, identification blocks. Returns 1
// when the ID response came short, else the result of the last receive.
int start_block_link();

// 20V NA: one probe byte at 4800 baud.
void probe_20v_na();
