#include "sim/engines.h"

#include "sim/ecu16v_model.h"
#include "sim/ecu20v_model.h"

namespace sim {

namespace {

std::unique_ptr<LinePeer> make_16v(const std::string& name, bool turbo, std::string& error)
{
    Scenario scenario = Scenario::Idle;
    if (!name.empty() && !find_scenario(name.c_str(), scenario)) {
        error = "the 16V ECU has no scenario \"" + name + "\"";
        return nullptr;
    }
    return std::make_unique<Ecu16vModel>(scenario, turbo);
}

std::unique_ptr<LinePeer> make_16v_na(const std::string& scenario, std::string& error)
{
    return make_16v(scenario, false, error);
}

std::unique_ptr<LinePeer> make_16v_turbo(const std::string& scenario, std::string& error)
{
    return make_16v(scenario, true, error);
}

constexpr const char* scenarios_16v = "idle (default), drive, cold-start, stopped";

// The 20V ECUs' scenarios are the ways they keep to the protocol or break it.
std::unique_ptr<LinePeer> make_20v_turbo(const std::string& name, std::string& error)
{
    Turbo20vConfig config;
    if (!name.empty() && !parse_fault20v(name, config.fault)) {
        error = "the 20V Turbo ECU has no scenario \"" + name + "\"";
        return nullptr;
    }
    return std::make_unique<Turbo20vModel>(config);
}

std::unique_ptr<LinePeer> make_20v_na(const std::string& name, std::string& error)
{
    if (!name.empty() && name != "normal" && name != "silent") {
        error = "the 20V NA ECU has no scenario \"" + name + "\"";
        return nullptr;
    }
    return std::make_unique<Na20vModel>(name == "silent");
}

// Broken over lines as --help indents them.
constexpr const char* scenarios_20v_turbo =
    "normal (default), silent-after-id, wrong-complement,\n"
    "                         missing-complement, long-block, empty-blocks,\n"
    "                         negative-length, line-dropped";

} // namespace

const EngineModel engine_models[] = {
    {"16v", "16V NA ECU, single-byte requests at 7680 baud", scenarios_16v, make_16v_na},
    {"16v-turbo", "16V Turbo ECU: as 16v, with the turbo's pressure sensor", scenarios_16v, make_16v_turbo},
    {"20v-turbo", "20V Turbo ECU: 5 baud wake-up, identification blocks at 4800 baud",
     scenarios_20v_turbo, make_20v_turbo},
    {"20v-na", "20V NA ECU: answers the probe byte 0x33 at 4800 baud", "normal (default), silent", make_20v_na},
};
const std::size_t engine_model_count = sizeof engine_models / sizeof engine_models[0];

const EngineModel* find_engine_model(const std::string& name)
{
    for (const EngineModel& m : engine_models)
        if (name == m.name)
            return &m;
    return nullptr;
}

} // namespace sim
