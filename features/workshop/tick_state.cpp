/*
 * Builds JSON from the core's current readings, error bytes and engine variant, joined with the
 * facts the caller passes in for the tick. Values and units both walk the live_values table and
 * use log_name as key, so the two objects match key for key. Nothing is kept between calls: each
 * one reads the globals afresh.
 */
#include "tick_state.h"

#include <cstdio>
#include <cstdlib>

#include "app/engine_variant.h"
#include "dashboard/fault_panel.h"
#include "ecu16v/live_data.h"
#include "ecu16v/live_values.h"
#include "shell/shell.h"

namespace {

// A value as the log writes it (six decimals), so the page, the log and a
// script comparing them agree to the digit.
double as_logged(float value)
{
    char text[64];
    // The float nearest 0.1 widens to about 0.1000000015; going through "0.100000" gives the
    // double 0.1. Even the largest float takes under 50 characters here.
    std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
    return std::strtod(text, nullptr);
}

nlohmann::ordered_json name_or_null(const char* text)
{
    // A null pointer becomes a JSON null; it must not reach the string constructor.
    return text ? nlohmann::ordered_json(text) : nlohmann::ordered_json();
}

} // namespace

nlohmann::ordered_json tick_object(const TickFacts& facts)
{
    nlohmann::ordered_json values = nlohmann::ordered_json::object();
    for (const LiveValue& v : live_values)
        values[v.log_name] = as_logged(engine_readings.*v.reading);
    nlohmann::ordered_json lamps = nlohmann::ordered_json::array();
    // Unlit lamps get a null entry, so an index in the array is the lamp's number.
    for (int lamp = 0; lamp < fault_lamp_count; ++lamp)
        lamps.push_back(name_or_null(lit_fault_lamp(lamp, error_bytes)));
    // What is absent, such as an engine not yet chosen or no running command, is sent as null, so
    // its key is still there.
    return {
        {"source", "live"},
        {"tick", facts.tick},
        {"time_ms", facts.time_ms},
        {"engine", name_or_null(facts.engine)},
        {"engine_title", engine_variant == EngineVariant::None ? nlohmann::ordered_json()
                                                               : nlohmann::ordered_json(engine_title(engine_variant))},
        {"status", facts.status},
        {"values", values},
        {"errors", {error_bytes.error1, error_bytes.error2, error_bytes.error3}},
        {"lamps", lamps},
        {"dashboard", facts.dashboard},
        {"running", facts.running.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(facts.running)},
        {"logging", facts.logging},
    };
}

nlohmann::ordered_json value_units()
{
    nlohmann::ordered_json units = nlohmann::ordered_json::object();
    for (const LiveValue& v : live_values)
        units[v.log_name] = v.unit;
    return units;
}

nlohmann::ordered_json lit_lamps()
{
    nlohmann::ordered_json lit = nlohmann::ordered_json::array();
    // Unlike the tick's lamps, unlit ones are left out, so positions here say nothing about lamp
    // numbers.
    for (int lamp = 0; lamp < fault_lamp_count; ++lamp)
        if (const char* text = lit_fault_lamp(lamp, error_bytes))
            lit.push_back(text);
    return lit;
}
