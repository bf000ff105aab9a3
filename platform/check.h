// dashvane-cli check: the cable and the port tried before driving. One
// table per port, a row per check with its verdict (ok / warn / fail) and
// the reason with its figure.
//
// Passive checks (device and driver from sysfs or SETUPAPI, open and
// exclusive use, the rates the driver reports, the latency timer) run on
// every port checked; the active ones (break toggling, echo, a live poll, the 20V
// wake-up) write bytes and run on a named port only. The bytes written are
// live-data request codes (0x01 to 0x11), and for a 20V engine its own
// wake-up or probe byte; never an actuator, clear or test code.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "serial/line_port.h"

// Where the check looks and writes: one per platform.
#include "check_environment.h"

struct CheckOptions {
    std::string port;    // empty: every port listed, passive checks only
    unsigned engine = 0; // the engine's menu command, 0 for none
    bool json = false;   // each table as one JSON object on a line of its own
};


// The exit code: 0 nothing failed, 1 a check failed, 3 no serial port
// listed, 4 the named port cannot be opened (or is no serial device).
int run_check(const CheckOptions& options, const CheckEnvironment& env);

// The same rows on the line this program holds open (the workshop's), at
// `path`, for the engine of that menu command (0 for none): the passive
// ones on the device the port lends, the open row saying this program
// holds it, the active ones through the port, which is then set back as it
// was (rate, read time-out). The table as `--json` prints it, with the
// "outcome" line beside (null with no engine).
nlohmann::ordered_json check_held_line(LinePort& port, const std::string& path, unsigned engine_command,
                                       const CheckEnvironment& env);
