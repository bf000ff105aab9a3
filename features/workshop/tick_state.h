// The core's state after a tick as the API's JSON: the live values named
// as the log's header names them, the error bytes and the fault lamps in
// words. Read on the core thread, from the core's globals.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

struct TickFacts {
    long tick = 0;
    std::int64_t time_ms = 0;
    const char* engine = nullptr; // "16v-na", ...; null before one is chosen
    std::string status;           // the line's
    std::string running;          // the command under way, empty for none
    nlohmann::ordered_json logging; // null while no log runs
    std::uint64_t dashboard = 0;  // the picture's number
};

// The tick object of API.md ("source":"live").
nlohmann::ordered_json tick_object(const TickFacts& facts);

// The values' units, by the same names.
nlohmann::ordered_json value_units();

// The lit fault lamps' texts, in drawing order.
nlohmann::ordered_json lit_lamps();
