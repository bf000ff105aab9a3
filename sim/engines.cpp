/*
 * Turns an engine word and its options into a simulated ECU on a serial line. A lookup finds the
 * row in a constant table, by the row's own name or the name its variant has elsewhere, and the
 * row's function pointer leads to a factory. The factory checks the scenario and the options
 * before it builds anything, and a refusal is a null pointer with `error` filled in. The text
 * parsers at the end produce the fixed-size byte arrays that the options carry into the 16V
 * factory.
 */
#include "sim/engines.h"

#include <cctype>
#include <cstring>

#include "sim/ecu16v_model.h"
#include "sim/ecu20v_model.h"
#include "sim/replay.h"

namespace sim {

namespace {

// False, with `error` set, when the options ask for what this engine lacks.
bool only_options_of(const EngineOptions& options, bool wakes_up, bool has_ram_errors, const char* engine,
                     std::string& error)
{
    if (options.wake_any_rate && !wakes_up) {
        error = std::string("the ") + engine + " ECU has no 5 baud wake-up (--wake-any-rate is for 20v-turbo)";
        return false;
    }
    // From here on `has_ram_errors` stands for everything only the 16V models do: stored faults,
    // clearing, actuator tests, replay, the scenario clock and the drive. The first mismatch ends
    // the check, so one message is given even when several options are wrong.
    if (options.ram_errors && !has_ram_errors) {
        error = std::string("the ") + engine + " ECU has no RAM error memory (--ram-errors is for 16v, 16v-turbo)";
        return false;
    }
    if ((options.eeprom_errors || options.life_counts || options.clear_mode || options.silent_tests) &&
        !has_ram_errors) {
        error = std::string("the ") + engine +
                " ECU has no error memory to clear nor actuator tests (--eeprom-errors, --life-counts, --clear and "
                "--silent-tests are for 16v, 16v-turbo)";
        return false;
    }
    if ((options.replay || options.replay_rows) && !has_ram_errors) {
        error = std::string("the ") + engine + " ECU sends no live data to replay (--replay is for 16v, 16v-turbo)";
        return false;
    }
    // Exact comparison works because these are the untouched defaults. An explicit speed of 1
    // looks the same as none and passes on every engine.
    if ((options.speed != 1.0 || options.start_s != 0.0) && !has_ram_errors) {
        error = std::string("the ") + engine +
                " ECU has no scenario clock (--speed and --start are for 16v, 16v-turbo)";
        return false;
    }
    if (options.drive_given && !has_ram_errors) {
        error = std::string("the ") + engine + " ECU has no drive (--ambient and --drive-event are for 16v, 16v-turbo)";
        return false;
    }
    return true;
}

std::unique_ptr<LinePeer> make_16v(const EngineOptions& options, bool turbo, std::string& error)
{
    // Idle stays when no scenario is named, which includes every replay.
    Scenario scenario = Scenario::Idle;
    // Tested before the name is looked up, so a replay with an unknown scenario reports the
    // conflict, not the bad name.
    if ((options.replay || options.replay_rows) && !options.scenario.empty()) {
        error = "--replay plays a log instead of a scenario: give one of them";
        return nullptr;
    }
    if (!options.scenario.empty() && !find_scenario(options.scenario.c_str(), scenario)) {
        error = "the 16V ECU has no scenario \"" + options.scenario + "\"";
        return nullptr;
    }
    if (!only_options_of(options, false, true, "16V", error))
        return nullptr;
    if ((options.replay || options.replay_rows) && (options.speed != 1.0 || options.start_s != 0.0)) {
        error = "--speed and --start set a scenario's clock; a replay answers poll by poll";
        return nullptr;
    }
    // A replay leaves the scenario at Idle, so drive options given with a replay are refused here
    // too.
    if (options.drive_given && scenario != Scenario::Drive) {
        error = "--ambient and --drive-event are for --scenario drive";
        return nullptr;
    }
    if (options.drive.over_boost && !turbo) {
        error = "the 16V NA engine has no turbo to over-boost (over-boost is for 16v-turbo)";
        return nullptr;
    }
    // All settings go in through this pointer before a replay peer takes ownership of the model
    // below.
    auto model = std::make_unique<Ecu16vModel>(scenario, turbo);
    model->drive = options.drive;
    model->speed = options.speed;
    model->start_s = options.start_s;
    // Without a value the model keeps its own bytes. In a replay these last only until the first
    // row is loaded, which copies that row's error bytes over them.
    if (options.ram_errors)
        for (std::size_t i = 0; i < 3; ++i)
            model->ram_errors[i] = (*options.ram_errors)[i];
    if (options.eeprom_errors)
        for (std::size_t i = 0; i < 3; ++i)
            model->eeprom_errors[i] = (*options.eeprom_errors)[i];
    if (options.life_counts)
        for (std::size_t i = 0; i < 16; ++i)
            model->life_counts[i] = (*options.life_counts)[i];
    if (options.clear_mode)
        model->clear_mode = *options.clear_mode;
    model->answers_tests = !options.silent_tests;
    // Rows read as they come win over a whole log when both are set. The encoder gets the same
    // `turbo` as the model, since it picks raw bytes by that variant's conversions.
    if (options.replay_rows)
        return std::make_unique<ReplayPeer>(std::move(model), options.replay_rows, RowEncoder(turbo), options.loop);
    if (options.replay)
        return std::make_unique<ReplayPeer>(std::move(model), std::make_shared<LogReplayRows>(options.replay),
                                            RowEncoder(turbo), options.loop);
    return model;
}

std::unique_ptr<LinePeer> make_16v_na(const EngineOptions& options, std::string& error)
{
    return make_16v(options, false, error);
}

std::unique_ptr<LinePeer> make_16v_turbo(const EngineOptions& options, std::string& error)
{
    return make_16v(options, true, error);
}

constexpr const char* scenarios_16v = "idle (default), drive, cold-start, stopped";

// The 20V ECUs' scenarios are the ways they keep to the protocol or break it.
std::unique_ptr<LinePeer> make_20v_turbo(const EngineOptions& options, std::string& error)
{
    Turbo20vConfig config;
    // An empty name leaves the fault at the config's default.
    if (!options.scenario.empty() && !parse_fault20v(options.scenario, config.fault)) {
        error = "the 20V Turbo ECU has no scenario \"" + options.scenario + "\"";
        return nullptr;
    }
    if (!only_options_of(options, true, false, "20V Turbo", error))
        return nullptr;
    config.wake_any_rate = options.wake_any_rate;
    return std::make_unique<Turbo20vModel>(config);
}

std::unique_ptr<LinePeer> make_20v_na(const EngineOptions& options, std::string& error)
{
    const std::string& name = options.scenario;
    if (!name.empty() && name != "normal" && name != "silent") {
        error = "the 20V NA ECU has no scenario \"" + name + "\"";
        return nullptr;
    }
    if (!only_options_of(options, false, false, "20V NA", error))
        return nullptr;
    return std::make_unique<Na20vModel>(name == "silent");
}

// Broken over lines as --help indents them.
constexpr const char* scenarios_20v_turbo =
    "normal (default), silent-after-id, wrong-complement,\n"
    "                         missing-complement, long-block, empty-blocks,\n"
    "                         negative-length, line-dropped";

} // namespace

// The header's extern declaration gives this const array external linkage; without it the table
// would be private to this source.
const EngineModel engine_models[] = {
    {"16v", EngineVariant::Na16V, "16V NA ECU, single-byte requests at 7680 baud", scenarios_16v, make_16v_na},
    {"16v-turbo", EngineVariant::Turbo16V, "16V Turbo ECU: as 16v, with the turbo's pressure sensor", scenarios_16v,
     make_16v_turbo},
    {"20v-turbo", EngineVariant::Turbo20V, "20V Turbo ECU: 5 baud wake-up, identification blocks at 4800 baud",
     scenarios_20v_turbo, make_20v_turbo},
    {"20v-na", EngineVariant::Na20V, "20V NA ECU: answers the probe byte 0x33 at 4800 baud", "normal (default), silent",
     make_20v_na},
};
const std::size_t engine_model_count = sizeof engine_models / sizeof engine_models[0];

// The programs' --engine word where it differs from the model's, so a user
// can copy one command line into the other.
const char* other_engine_name(const EngineModel& model)
{
    // Dereferenced unchecked, so each row's variant must have an engine entry.
    const char* word = engine_by_variant(model.variant)->name;
    return std::strcmp(word, model.name) == 0 ? nullptr : word;
}

const EngineModel* find_engine_model(const std::string& name)
{
    // The first matching row wins, so a word must not belong to two rows. The pointer returned
    // stays valid for the whole run.
    for (const EngineModel& m : engine_models)
        if (name == m.name || name == engine_by_variant(m.variant)->name)
            return &m;
    return nullptr;
}

namespace {

// Accepts exactly `count` numbers parted by single commas, without spaces or signs. On false,
// earlier entries may already be written, so `bytes` must not be used.
bool parse_bytes(const std::string& text, std::uint8_t* bytes, std::size_t count)
{
    std::size_t at = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0 && (at >= text.size() || text[at++] != ','))
            return false;
        unsigned base = 10;
        // `at` never passes the end of the text, where compare would throw; at the end itself it
        // simply does not match.
        if (text.compare(at, 2, "0x") == 0 || text.compare(at, 2, "0X") == 0) {
            base = 16;
            at += 2;
        }
        unsigned value = 0;
        std::size_t digits = 0;
        for (; at < text.size(); ++at, ++digits) {
            // The unsigned cast matters: tolower is undefined for a negative char.
            char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[at])));
            // A character that is no digit in this base becomes `base` and ends the number. In
            // "1f" the f stops a decimal number and then fails as a missing comma.
            unsigned d = c >= '0' && c <= '9' ? static_cast<unsigned>(c - '0')
                         : base == 16 && c >= 'a' && c <= 'f' ? static_cast<unsigned>(c - 'a' + 10)
                                                              : base;
            if (d >= base)
                break;
            value = value * base + d;
            // Testing after each digit keeps `value` from overflowing however long the text is.
            // "256" goes 2, 25, 256 and fails; "0x1F" goes 1, then 1 * 16 + 15 = 31.
            if (value > 0xFF)
                return false;
        }
        // Catches an empty entry, as in "1,,2", and a bare "0x".
        if (digits == 0)
            return false;
        bytes[i] = static_cast<std::uint8_t>(value);
    }
    // Leftover text fails: with three bytes wanted, "1,2,3,4" stops before ",4".
    return at == text.size();
}

} // namespace

bool parse_ram_errors(const std::string& text, std::array<std::uint8_t, 3>& bytes)
{
    return parse_bytes(text, bytes.data(), bytes.size());
}

bool parse_life_counts(const std::string& text, std::array<std::uint8_t, 16>& counts)
{
    return parse_bytes(text, counts.data(), counts.size());
}

} // namespace sim
