// The 16V actuator tests as the programs beyond the window report them:
// how long each runs, by the words of its own confirmation, and whether
// the ECU answered the request the core sent.
//
//   F find_actuator_test    - the row of a test, by its request code
//   F recorded_test_start   - the core's record of the last confirmed request
//   F test_start_text       - "fuel pump test: ECU answered ..."
//   F test_end_text         - "fuel pump test: ECU answered, 30 s over"
//   F live_values_text      - the live values as a tick leaves them
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "ecu16v/ecu_query.h"

struct ActuatorTest {
    EcuCommand command;
    const char* name;     // "fuel pump test"
    const char* quoted;   // the duration as the confirmation words it
    int seconds;          // what the wait lasts
    const char* assumed;  // null, or how `seconds` was read from `quoted`
};

// Every actuator test the confirmations name, rev counter aside (it
// reports its own outcome). Null for another code.
const ActuatorTest* find_actuator_test(EcuCommand command);
extern const ActuatorTest actuator_tests[];
extern const int actuator_test_count;

// What the last confirmed one-byte command got (the core's record).
struct TestStart {
    const ActuatorTest* test = nullptr; // null when the last command was no test
    bool sent = false;                  // confirmed, so the request went out
    bool answered = false;
    std::uint8_t reply = 0;
};
TestStart recorded_test_start();

std::string test_start_text(const TestStart& start);
// `over`: the wait ran its length; otherwise it was ended early.
std::string test_end_text(const TestStart& start, bool over);
nlohmann::ordered_json test_start_json(const TestStart& start);

// "revs 850 rpm  water temp 80 C ..." from engine_readings.
std::string live_values_text();
