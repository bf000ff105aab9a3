// The diagnostic commands of the 16V ECUs: error-memory and immobiliser
// readouts, clearing the error memory, the actuator tests, the rev counter
// test. Each runs to its end inside its menu command and sends its
// requests whatever engine is chosen; with no port every request gets its
// fallback (0xFF for the readouts, shown as "ff").
#pragma once

#include <cstdint>

#include "ecu16v/ecu_query.h"

// The readouts (their table and records in readouts.h): requests in
// ascending order, fallback 0xFF, the replies in hex in an information box
// owned by the main window. The RAM readout also stores its replies in
// error_bytes.
void read_ram_errors();
void read_eeprom_errors();
void read_error_life_counts();
void read_immobiliser_status();

// Asks `text` in a "Think twice :)" yes/no box; only on Yes sends
// `command` (fallback 0). Nothing else is shown; the reply goes only to
// command_record.
void confirm_and_send(const char* text, EcuCommand command);

// What the last confirmed one-byte command (clear, an actuator test) got,
// kept for the headless programs; the window does not look at it.
struct CommandRecord {
    unsigned sequence = 0; // counts confirm_and_send's calls
    EcuCommand command{};
    bool confirmed = false; // answered Yes, so the request was sent
    bool replied = false;
    std::uint8_t reply = 0;
};
extern CommandRecord command_record;

// The confirmation's middle line of `command` (the clear or an actuator
// test); null for any other.
const char* confirmation_middle(EcuCommand command);

// Back to the state at program start: no record of any command or readout.
void reset_diagnostics();

// How long the rev counter test waits for its result byte, in line time.
// The ECU sends zeros while the counter shows 3750 rpm for two seconds.
constexpr std::int64_t rev_counter_result_wait_ms = 10000;

// Asks, then with engine_variant None for its whole length (so the ticks
// in its boxes neither poll nor redraw): engine-running check, test mode,
// the test request, the wait for a non-zero result byte (bounded, above),
// and one box with the outcome. engine_variant is restored on every path.
void run_rev_counter_test();

// The command handlers of the confirmed one-byte commands.
void clear_error_codes();
void test_fuel_pump();
void test_injector_sequence();
void test_spark_coil();
void test_vae();
void test_overboost();
void test_power_module_2();
void test_injector_1();
void test_injector_2();
void test_injector_3();
void test_injector_4();
