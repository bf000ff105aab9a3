// The 20V start-ups, run inside the engine command. Both leave the line at
// 4800 baud; the Turbo start-up also leaves the 2000 ms read time-out.
#pragma once

#include <cstdint>

// Identification blocks answered at most in one start-up. A peer whose
// blocks carry no data, or too little, would otherwise keep the start-up
// (and the window) busy for as long as it goes on sending.
constexpr int max_identification_blocks = 32;

// Line time the identification may take. A peer that trickles its bytes
// just inside the read time-out would make even 32 blocks last hours.
// Looked at before each block, so the block under way is still received
// and answered; once it has passed nothing more is read.
constexpr std::int64_t identification_time_limit_ms = 120000;

// 20V Turbo: 5 baud wake-up, ID response, identification blocks. Returns 1
// when the ID response came short, else the result of the last receive.
int start_block_link();

// 20V NA: one probe byte at 4800 baud.
void probe_20v_na();
