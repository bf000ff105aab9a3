// The diagnostic commands of the 16V ECUs: error-memory and immobiliser
// readouts, clearing the error memory, the actuator tests, the rev counter
// test. Each runs to its end inside its menu command and sends its
// requests whatever engine is chosen; with no port every request gets its
// fallback (0xFF for the readouts, shown as "ff").
#pragma once

#include <cstdint>

#include "ecu16v/ecu_query.h"

// The readouts: requests in ascending order, fallback 0xFF, the replies
// in hex in an information box owned by the main window. The RAM readout
// also stores its replies in error_bytes.
void read_ram_errors();
void read_eeprom_errors();
void read_error_life_counts();
void read_immobiliser_status();

// Asks `text` in a "Think twice :)" yes/no box; only on Yes sends
// `command` (fallback 0) and drops the reply. Nothing else is shown.
void confirm_and_send(const char* text, EcuCommand command);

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
