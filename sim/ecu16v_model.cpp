/*
 * Plays a 16V ECU that answers one-byte requests, most of them with a single byte. For a live
 * value, the time picks an engine state from the scenario, encode_state turns it into raw bytes,
 * and on_byte sends the one asked for; the drive scenario has its bytes made by drive_bytes
 * instead. Fault bytes and the test-mode flag live in the model and are changed by requests, so
 * the order of requests matters: the rev counter test is refused unless test mode was entered
 * first.
 */
#include "sim/ecu16v_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ecu16v/ecu_query.h"
#include "ecu16v/live_data.h"
#include "sim/drive_cycle.h"

namespace sim {

const ScenarioInfo scenarios[] = {
    {Scenario::Idle, "idle", "warm engine idling at about 850 rpm"},
    {Scenario::Drive, "drive",
     "ten minutes on the road: start, idle, gears, cruise, a full-throttle pull, overrun, lights"},
    {Scenario::ColdStart, "cold-start", "cranking, then a fast idle that settles as the water warms"},
    {Scenario::Stopped, "stopped", "ignition on, engine standing (for the actuator and rev counter tests)"},
};
const std::size_t scenario_count = sizeof scenarios / sizeof scenarios[0];

// The match is exact and case-sensitive; on failure `scenario` keeps the value the caller gave it.
bool find_scenario(const char* name, Scenario& scenario)
{
    for (const ScenarioInfo& s : scenarios) {
        if (std::strcmp(s.name, name) == 0) {
            scenario = s.scenario;
            return true;
        }
    }
    return false;
}

namespace {

// The values are positional, in the order EngineState declares its fields, as in the other brace
// lists below; reordering the fields would silently change what each number means.
constexpr EngineState idle_state{850.0, 90.0, 30.0, 0.5, 2.6, 360.0, 12.0, 14.1, 380.0, 32.0};

// Limits the value before the caller casts it, because converting an out-of-range double to an
// integer type is undefined in C++.
double clamp_round(double v, double lo, double hi)
{
    return std::clamp(std::round(v), lo, hi);
}

std::uint8_t byte_of(double v)
{
    return static_cast<std::uint8_t>(clamp_round(v, 0.0, 255.0));
}

// The raw byte whose table entry is nearest, from the sensor's range.
std::uint8_t temperature_byte(double celsius)
{
    // Starting at the low end and replacing only on a strictly smaller difference means that a
    // tie, as in a flat stretch of the table, goes to the lowest raw byte. A temperature beyond
    // the table gets the nearest entry, not an error.
    int best = 32;
    for (int raw = 32; raw <= 223; ++raw)
        if (std::fabs(temperature_table[raw] - celsius) < std::fabs(temperature_table[best] - celsius))
            best = raw;
    return static_cast<std::uint8_t>(best);
}

} // namespace

EngineState scenario_state(Scenario scenario, Micros t)
{
    double s = static_cast<double>(t) / 1e6;
    switch (scenario) {
    case Scenario::Idle:
        return idle_state;
    case Scenario::Drive:
        // Default options and the non-turbo engine: live_bytes handles the drive before it gets
        // here, so a model's own drive settings have no effect on this branch.
        return drive_state(DriveOptions{}, s, false);
    case Scenario::ColdStart: {
        if (s < 2.0)
            return {500.0, -5.0, -5.0, 0.5, 8.0, 360.0, 5.0, 10.2, 950.0, 80.0};
        // Runs from 0 at 2 s to 1 at 60 s and stays there, taking the revs from 1450 to 950. The
        // water has its own pace and reaches its 60 degree limit only at about 87 s.
        double settle = std::min(1.0, (s - 2.0) / 58.0);
        EngineState e{};
        e.revs = 1450.0 - 500.0 * settle;
        e.water_temp = std::min(60.0, -5.0 + 0.75 * s);
        e.air_temp = -5.0 + 0.1 * std::min(s, 60.0);
        e.throttle = 0.5;
        e.injector_period = 6.0 - 2.5 * settle;
        e.injector_timing = 360.0;
        e.advance = 8.0 + 4.0 * settle;
        e.volts = 14.3;
        e.pressure = 450.0 - 60.0 * settle;
        e.vae = 60.0 - 25.0 * settle;
        return e;
    }
    case Scenario::Stopped:
        return {0.0, 20.0, 20.0, 0.5, 0.0, 360.0, 0.0, 12.4, 1013.0, 0.0};
    }
    return idle_state;
}

LiveBytes encode_state(const EngineState& e, bool turbo)
{
    LiveBytes b;
    // A period is inverse to the revs: 850 rpm gives 30000000 / 850 = 35294. Zero revs would
    // divide by zero, so a standing engine is sent as 0, and the lower limit of 1 keeps that value
    // for it alone.
    b.rev_period = e.revs > 0.0 ? static_cast<std::uint16_t>(clamp_round(30000000.0 / e.revs, 1.0, 65535.0)) : 0;
    b.injector_period = static_cast<std::uint16_t>(clamp_round(e.injector_period * 250.0, 0.0, 65535.0));
    b.advance = byte_of(e.advance * 4.0);
    // The two sensors have different scales, so `turbo` must match the one the reader assumes: 380
    // mbar gives 67 on the first formula's counterpart for the non-turbo engine, but 37 on the
    // turbo's.
    b.pressure = turbo ? byte_of((e.pressure * 0.75 - 45.63) / 6.4161) : byte_of((e.pressure * 0.75 - 91.0) / 2.8758);
    b.air_temp = temperature_byte(e.air_temp);
    b.water_temp = temperature_byte(e.water_temp);
    // The sensor's two slopes meet between 170 and 171.
    b.throttle = e.throttle < 30.35 ? static_cast<std::uint8_t>(clamp_round((e.throttle + 1.41) / 0.1848, 0.0, 170.0))
                                    : static_cast<std::uint8_t>(clamp_round((e.throttle + 90.0) / 0.7058, 171.0, 255.0));
    b.volts = byte_of(e.volts / 0.0628);
    b.injector_timing = byte_of((720.0 - e.injector_timing) * 4.0 / 90.0);
    b.vae = byte_of(e.vae * 255.0 / 100.0);
    return b;
}

Ecu16vModel::Ecu16vModel(Scenario scenario, bool turbo) : scenario(scenario), turbo(turbo) {}

LiveBytes Ecu16vModel::live_bytes(Micros now) const
{
    // An override replaces the whole set of live bytes, ahead of any scenario, and gets no noise
    // or fault events added.
    if (live_override)
        return *live_override;
    const double s = scenario_seconds(now);
    if (scenario == Scenario::Drive)
        return drive_bytes(drive, s, turbo);
    return encode_state(scenario_state(scenario, static_cast<Micros>(s * 1e6)), turbo);
}

std::uint8_t Ecu16vModel::ram_error(int index, Micros now) const
{
    // The drive's fault bits are worked out anew at each request and never stored, so ClearErrors
    // wipes `own` but an event that is still active shows again at the next read. The index must
    // be 0 to 2.
    std::uint8_t own = ram_errors[index];
    if (scenario != Scenario::Drive)
        return own;
    const auto events = drive_error_bits(drive, scenario_seconds(now));
    return static_cast<std::uint8_t>(own | events[static_cast<std::size_t>(index)]);
}

// The rate is not checked: Wine reports a non-standard rate such as 7680
// as set while the tty keeps another, so it says little on a pty.
void Ecu16vModel::on_byte(std::uint8_t byte, const LineConditions&, Micros now, std::vector<Outgoing>& out)
{
    Micros at = now + reply_delay_us;
    auto reply = [&](std::uint8_t b) { out.push_back({at, b}); };
    // Evaluated per request, so the high and low halves of a period are each taken at the time of
    // their own request.
    auto live = [&] { return live_bytes(now); };

    // Sixteen codes map straight onto the table: 35 reads life_counts[3].
    if (byte >= 32 && byte <= 47) {
        reply(life_counts[byte - 32]);
        return;
    }
    switch (static_cast<EcuCommand>(byte)) {
    case EcuCommand::RevPeriodHigh: reply(static_cast<std::uint8_t>(live().rev_period >> 8)); return;
    case EcuCommand::RevPeriodLow: reply(static_cast<std::uint8_t>(live().rev_period & 0xFF)); return;
    case EcuCommand::InjectorPeriodHigh: reply(static_cast<std::uint8_t>(live().injector_period >> 8)); return;
    case EcuCommand::InjectorPeriodLow: reply(static_cast<std::uint8_t>(live().injector_period & 0xFF)); return;
    case EcuCommand::Advance: reply(live().advance); return;
    case EcuCommand::Pressure: reply(live().pressure); return;
    case EcuCommand::AirTemp: reply(live().air_temp); return;
    case EcuCommand::WaterTemp: reply(live().water_temp); return;
    case EcuCommand::Throttle: reply(live().throttle); return;
    case EcuCommand::Volts: reply(live().volts); return;
    case EcuCommand::InjectorTiming: reply(live().injector_timing); return;
    case EcuCommand::Vae: reply(live().vae); return;
    case EcuCommand::RamError1:
    case EcuCommand::RamError2:
    case EcuCommand::RamError3: reply(ram_error(byte - 15, now)); return;
    case EcuCommand::EepromError1:
    case EcuCommand::EepromError2:
    case EcuCommand::EepromError3: reply(eeprom_errors[byte - 29]); return;
    case EcuCommand::ImmobiliserUnivas:
    case EcuCommand::ImmobiliserEevas:
    case EcuCommand::ImmobiliserCrdvas: reply(immobiliser[byte - 113]); return;
    case EcuCommand::ClearErrors:
        // Silent neither replies nor records the request. KeepsFaults echoes the code just as
        // Clears does but leaves the fault bytes, so the echo alone doesn't tell the program that
        // anything was cleared.
        if (clear_mode == ClearMode::Silent)
            return;
        if (clear_mode == ClearMode::Clears) {
            std::memset(ram_errors, 0, sizeof ram_errors);
            std::memset(eeprom_errors, 0, sizeof eeprom_errors);
        }
        actuator_tests.push_back(byte);
        reply(byte);
        return;
    case EcuCommand::TestFuelPump:
    case EcuCommand::TestInjectorSequence:
    case EcuCommand::TestSparkCoil:
    case EcuCommand::TestVae:
    case EcuCommand::TestOverboost:
    case EcuCommand::TestPowerModule2:
    case EcuCommand::TestInjector1:
    case EcuCommand::TestInjector2:
    case EcuCommand::TestInjector3:
    case EcuCommand::TestInjector4:
        if (!answers_tests)
            return;
        actuator_tests.push_back(byte);
        reply(byte);
        return;
    case EcuCommand::EnterTestMode:
        // Assigned either way, so a refused request also ends a test mode entered earlier.
        test_mode_ = accepts_test_mode;
        reply(test_mode_ ? 0xAA : 0x00);
        return;
    case EcuCommand::TestRevCounter:
        if (!test_mode_ || !accepts_rev_test) {
            reply(0x00);
            return;
        }
        reply(0x89);
        // The whole test is queued in this one call, with later times: for a length of 300000,
        // zeros follow the 0x89 by 100, 200 and 300 ms and the result by 400 ms. A negative result
        // means that no final byte is sent.
        for (Micros t = 100000; t <= rev_test_length_us; t += 100000)
            out.push_back({at + t, 0x00});
        if (rev_test_result >= 0)
            out.push_back({at + rev_test_length_us + 100000, static_cast<std::uint8_t>(rev_test_result)});
        // Test mode ends as soon as the run is queued, so a second run needs EnterTestMode again.
        test_mode_ = false;
        return;
    default:
        return; // 11, 14 and every code outside the table
    }
}

// As with find_scenario, an unknown name leaves `mode` untouched.
bool find_clear_mode(const char* name, ClearMode& mode)
{
    static const struct {
        const char* name;
        ClearMode mode;
    } modes[] = {{"clears", ClearMode::Clears}, {"keeps", ClearMode::KeepsFaults}, {"silent", ClearMode::Silent}};
    for (const auto& m : modes)
        if (std::strcmp(name, m.name) == 0) {
            mode = m.mode;
            return true;
        }
    return false;
}

} // namespace sim
