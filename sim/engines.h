// The models dashvane-ecusim can run, by their --engine name. A new model
// is one more row in engine_models.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/engine_variant.h"
#include "datalog/log_reader.h"
#include "sim/ecu16v_model.h"
#include "sim/drive_options.h"
#include "sim/line_peer.h"

namespace sim {

class ReplayRows;

// What the command line asks of a model besides its name. An option the
// engine has no use for is refused, not ignored.
struct EngineOptions {
    EngineOptions(std::string scenario = {}) : scenario(std::move(scenario)) {}

    std::string scenario;       // empty: the engine's default
    bool wake_any_rate = false; // 20V Turbo: the address byte wakes it at any rate
    std::optional<std::array<std::uint8_t, 3>> ram_errors; // 16V: the RAM error memory
    std::shared_ptr<const EngineLog> replay; // 16V: a log to play back instead of a scenario
    std::shared_ptr<ReplayRows> replay_rows; // or its rows as they are read
    bool loop = false;                       // the replay starts again after its last row
    // 16V: the scenario's clock runs `speed` times as fast as the line's,
    // from `start_s` scenario seconds.
    double speed = 1.0;
    double start_s = 0.0;
    DriveOptions drive;         // 16V, scenario drive
    bool drive_given = false;   // --ambient or --drive-event was given
    // 16V: the stored faults, what a clear request does, actuator tests unanswered.
    std::optional<std::array<std::uint8_t, 3>> eeprom_errors;
    std::optional<std::array<std::uint8_t, 16>> life_counts;
    std::optional<ClearMode> clear_mode;
    bool silent_tests = false;
};

struct EngineModel {
    const char* name;        // the --engine argument
    EngineVariant variant;   // the ECU it is; that engine's word of the programs finds it too
    const char* description;
    const char* scenarios;   // for --help: "idle (default), drive, ..."
    // The model with these options. Null, with `error` set, when it has no
    // such scenario or no use for an option.
    std::unique_ptr<LinePeer> (*make)(const EngineOptions& options, std::string& error);
};

extern const EngineModel engine_models[];
extern const std::size_t engine_model_count;

// Null when no model has this name. A model's other name (the desktop
// program's and the CLI's word for it) finds it too.
const EngineModel* find_engine_model(const std::string& name);

// The model's other --engine name, or null when it has none.
const char* other_engine_name(const EngineModel& model);

// "E1,E2,E3": three bytes (RAM or EEPROM error bytes), each decimal or 0x hex. False when it is not.
bool parse_ram_errors(const std::string& text, std::array<std::uint8_t, 3>& bytes);
// The sixteen error life counts, "C1,...,C16", each as parse_ram_errors takes a byte.
bool parse_life_counts(const std::string& text, std::array<std::uint8_t, 16>& counts);

} // namespace sim
