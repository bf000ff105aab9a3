// The 16V readouts in one table (request codes, line labels, box caption
// and text), and the record each leaves of its last run: the codes sent,
// the bytes that came back and whether each came. The boxes are made from
// the table; the headless programs read the records, never the boxes.
#pragma once

#include <cstdint>

#include "ecu16v/ecu_query.h"

enum class ReadoutId : int { Ram, Eeprom, LifeCounts, Immobiliser };
constexpr int readout_count = 4;
constexpr int max_readout_requests = 16;

struct ReadoutRow {
    ReadoutId readout;
    EcuCommand first; // the requests are `count` consecutive codes from here
    int count;
    const char* caption; // of the information box
    const char* format;  // the box text: one "%2.2x" per request, in order
    const char* labels[max_readout_requests]; // each request's line label
};

// Indexed by ReadoutId.
extern const ReadoutRow readout_rows[readout_count];

inline const ReadoutRow& readout_row(ReadoutId r)
{
    return readout_rows[static_cast<int>(r)];
}

struct ReadoutRecord {
    int count = 0; // requests sent in the last run; 0 before the first
    std::uint8_t codes[max_readout_requests] = {};
    std::uint8_t bytes[max_readout_requests] = {}; // the reply, or the fallback 0xFF
    bool replied[max_readout_requests] = {};
};

// Indexed by ReadoutId; each run replaces its readout's record.
extern ReadoutRecord readout_records[readout_count];

inline const ReadoutRecord& readout_record(ReadoutId r)
{
    return readout_records[static_cast<int>(r)];
}

// Sends the readout's requests in ascending order, each with fallback
// 0xFF, and keeps them in its record; the RAM readout also stores its
// bytes in error_bytes. Shows nothing.
const ReadoutRecord& run_readout_requests(ReadoutId r);

// Back to the state at program start: no readout run.
void reset_readouts();
