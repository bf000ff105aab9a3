// The readouts a script can use: the outcome box of ram, eeprom, ages and
// immobiliser on stdout (the box text unchanged), or as one JSON object.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "cli_window_host.h"
#include "ecu16v/readouts.h"

struct Readout {
    const char* name;      // the CLI's command
    unsigned command;      // its menu command
    ReadoutId id;          // its row of the core's table, caption and all
    bool fault_lamps;      // the RAM readout: the lamps the panel would light
};

// Null when `name` is no readout.
const Readout* find_readout(const std::string& name);

// Runs the readout with its outcome box on stdout and the box's bytes in
// words below it, prompts and other boxes staying on stderr. With `json` stdout gets one object instead: `object`
// (which may already hold the identification) with the readout added.
// No reply to any of its requests ends it with "no reply from the ECU"
// and 1; a stop signal during it
// prints no box, only that it was interrupted. Returns the exit code.
int run_readout(CliWindowHost& host, const Readout& readout, bool json, nlohmann::ordered_json object);
