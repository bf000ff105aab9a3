#include "sim/drive_cycle.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace sim {

namespace {

constexpr double two_pi = 6.283185307179586;
constexpr double ambient_mbar = 1013.0;
constexpr double closed_throttle = 0.3; // degrees: the stop screw
constexpr double full_throttle = 84.0;
constexpr double running_from_s = 5.0;  // the engine fires

struct Segment {
    DrivePhase phase;
    double seconds;
    int gear;          // the gear driven in; for a shift, the gear it ends in
    double end_kmh;    // where the speed is going (ignored where it is held)
    double throttle;   // PullAway, Accelerate: the driver's foot
};

using P = DrivePhase;

// Pulling away through four gears: 24 s.
const Segment pull_away[] = {
    {P::PullAway, 5.0, 1, 22.0, 18.0}, {P::Shift, 0.8, 2, 0, 0}, {P::Accelerate, 5.2, 2, 42.0, 22.0},
    {P::Shift, 0.8, 3, 0, 0},          {P::Accelerate, 6.2, 3, 58.0, 20.0}, {P::Shift, 0.8, 4, 0, 0},
    {P::Accelerate, 5.2, 4, 67.0, 14.0},
};

std::vector<Segment> make_script()
{
    std::vector<Segment> s = {
        {P::KeyOn, 3.0, 0, 0, 0},
        {P::Cranking, 2.0, 0, 0, 0},
        {P::Starting, 3.0, 0, 0, 0},
        {P::Idle, 22.0, 0, 0, 0},
    };
    s.insert(s.end(), std::begin(pull_away), std::end(pull_away));
    s.insert(s.end(), {
                          {P::Cruise, 126.0, 4, 0, 0},
                          {P::Overrun, 10.0, 4, 45.0, 0},
                          {P::Shift, 0.8, 3, 0, 0},
                          {P::FullThrottle, 12.2, 3, 115.0, 0},
                          {P::Shift, 0.6, 4, 0, 0},
                          {P::FullThrottle, 4.4, 4, 125.0, 0},
                          {P::Overrun, 27.0, 4, 55.0, 0},
                          {P::Braking, 10.0, 0, 0, 0},
                          {P::Idle, 30.0, 0, 0, 0},
                      });
    s.insert(s.end(), std::begin(pull_away), std::end(pull_away));
    s.insert(s.end(), {
                          {P::Cruise, 236.0, 4, 0, 0},
                          {P::Overrun, 20.0, 4, 40.0, 0},
                          {P::Braking, 10.0, 0, 0, 0},
                          {P::Idle, 35.0, 0, 0, 0},
                      });
    return s;
}

const std::vector<Segment> script = make_script();
const int segment_count = static_cast<int>(script.size());

double clamp01(double x)
{
    return std::clamp(x, 0.0, 1.0);
}

double smoothstep(double x)
{
    x = clamp01(x);
    return x * x * (3.0 - 2.0 * x);
}

double script_time(double seconds)
{
    if (seconds < drive_length_s)
        return std::max(seconds, 0.0);
    return drive_loop_from_s + std::fmod(seconds - drive_length_s, drive_length_s - drive_loop_from_s);
}

// --- the engine's warmth, which the idle speed needs ---------------------------

constexpr double thermostat_c = 88.0;

double warm_up_seconds(const DriveOptions& o)
{
    return std::clamp(390.0 * (thermostat_c - o.ambient_c) / 73.0, 60.0, 900.0);
}

// Seconds into the fan's 125 s cycle once the engine is warm (the first
// starts at 88 C, on the way up), or negative before.
double fan_cycle(const DriveOptions& o, double seconds)
{
    const double warm = seconds - running_from_s - warm_up_seconds(o);
    return warm < 0.0 ? -1.0 : std::fmod(warm + 40.0, 125.0);
}

// The coolant: from the air's temperature up to the thermostat's 88 C
// (slower from a colder start), then rising to 91 C in 100 s and falling
// to 86 C in 25 s as the fan cuts in and out. It stays below 92 so that a
// count of noise never reads into the gauge's yellow band (the table's
// step there is 3 C).
double water_temp(const DriveOptions& o, double seconds)
{
    const double ta = o.ambient_c;
    if (seconds < running_from_s || ta >= thermostat_c)
        return ta;
    const double run = seconds - running_from_s;
    const double cycle = fan_cycle(o, seconds);
    if (cycle < 0.0)
        return ta + (thermostat_c - ta) * (1.0 - std::pow(1.0 - run / warm_up_seconds(o), 1.6));
    return cycle < 100.0 ? 86.0 + 5.0 * cycle / 100.0 : 91.0 - 5.0 * (cycle - 100.0) / 25.0;
}

bool fan_on(const DriveOptions& o, double seconds)
{
    return fan_cycle(o, seconds) >= 100.0;
}

// 0 for an engine at 60 C or more, 1 at 15 C and below.
double coldness(const DriveOptions& o, double seconds)
{
    return clamp01((60.0 - water_temp(o, seconds)) / 45.0);
}

// The idle speed: fast while cold, and hunting as the VAE does.
double idle_revs(const DriveOptions& o, double seconds)
{
    return 850.0 + 400.0 * coldness(o, seconds) + 30.0 * std::sin(two_pi * seconds / 2.7);
}

// --- the driver and the gearbox -------------------------------------------------

struct Position {
    int index;
    double u; // seconds into the segment
};

Position find(double t)
{
    double start = 0.0;
    for (int i = 0; i < segment_count; ++i) {
        if (t < start + script[i].seconds || i == segment_count - 1)
            return {i, std::min(t - start, script[i].seconds)};
        start += script[i].seconds;
    }
    return {segment_count - 1, 0.0};
}

int previous_index(int i)
{
    // The script's last idle leads into the loop's pull-away.
    return i > 0 ? i - 1 : segment_count - 1;
}

// The cruise: the foot wandering between about 8 and 15 degrees, and the
// speed following what it gives above the road's load.
double cruise_throttle(double u)
{
    return 11.5 + 2.2 * std::sin(two_pi * u / 29.0 + 0.5) + 1.0 * std::sin(two_pi * u / 7.3);
}

double cruise_speed(double start_kmh, double u)
{
    const double w1 = two_pi / 29.0, w2 = two_pi / 7.3;
    const double area = -(2.2 / w1) * (std::cos(w1 * u + 0.5) - std::cos(0.5)) + (1.0 / w2) * (1.0 - std::cos(w2 * u));
    return start_kmh + 0.25 * area;
}

double segment_speed(int i, double u, double start_kmh)
{
    const Segment& s = script[i];
    const double f = s.seconds > 0 ? u / s.seconds : 1.0;
    switch (s.phase) {
    case P::PullAway:
    case P::Accelerate:
    case P::FullThrottle:
    case P::Overrun: return start_kmh + (s.end_kmh - start_kmh) * f;
    case P::Cruise: return cruise_speed(start_kmh, u);
    case P::Braking: return start_kmh * (1.0 - f);
    case P::Shift: return start_kmh;
    default: return 0.0;
    }
}

// The speed each segment starts at, computed once.
const std::vector<double>& start_speeds()
{
    static const std::vector<double> speeds = [] {
        std::vector<double> v(static_cast<std::size_t>(segment_count));
        double kmh = 0.0;
        for (int i = 0; i < segment_count; ++i) {
            v[static_cast<std::size_t>(i)] = kmh;
            kmh = segment_speed(i, script[i].seconds, kmh);
        }
        return v;
    }();
    return speeds;
}

double speed_at(int i, double u)
{
    return segment_speed(i, u, start_speeds()[static_cast<std::size_t>(i)]);
}

// What the foot aims at in segment i, before the change from the last.
double aimed_throttle(int i, double u)
{
    const Segment& s = script[i];
    switch (s.phase) {
    case P::PullAway: return closed_throttle + (s.throttle - closed_throttle) * smoothstep(u / 1.5);
    case P::Accelerate: return s.throttle;
    case P::FullThrottle: return full_throttle;
    case P::Cruise: return cruise_throttle(u);
    default: return closed_throttle;
    }
}

double throttle_at(int i, double u)
{
    // A lift for a change is quick; other moves of the foot take half a second.
    const double move = script[i].phase == P::Shift ? 0.25 : 0.5;
    const int before = previous_index(i);
    const double from = aimed_throttle(before, script[before].seconds);
    return from + (aimed_throttle(i, u) - from) * smoothstep(u / move);
}

// A shift and the braking start from the revs the segment before ended
// with; `depth` only bounds that look back.
double revs_at(const DriveOptions& o, double seconds, int i, double u, int depth = 0);

double end_revs(const DriveOptions& o, double seconds, int i, double u_now, int depth)
{
    // The revs the previous segment ended with, at the moment it ended.
    const int before = previous_index(i);
    const double end = seconds - u_now;
    return revs_at(o, end, before, script[before].seconds, depth + 1);
}

double revs_at(const DriveOptions& o, double seconds, int i, double u, int depth)
{
    const Segment& s = script[i];
    const double kmh = speed_at(i, u);
    switch (s.phase) {
    case P::KeyOn: return 0.0;
    case P::Cranking: return 250.0 + 20.0 * std::sin(two_pi * u * 2.0);
    case P::Starting: {
        const double idle = idle_revs(o, seconds);
        if (u < 0.6)
            return 250.0 + (1550.0 - 250.0) * smoothstep(u / 0.6);
        return idle + (1550.0 - idle) * std::exp(-(u - 0.6) / 0.8);
    }
    case P::Idle: return idle_revs(o, seconds);
    case P::PullAway: {
        const double slip = idle_revs(o, seconds) + (1700.0 - idle_revs(o, seconds)) * smoothstep(u / 1.2);
        return std::max(kmh * gear_rpm_per_kmh[1], slip);
    }
    case P::Shift: {
        const double to = kmh * gear_rpm_per_kmh[static_cast<std::size_t>(s.gear)];
        const double from = depth < 2 ? end_revs(o, seconds, i, u, depth) : to;
        return from + (to - from) * smoothstep(u / s.seconds);
    }
    case P::Braking: {
        const double idle = idle_revs(o, seconds);
        const double from = depth < 2 ? end_revs(o, seconds, i, u, depth) : idle;
        return idle + (from - idle) * std::exp(-u / 0.6);
    }
    default: return kmh * gear_rpm_per_kmh[static_cast<std::size_t>(s.gear)];
    }
}

DriveMoment moment_at(const DriveOptions& o, double seconds, Position at)
{
    const Segment& s = script[at.index];
    DriveMoment m;
    m.phase = s.phase;
    m.gear = s.phase == P::Shift || s.phase == P::Braking ? 0 : s.gear;
    m.speed_kmh = speed_at(at.index, at.u);
    m.throttle = throttle_at(at.index, at.u);
    m.revs = revs_at(o, seconds, at.index, at.u);
    return m;
}

// --- the engine -------------------------------------------------------------------

// The manifold pressure from what the throttle and the VAE let in against
// what the engine draws at these revs: near the air's pressure with the
// throttle wide open, a few hundred mbar with it closed at speed.
double manifold_pressure(double throttle, double vae, double revs)
{
    if (revs <= 0.0)
        return ambient_mbar;
    const double area = 114.0 * std::pow(std::max(throttle, 0.0) / full_throttle, 2.2) + 0.00966 * vae;
    const double x = area / (std::max(revs, 100.0) / 1000.0);
    return 150.0 + (ambient_mbar - 150.0) * x / (x + 1.0);
}

// The air in the intake: the engine bay's heat soaks into it when the car
// stands and is blown away when it moves. A first-order lag, stepped from
// far enough back that where it starts no longer shows.
double air_temp(const DriveOptions& o, double seconds)
{
    const double ta = o.ambient_c;
    auto target = [&](double t) {
        if (t < running_from_s)
            return ta;
        const double heat = ta >= thermostat_c ? 1.0 : clamp01((water_temp(o, t) - ta) / (thermostat_c - ta));
        const bool moving = drive_moment(o, t).speed_kmh > 10.0;
        return ta + (moving ? 5.0 : 24.0) * heat;
    };
    constexpr double tau = 45.0, window = 360.0, step = 1.0;
    double t = std::max(0.0, std::floor(seconds - window));
    double value = t <= 0.0 ? ta : target(t);
    while (t < seconds) {
        const double dt = std::min(step, seconds - t);
        value += (target(t) - value) * (1.0 - std::exp(-dt / tau));
        t += dt;
    }
    return value;
}

// The throttle's opening rate over the last 0.3 s, in degrees a second.
double throttle_rate(const DriveOptions& o, double seconds)
{
    if (seconds < 0.3)
        return 0.0;
    return (drive_moment(o, seconds).throttle - drive_moment(o, seconds - 0.3).throttle) / 0.3;
}

// splitmix64: a well-spread hash of the seed, the sensor and the time slot.
std::uint64_t mix(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// -1, 0 or +1 (a quarter, a half, a quarter), new every 100 ms.
int noise(const DriveOptions& o, int sensor, double seconds)
{
    if (!o.noise)
        return 0;
    const auto slot = static_cast<std::uint64_t>(std::max(0.0, std::floor(seconds * 10.0)));
    const std::uint64_t h = mix(mix(o.seed) ^ (static_cast<std::uint64_t>(sensor) << 56) ^ slot);
    const unsigned r = static_cast<unsigned>(h & 3u);
    return r == 0 ? -1 : r == 1 ? 1 : 0;
}

template <typename T>
T nudged(T raw, int by, int lo, int hi)
{
    return static_cast<T>(std::clamp(static_cast<int>(raw) + by, lo, hi));
}

} // namespace

DriveMoment drive_moment(const DriveOptions& options, double seconds)
{
    return moment_at(options, seconds, find(script_time(seconds)));
}

EngineState drive_state(const DriveOptions& o, double seconds, bool turbo)
{
    const DriveMoment m = drive_moment(o, seconds);
    const double cold = coldness(o, seconds);
    const double run = seconds - running_from_s;
    EngineState e{};
    e.revs = m.revs;
    e.throttle = m.throttle;
    e.water_temp = water_temp(o, seconds);
    e.air_temp = air_temp(o, seconds);
    e.injector_timing = 360.0;

    switch (m.phase) {
    case P::KeyOn:
        e.volts = 12.5;
        e.pressure = ambient_mbar;
        e.vae = 45.0; // set ready for the start
        return e;
    case P::Cranking:
        e.volts = 10.0 + 0.15 * std::sin(two_pi * seconds * 2.0);
        e.pressure = 930.0;
        e.vae = 45.0;
        e.advance = 5.0;
        e.injector_period = 6.0 * (1.0 + 0.5 * cold);
        return e;
    default: break;
    }

    // The VAE: hunting at idle (the revs follow it 0.4 s later), held
    // open a little while driving so the revs fall gently off the throttle.
    const bool idling = m.phase == P::Idle || m.phase == P::Starting || m.phase == P::Braking;
    if (idling)
        e.vae = 30.0 + 14.0 * cold + 4.0 * std::sin(two_pi * (seconds + 0.4) / 2.7);
    else
        e.vae = 22.0 + 10.0 * cold;
    if (m.phase == P::Starting)
        e.vae = 45.0 + (e.vae - 45.0) * smoothstep((seconds - running_from_s) / 3.0);

    double p = manifold_pressure(m.throttle, e.vae, m.revs);
    if (turbo) {
        // Boost builds once the exhaust spins the turbine up, from about
        // 2500 rpm, and only with the throttle well open; the wastegate
        // holds it near 1380 mbar, in the gauge's yellow band.
        const double spool = smoothstep((m.revs - 2300.0) / 1700.0);
        const double open = smoothstep((m.throttle - 30.0) / 40.0);
        const double target = o.over_boost ? 1720.0 : 1380.0;
        p += (target - ambient_mbar) * spool * open;
    }
    e.pressure = p;

    // Fuel: the period follows the load, richer while cold and just after
    // the start, more when the throttle opens fast, none on the overrun.
    const double after_start = 0.3 * std::exp(-run / 20.0);
    const double rate = std::max(0.0, throttle_rate(o, seconds));
    const double enrich = (1.0 + 0.5 * cold + after_start) * (1.0 + std::min(0.6, 0.004 * rate));
    e.injector_period = 7.2 * p / 1000.0 * enrich;
    if (m.phase == P::Overrun && m.revs > 1500.0 && m.throttle < 1.0)
        e.injector_period = 0.0;
    e.injector_timing = 360.0 - 180.0 * clamp01((p - 300.0) / 700.0);

    // Ignition: advanced with the revs, more at light load, retarded under
    // boost.
    const double by_revs = clamp01((m.revs - 850.0) / 3500.0);
    const double vacuum = clamp01(1.0 - p / 1000.0);
    e.advance = 5.0 + 24.0 * by_revs + 16.0 * vacuum * std::min(1.0, m.revs / 1500.0) -
                8.0 * std::max(0.0, p - ambient_mbar) / 400.0;
    e.advance = std::max(e.advance, 0.0);

    // Charging: a touch high while the battery takes back what the start
    // cost, then in the gauge's green band, dipping at idle and with the fan.
    e.volts = 13.72 + 0.45 * std::exp(-run / 20.0) - (idling ? 0.12 : 0.0) - (fan_on(o, seconds) ? 0.2 : 0.0) +
              0.05 * std::sin(two_pi * seconds / 17.0);
    return e;
}

std::array<std::uint8_t, 3> drive_error_bits(const DriveOptions& options, double seconds)
{
    std::array<std::uint8_t, 3> bits{};
    if (options.water_open_at && seconds >= *options.water_open_at)
        bits[0] |= 0x10; // the water sensor's lamp; error3 0x04 clear: O/C
    return bits;
}

LiveBytes drive_bytes(const DriveOptions& o, double seconds, bool turbo)
{
    LiveBytes b = encode_state(drive_state(o, seconds, turbo), turbo);
    // The noise is the sensors': the injector, the timing, the advance and
    // the VAE are the ECU's own figures.
    enum Sensor { Revs, Pressure, Air, Water, Throttle, Volts };
    auto n = [&](Sensor s) { return noise(o, s, seconds); };
    if (b.rev_period != 0) // a standing engine sends no period at all
        b.rev_period = nudged(b.rev_period, n(Revs), 1, 0xFFFF);
    b.pressure = nudged(b.pressure, n(Pressure), 0, 255);
    // The temperature table's ends are flat: keep the noise inside the range.
    b.air_temp = nudged(b.air_temp, n(Air), 32, 223);
    b.water_temp = nudged(b.water_temp, n(Water), 32, 223);
    b.throttle = nudged(b.throttle, n(Throttle), 0, 255);
    b.volts = nudged(b.volts, n(Volts), 0, 255);
    if (drive_error_bits(o, seconds)[0] & 0x10)
        b.water_temp = 255; // open circuit: the table's cold end
    return b;
}

const char* const drive_event_help =
    "        water-open[@S]  the water sensor goes open circuit S seconds into the\n"
    "                        drive (default 300): it reads -55 C, its lamp lights\n"
    "        over-boost      16v-turbo: the boost control fails, full throttle\n"
    "                        boosts past 1500 mbar\n";

bool parse_drive_event(const std::string& argument, DriveOptions& options, std::string& error)
{
    const std::string::size_type at = argument.find('@');
    const std::string name = argument.substr(0, at);
    if (name == "water-open") {
        double seconds = 300.0;
        if (at != std::string::npos) {
            const std::string value = argument.substr(at + 1);
            char* end = nullptr;
            seconds = std::strtod(value.c_str(), &end);
            if (value.empty() || *end != '\0' || !(seconds >= 0.0 && seconds <= 1e7)) {
                error = "--drive-event water-open@S takes the seconds into the drive, not \"" + value + "\"";
                return false;
            }
        }
        options.water_open_at = seconds;
        return true;
    }
    if (name == "over-boost" && at == std::string::npos) {
        options.over_boost = true;
        return true;
    }
    error = "no drive event is called \"" + argument + "\" (water-open[@S], over-boost)";
    return false;
}

} // namespace sim
