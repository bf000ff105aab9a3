// The 16V ECU's error memories in words, for every program beyond the
// window: the RAM error bytes by the names of the fault panel's lamps,
// the stored faults (EEPROM) and the life counts as numbers, and the clear
// request judged by reading the memories again.
//
// Principles: the bytes come from the core's readout records (what was
// sent, what came back, whether anything came), never from a box's text.
// Nothing here prints or asks: the read_ and check_ functions send their
// requests on the calling thread (the one that owns the line, the core
// thread) and return records; the render functions are pure.
//
//   F ram_fault_words       - the set bits of three RAM error bytes, named
//   F read_fault_report     - RAM, stored faults and life counts from the ECU
//   F fault_report_text     - a report as lines for a person
//   F fault_report_json     - the same content as one JSON object
//   F recorded_*            - one part from the core's last readout record
//   F check_clear           - after the clear request: the memories read again
//   F clear_report_text/json
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// One request of a readout and what it got.
struct ReadoutByte {
    std::uint8_t code = 0;  // the request code sent
    std::uint8_t byte = 0;  // the reply; the fallback 0xFF when none came
    bool replied = false;   // a byte came (0xFF from a silent ECU is no reply)
};

// One set bit of the RAM error bytes in words.
struct FaultWord {
    int error_byte = 0;      // 1, 2 or 3
    std::uint8_t bit = 0;    // the bit's value, 0x01 to 0x80
    bool lamp = false;       // it lights a lamp of the panel (error bytes 1, 2)
    std::string text;        // "Knock", "Maximum enrichment",
                             // "error byte 2, bit 0x08: set (no lamp for it)",
                             // "error byte 3, bit 0x04: set (it words lamp
                             //  Water temperature, which is off)"
};

// Error byte 3's bits word lit lamps: a bit that words a lit lamp is told
// by that lamp's text and has no word of its own; one whose lamps are all
// off gets the "which is off" word; bit 0x08 words nothing ("no lamp").
std::vector<FaultWord> ram_fault_words(std::uint8_t error1, std::uint8_t error2, std::uint8_t error3);

struct RamFaults {
    ReadoutByte bytes[3];          // requests 15, 16, 17
    bool answered = false;         // all three replied
    std::vector<FaultWord> faults; // empty unless answered; lamps in panel order, then the rest
};

// The EEPROM bytes 29 to 31: the program knows no names for their bits.
struct StoredFaults {
    ReadoutByte bytes[3];
    bool answered = false;
    bool any_set = false;  // answered and some byte non-zero
};

struct LifeCount {
    const char* label = ""; // "Throttle" ... "Cam", as the life-count box has them
    ReadoutByte count;
};

struct LifeCounts {
    LifeCount counts[16]; // requests 32 to 47
    bool answered = false;
};

struct FaultReport {
    RamFaults ram;
    StoredFaults stored;
    LifeCounts life;
};

// From the bytes alone (the records of a readout already run, or a test's).
RamFaults ram_faults_of(const ReadoutByte (&bytes)[3]);
StoredFaults stored_faults_of(const ReadoutByte (&bytes)[3]);

// Sends the RAM, EEPROM and life-count readouts' requests (15-17, 29-31,
// 32-47) through the core, each with the readout's fallback, with no box;
// the RAM bytes go to error_bytes as the RAM readout leaves them. Blocks
// for up to 22 read time-outs with a silent ECU. Core thread only.
FaultReport read_fault_report();

// The faults first ("RAM: Knock", ...), "no fault set" where none is, "no
// reply" for a readout the ECU did not answer; lines end in '\n'.
std::string fault_report_text(const FaultReport& report);
// {"ram": {"replied", "bytes": [...], "faults": [{"byte", "bit", "lamp",
// "text"}]}, "stored": {...}, "life_counts": [{"label", "count",
// "replied"}]}; a byte that did not come is null.
nlohmann::ordered_json fault_report_json(const FaultReport& report);

// The report's parts alone, as fault_report_text and _json word them.
std::string ram_faults_text(const RamFaults& ram);
std::string stored_faults_text(const StoredFaults& stored);
std::string life_counts_text(const LifeCounts& life);
nlohmann::ordered_json ram_faults_json(const RamFaults& ram);
nlohmann::ordered_json stored_faults_json(const StoredFaults& stored);
nlohmann::ordered_json life_counts_json(const LifeCounts& life);

// The same from the core's record of the last run of each readout (the
// window's command or read_fault_report); a readout not yet run is all
// "no reply".
RamFaults recorded_ram_faults();
StoredFaults recorded_stored_faults();
LifeCounts recorded_life_counts();

// The outcome of a clear request, judged by reading the memories again.
enum class ClearOutcome {
    Cleared,    // the ECU answered the request and RAM holds no fault
    StillSet,   // RAM still holds faults (or the re-read got no reply)
    NoReply,    // no reply to the clear request: unknown whether cleared
    NotSent,    // the question was declined: nothing was sent
};

struct ClearReport {
    ClearOutcome outcome = ClearOutcome::NotSent;
    ReadoutByte request;  // code 134 and its reply
    RamFaults ram;        // read again after the request
    StoredFaults stored;  // read again after the request
};

// After the core's clear command ran (its confirmation answered): reads
// the core's record of the request, then the RAM and EEPROM bytes again
// (nothing when it was not sent). Core thread only; prints nothing.
ClearReport check_clear();

// "cleared: no fault in RAM", "still set: NAMES", "no reply from the ECU
// to the clear request: whether anything was cleared is unknown; run
// faults", then the stored faults' line. The exit code a program gives:
// 0 for Cleared, 1 otherwise.
std::string clear_report_text(const ClearReport& report);
nlohmann::ordered_json clear_report_json(const ClearReport& report);
int clear_exit_code(const ClearReport& report);
