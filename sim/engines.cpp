#include "sim/engines.h"

#include "sim/ecu16v_model.h"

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

} // namespace

const EngineModel engine_models[] = {
    {"16v", "16V NA ECU, single-byte requests at 7680 baud", scenarios_16v, make_16v_na},
    {"16v-turbo", "16V Turbo ECU: as 16v, with the turbo's pressure sensor", scenarios_16v, make_16v_turbo},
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
