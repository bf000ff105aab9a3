// The 16V models' `drive` scenario: ten minutes of a car on the road, made
// of a driver (the throttle), a gearbox (gear and road speed, which give the
// revs) and an engine (pressure, fuel, ignition, temperatures, charging).
// Everything is a pure function of the scenario's time and the options, so
// the same time gives the same bytes, run after run; the noise is seeded.
//
// The bytes are those the program's conversions turn back into the nearest
// values (encode_state). Not exact where the conversion has gaps: the
// temperatures (a table in steps of 1 to 5 C, flat at both ends), the
// throttle (two slopes; 30.0 to 30.7 degrees fall between them), the
// injection timing (steps of 22.5 degrees), the revs (an integer period, so
// nothing below 458 rpm but 0), and whatever lies beyond a byte's range
// (pressure 121 to 1099 mbar on the NA sensor, 61 to 2242 on the Turbo's).
//
// The figures are general engine knowledge (a small four-cylinder petrol
// engine in a hatchback), not measurements of this engine.
//
// The script, in scenario seconds:
//     0    key-on, engine stopped (12.5 V, the manifold at the air's pressure)
//     3    cranking (about 10 V); the crank turns at about 250 rpm, slower
//          than the 16-bit period can encode, so the period is pegged at
//          0xFFFF and the revs read 458 rpm
//     5    the start: a flare to about 1500 rpm, then a fast idle
//     8    idle, the VAE hunting and the revs with it
//    30    pulling away through four gears (the throttle lifts at each
//          change, the pressure dips, the revs drop by the gear ratio)
//    54    a cruise in fourth at about 2500 rpm
//   180    easing off on the overrun, down to third
//   191    one full-throttle pull through third into fourth
//   208    the overrun: throttle closed, fuel cut off
//   235    braking to a stop at lights, idle
//   275    pulling away again, a second cruise, the overrun, a stop at idle
//   600    from here the script runs again from the pull-away (30 s on),
//          the warm engine going on where it was
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "sim/drive_options.h"
#include "sim/ecu16v_model.h"

namespace sim {

// The script's length; after it the drive runs again from loop_from.
constexpr double drive_length_s = 600.0;
constexpr double drive_loop_from_s = 30.0;

// Engine revs per km/h in each gear; 0 is neutral.
constexpr std::array<double, 5> gear_rpm_per_kmh = {0.0, 125.0, 72.0, 49.0, 37.0};

enum class DrivePhase {
    KeyOn,
    Cranking,
    Starting,
    Idle,
    PullAway,     // first gear, the clutch slipping until it bites
    Accelerate,
    Shift,        // clutch down, the throttle lifted, the road speed held
    Cruise,
    FullThrottle,
    Overrun,      // in gear, throttle closed: fuel cut off above 1500 rpm
    Braking,      // clutch down, the revs falling to idle
};

// The driver and the gearbox at one moment.
struct DriveMoment {
    DrivePhase phase;
    int gear;          // engaged, 0 with the clutch down or in neutral
    double speed_kmh;
    double throttle;   // degrees
    double revs;       // rpm
};

// `seconds` of scenario time; times past the script map into its loop.
// The idle is faster while the engine is cold, hence the options.
DriveMoment drive_moment(const DriveOptions& options, double seconds);

// The engine's values at `seconds`, without noise or fault events.
EngineState drive_state(const DriveOptions& options, double seconds, bool turbo);

// The bytes the ECU sends at `seconds`: drive_state encoded, with the noise
// and the fault events.
LiveBytes drive_bytes(const DriveOptions& options, double seconds, bool turbo);

// The RAM error bits the fault events set at `seconds` (OR-ed into the
// model's own).
std::array<std::uint8_t, 3> drive_error_bits(const DriveOptions& options, double seconds);

// One --drive-event argument: "water-open[@S]" (default at 300 s) or
// "over-boost". False with `error` set.
bool parse_drive_event(const std::string& argument, DriveOptions& options, std::string& error);

// For --help.
extern const char* const drive_event_help;

} // namespace sim
