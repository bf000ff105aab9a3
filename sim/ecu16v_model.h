// The simulated 16V ECU: answers the single-byte requests from a driving
// scenario and from settable memories, enters test mode and runs the rev
// counter test. No I/O: it sits behind FakeLine in the tests and behind
// the pseudo-terminal of dashvane-ecusim.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/drive_options.h"
#include "sim/line_peer.h"

namespace sim {

// What the engine is doing, in the units the program shows.
struct EngineState {
    double revs;            // rpm, 0 when the engine stands
    double water_temp;      // degrees Celsius
    double air_temp;        // degrees Celsius
    double throttle;        // degrees
    double injector_period; // ms
    double injector_timing; // degrees
    double advance;         // degrees
    double volts;
    double pressure;        // mbar
    double vae;             // percent open
};

enum class Scenario {
    Idle,      // warm engine at about 850 rpm, nothing moving
    Drive,     // ten minutes on the road: drive_cycle.h
    ColdStart, // cranking, then a fast idle settling as the water warms
    Stopped,   // ignition on, engine standing: the state for actuator tests
};

struct ScenarioInfo {
    Scenario scenario;
    const char* name;
    const char* description;
};

extern const ScenarioInfo scenarios[];
extern const std::size_t scenario_count;

// False when no scenario has this name.
bool find_scenario(const char* name, Scenario& scenario);

// The state `t` microseconds after the start of the run.
EngineState scenario_state(Scenario scenario, Micros t);

// The raw bytes as the ECU sends them; each value is rounded to the
// nearest byte the program decodes and clamped to what the byte can hold.
struct LiveBytes {
    std::uint16_t rev_period = 0; // 30000000 / rpm, 0 when standing
    std::uint16_t injector_period = 0;
    std::uint8_t advance = 0;
    std::uint8_t pressure = 0;
    std::uint8_t air_temp = 0;
    std::uint8_t water_temp = 0;
    std::uint8_t throttle = 0;
    std::uint8_t volts = 0;
    std::uint8_t injector_timing = 0;
    std::uint8_t vae = 0;
};

// `turbo` picks the pressure sensor of the 16V Turbo.
LiveBytes encode_state(const EngineState& state, bool turbo);

// What the ECU does with the clear request (134).
enum class ClearMode {
    Clears,      // answers 134 and clears the RAM and EEPROM error bytes
    KeepsFaults, // answers 134 and clears nothing
    Silent,      // does not answer 134 and clears nothing
};

// "clears", "keeps", "silent"; false when `name` is none of them.
bool find_clear_mode(const char* name, ClearMode& mode);

class Ecu16vModel : public LinePeer {
public:
    explicit Ecu16vModel(Scenario scenario = Scenario::Idle, bool turbo = false);

    // Replies come reply_delay_us after the request. Codes the ECU does
    // not know get no reply.
    void on_byte(std::uint8_t byte, const LineConditions& line, Micros now, std::vector<Outgoing>& out) override;

    Scenario scenario;
    bool turbo;
    DriveOptions drive; // for Scenario::Drive
    // The scenario's clock: start_s at the run's start, then `speed`
    // scenario seconds to each second of the line's time.
    double speed = 1.0;
    double start_s = 0.0;
    double scenario_seconds(Micros now) const { return start_s + speed * static_cast<double>(now) / 1e6; }
    // When set, the live requests are answered from these bytes instead of
    // the scenario.
    std::optional<LiveBytes> live_override;
    Micros reply_delay_us = 2000;

    // The drive's fault events add their bits to these while they last.
    std::uint8_t ram_errors[3] = {};
    std::uint8_t eeprom_errors[3] = {};
    std::uint8_t life_counts[16] = {};
    std::uint8_t immobiliser[3] = {};

    // Every actuator code accepted (128 to 134, 140 to 143), in order.
    // Each is answered with its own code; 134 also clears the RAM and
    // EEPROM error bytes.
    std::vector<std::uint8_t> actuator_tests;
    ClearMode clear_mode = ClearMode::Clears;
    // False: the actuator tests (all but 134) get no reply and do not run.
    bool answers_tests = true;

    // Test mode: 170 answers 0xAA and enters it (0x00 when refused); 137
    // in test mode answers 0x89, then sends a zero every 100 ms for
    // rev_test_length_us and then rev_test_result (none when negative),
    // which ends test mode. 137 outside test mode answers 0x00.
    bool accepts_test_mode = true;
    bool accepts_rev_test = true;
    int rev_test_result = 0xFF;
    Micros rev_test_length_us = 2000000;
    bool in_test_mode() const { return test_mode_; }

    LiveBytes live_bytes(Micros now) const;
    std::uint8_t ram_error(int index, Micros now) const;

private:
    bool test_mode_ = false;
};

} // namespace sim
