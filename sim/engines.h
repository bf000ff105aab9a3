// The models dashvane-ecusim can run, by their --engine name. A new model
// is one more row in engine_models.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "sim/line_peer.h"

namespace sim {

struct EngineModel {
    const char* name;        // the --engine argument
    const char* description;
    const char* scenarios;   // for --help: "idle (default), drive, ..."
    // The model running `scenario` (empty: its default). Null, with
    // `error` set, when it has no such scenario.
    std::unique_ptr<LinePeer> (*make)(const std::string& scenario, std::string& error);
};

extern const EngineModel engine_models[];
extern const std::size_t engine_model_count;

// Null when no model has this name.
const EngineModel* find_engine_model(const std::string& name);

} // namespace sim
