// The 16V drive as a pure function of time, without a line: what a car on
// the road does over its ten minutes, and the bytes it sends read back
// through the program's own conversion.
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "ecu16v/live_data.h"
#include "sim/drive_cycle.h"
#include "sim/ecu16v_model.h"
#include "sim/engines.h"

namespace {

using sim::DrivePhase;

constexpr double ten_minutes = 600.0;

// The drive at one instant, from two calls with the same time: m has the phase, gear, revs and
// throttle, e the engine's values such as pressure and temperatures, before they are turned into
// bytes.
struct Sample {
    double t;
    sim::DriveMoment m;
    sim::EngineState e;
};

std::vector<Sample> samples(const sim::DriveOptions& o, bool turbo, double step = 0.25, double until = ten_minutes)
{
    std::vector<Sample> out;
    // The end is included: the default step gives 2401 samples. Steps of 0.25, 0.5 and 1.0 add up
    // exactly in binary, while 0.05 gathers a small rounding error in t.
    for (double t = 0.0; t <= until; t += step)
        out.push_back({t, sim::drive_moment(o, t), sim::drive_state(o, t, turbo)});
    return out;
}

EngineReadings read(const sim::LiveBytes& b, bool turbo)
{
    // Copied field by field because the simulator and the program each have their own struct. The
    // turbo flag must be the one the bytes were made with, since the pressure scale differs
    // between the two engines.
    RawLiveBytes r;
    r.rev_period = b.rev_period;
    r.injector_period_raw = b.injector_period;
    r.advance_raw = b.advance;
    r.pressure_raw = b.pressure;
    r.air_temp_raw = b.air_temp;
    r.water_temp_raw = b.water_temp;
    r.throttle_raw = b.throttle;
    r.volts_raw = b.volts;
    r.injector_timing_raw = b.injector_timing;
    r.vae_raw = b.vae;
    return convert_live_bytes(r, turbo ? EngineVariant::Turbo16V : EngineVariant::Na16V);
}

bool running(const Sample& s)
{
    return s.m.phase != DrivePhase::KeyOn && s.m.phase != DrivePhase::Cranking;
}

TEST(SimDriveCycle, KeyOnCrankingStartAndAHuntingIdle)
{
    sim::DriveOptions o;
    o.noise = false;
    EngineReadings key_on = read(sim::drive_bytes(o, 1.0, false), false);
    // The longest period, 65535, reads as about 458 rpm, so a standing engine needs a raw value
    // that converts to exactly zero.
    EXPECT_EQ(key_on.revs, 0.0f);
    EXPECT_NEAR(key_on.volts, 12.5f, 0.1f);
    EXPECT_GT(key_on.pressure, 990.0f) << "the manifold at the air's pressure";

    // The crank turns slower than the period can encode: pegged, 458 rpm.
    sim::LiveBytes cranking = sim::drive_bytes(o, 4.0, false);
    // 30000000 / 65535 is 457.8, the lowest speed a 16-bit period can express.
    EXPECT_EQ(cranking.rev_period, 0xFFFF);
    EXPECT_NEAR(read(cranking, false).revs, 457.8f, 0.1f);
    EXPECT_NEAR(read(cranking, false).volts, 10.0f, 0.3f);

    // The lows start far too high and the highs at zero, so the first reading replaces them all.
    float idle_lo = 1e9f, idle_hi = 0, vae_lo = 1e9f, vae_hi = 0;
    for (double t = 10.0; t < 30.0; t += 0.1) {
        EngineReadings r = read(sim::drive_bytes(o, t, false), false);
        idle_lo = std::min(idle_lo, r.revs);
        idle_hi = std::max(idle_hi, r.revs);
        vae_lo = std::min(vae_lo, r.vae);
        vae_hi = std::max(vae_hi, r.vae);
    }
    EXPECT_GT(idle_lo, 800.0f);
    EXPECT_LT(idle_hi, 1400.0f) << "a fast idle while cold";
    EXPECT_GT(idle_hi - idle_lo, 30.0f) << "the revs hunt";
    EXPECT_GT(vae_hi - vae_lo, 5.0f) << "the VAE hunts";
}

TEST(SimDriveCycle, TheCoolantWarmsFromTheAmbientTemperatureThenCyclesWithTheFan)
{
    for (double ambient : {15.0, -20.0, 35.0}) {
        sim::DriveOptions o;
        o.ambient_c = ambient;
        std::vector<Sample> s = samples(o, false, 1.0);
        EXPECT_DOUBLE_EQ(s.front().e.water_temp, ambient);
        EXPECT_DOUBLE_EQ(s.front().e.air_temp, ambient);
        double hottest = -100;
        for (const Sample& x : s)
            hottest = std::max(hottest, x.e.water_temp);
        EXPECT_LT(hottest, 92.0) << "never into the gauge's yellow band, noise and all";
        // The other two ambients only check the start and the upper limit; the warm-up times and
        // the fan's band below are set for 15 degrees.
        if (ambient == 15.0) {
            EXPECT_GE(sim::drive_state(o, 480.0, false).water_temp - ambient, 50.0) << "in the first 8 minutes";
            EXPECT_GT(hottest, 88.0);
            // Warm: it moves with the fan, down and up again.
            double lo = 100, hi = 0;
            for (const Sample& x : s)
                if (x.t > 420.0) {
                    lo = std::min(lo, x.e.water_temp);
                    hi = std::max(hi, x.e.water_temp);
                }
            // With the lowest above 85 and the hottest below 92, the fan's swing has to lie
            // between 3 and 7 degrees.
            EXPECT_GT(hi - lo, 3.0);
            EXPECT_GT(lo, 85.0);
        }
    }
}

TEST(SimDriveCycle, TheAirSoaksUpWhileTheCarStands)
{
    sim::DriveOptions o;
    // The stop at the lights, then the pull-away cools it again.
    double at_stop = sim::drive_state(o, 246.0, false).air_temp;
    // These times follow the drive's timetable: 246 s is the start of the stand, 274 s is 28 s
    // later and 330 s is on the road again. If the timetable moves, they have to move too.
    double after_stop = sim::drive_state(o, 274.0, false).air_temp;
    double driving = sim::drive_state(o, 330.0, false).air_temp;
    EXPECT_GT(after_stop, at_stop + 4.0);
    EXPECT_LT(driving, after_stop - 2.0);
}

TEST(SimDriveCycle, TheRevsDropByTheGearRatioAtEachChange)
{
    sim::DriveOptions o;
    // A finer step than elsewhere, so that a short gear change still covers several samples.
    std::vector<Sample> s = samples(o, false, 0.05);
    int changes = 0;
    for (std::size_t i = 1; i < s.size(); ++i) {
        // Lets through only the first sample of each change, so a change is examined once however
        // many samples it spans.
        if (s[i].m.phase != DrivePhase::Shift || s[i - 1].m.phase == DrivePhase::Shift)
            continue;
        // Moves on to the first sample after the change. The assertion below stops the test if the
        // samples end before the change does, because s[j] is read next.
        std::size_t j = i;
        while (j < s.size() && s[j].m.phase == DrivePhase::Shift)
            ++j;
        ASSERT_LT(j, s.size());
        const Sample& before = s[i - 1];
        const Sample& after = s[j];
        // Both samples must be in a gear, as the gear numbers index the ratio table and the old
        // gear's entry is the divisor.
        ASSERT_GT(before.m.gear, 0);
        ASSERT_GT(after.m.gear, 0);
        // At a steady speed the revs are proportional to the gear's rpm per km/h, so the revs must
        // change by the quotient of the two entries. The tolerance of 0.03 leaves room for a
        // little speed lost during the change.
        const double ratio = sim::gear_rpm_per_kmh[static_cast<std::size_t>(after.m.gear)] /
                             sim::gear_rpm_per_kmh[static_cast<std::size_t>(before.m.gear)];
        EXPECT_NEAR(after.m.revs / before.m.revs, ratio, 0.03) << "at " << before.t << " s";
        // Four samples on is 0.2 s into the change, which gives the throttle time to come up off
        // its old position.
        EXPECT_LT(s[i + 4].m.throttle, before.m.throttle) << "the throttle lifts at " << before.t << " s";
        // Changes down are held to the ratio and the throttle lift only; the count and the
        // pressure dip are for changes up.
        if (after.m.gear > before.m.gear) {
            ++changes;
            EXPECT_LT(after.m.revs, before.m.revs);
            double lowest = before.e.pressure;
            for (std::size_t k = i; k < j; ++k)
                lowest = std::min(lowest, s[k].e.pressure);
            EXPECT_LT(lowest, before.e.pressure - 100.0) << "the pressure dips at " << before.t << " s";
        }
    }
    EXPECT_GE(changes, 6) << "two pull-aways through four gears, and into fourth after the pull";
}

TEST(SimDriveCycle, CruiseFullThrottleOverrunAndIdleAsOnTheRoad)
{
    sim::DriveOptions o;
    std::vector<Sample> s = samples(o, false);
    // 1e9 also stands for "no warm idle seen", which is asserted before the value is compared.
    double warm_idle_lo = 1e9, overrun_hi = 0, cruise_p = 0, full_p = 0, full_revs = 0;
    int cruise_n = 0, overruns = 0;
    for (const Sample& x : s) {
        switch (x.m.phase) {
        case DrivePhase::Idle:
            // The cold idle is left out, since it runs faster and would give another pressure.
            if (x.e.water_temp > 80.0)
                warm_idle_lo = std::min(warm_idle_lo, x.e.pressure);
            break;
        case DrivePhase::Cruise:
            EXPECT_NEAR(x.m.revs, 2550.0, 200.0) << x.t;
            EXPECT_GE(x.m.throttle, 8.0) << x.t;
            EXPECT_LE(x.m.throttle, 15.0) << x.t;
            cruise_p += x.e.pressure;
            ++cruise_n;
            break;
        case DrivePhase::FullThrottle:
            full_p = std::max(full_p, x.e.pressure);
            full_revs = std::max(full_revs, x.m.revs);
            break;
        case DrivePhase::Overrun:
            // Cut-off is expected only above 2000 rpm with the throttle closed. These samples are
            // counted so that the check cannot pass by meeting none.
            if (x.m.revs > 2000.0 && x.m.throttle < 1.0) {
                overrun_hi = std::max(overrun_hi, x.e.pressure);
                EXPECT_EQ(x.e.injector_period, 0.0) << "fuel cut off at " << x.t;
                ++overruns;
            }
            break;
        default: break;
        }
    }
    ASSERT_GT(cruise_n, 0);
    EXPECT_NEAR(cruise_p / cruise_n, 500.0, 60.0);
    EXPECT_GT(full_p, 950.0);
    EXPECT_GT(full_revs, 5500.0);
    ASSERT_GT(overruns, 0);
    ASSERT_LT(warm_idle_lo, 1e9) << "a warm idle at the lights";
    // The highest overrun pressure is set against the lowest warm idle pressure, so all the
    // overrun samples counted lie below all the warm idle ones.
    EXPECT_LT(overrun_hi, warm_idle_lo) << "below idle pressure on the overrun";
}

TEST(SimDriveCycle, ThrottleAndPressureGoTogetherButNotInLockStep)
{
    sim::DriveOptions o;
    std::vector<Sample> s = samples(o, false);
    // Sums for the correlation coefficient of throttle (x) and pressure (y), gathered in one pass
    // over the running samples.
    double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (const Sample& x : s) {
        if (!running(x))
            continue;
        n += 1;
        sx += x.m.throttle;
        sy += x.e.pressure;
        sxx += x.m.throttle * x.m.throttle;
        syy += x.e.pressure * x.e.pressure;
        sxy += x.m.throttle * x.e.pressure;
    }
    // Pearson's r: 1 would mean the pressure follows the throttle in a straight line, 0 that they
    // are not linearly related. The bounds ask for a clear link that is not exact.
    const double r = (n * sxy - sx * sy) / std::sqrt((n * sxx - sx * sx) * (n * syy - sy * sy));
    EXPECT_GT(r, 0.3);
    EXPECT_LT(r, 0.95);
}

TEST(SimDriveCycle, TheRunningVoltsVaryMostlyInTheGaugesGreenBand)
{
    sim::DriveOptions o;
    std::vector<Sample> s = samples(o, false);
    double lo = 99, hi = 0;
    int green = 0, running_n = 0;
    for (const Sample& x : s) {
        // The first 6 s are skipped as well, so the seconds around the start, where cranking pulls
        // the volts to about 10, do not count.
        if (!running(x) || x.t < 6.0)
            continue;
        float v = read(sim::drive_bytes(o, x.t, false), false).volts;
        lo = std::min(lo, static_cast<double>(v));
        hi = std::max(hi, static_cast<double>(v));
        // Adds 1 when the reading is in the green band, above 13 and up to and including 14 volts.
        green += v > 13.0f && v <= 14.0f;
        ++running_n;
    }
    EXPECT_GE(lo, 13.0);
    EXPECT_LE(hi, 14.4);
    EXPECT_GT(hi - lo, 0.3);
    EXPECT_GT(green, running_n * 95 / 100);
}

TEST(SimDriveCycle, TheTurboBoostsAboveAbout2500RpmAtFullThrottleAndOverBoostsOnlyAsAFault)
{
    for (bool over_boost : {false, true}) {
        sim::DriveOptions o;
        o.over_boost = over_boost;
        double highest = 0;
        for (const Sample& x : samples(o, true)) {
            highest = std::max(highest, x.e.pressure);
            // Above 1050 the pressure counts as boost, and each such sample needs both revs and an
            // open throttle; a boost at idle or with the throttle closed fails here.
            if (x.e.pressure > 1050.0) {
                EXPECT_GT(x.m.revs, 2300.0) << x.t;
                EXPECT_GT(x.m.throttle, 30.0) << x.t;
            }
        }
        EXPECT_GT(highest, 1200.0);
        if (over_boost)
            EXPECT_GT(highest, 1500.0);
        else
            EXPECT_LT(highest, 1500.0);
    }
}

// Half of each value's step at its byte: what the nearest byte can be off by.
struct Resolution {
    const char* name;
    // Pointers to members let one loop compare all the fields. The model holds doubles and the
    // program's readings are floats, hence the two types.
    double sim::EngineState::*model;
    float EngineReadings::*reading;
    double step;
};

TEST(SimDriveCycle, TheBytesReadBackAsTheModelsValuesWithinOneStepAndOneCountOfNoise)
{
    // The figures are rounded up a little: one count of volts is 0.0628, its half 0.0314, and the
    // table has 0.0315. Pressure and revs are checked apart, because their step depends on the
    // engine and on the revs themselves.
    const Resolution values[] = {
        {"water", &sim::EngineState::water_temp, &EngineReadings::water_temp, 2.5},
        {"air", &sim::EngineState::air_temp, &EngineReadings::air_temp, 2.5},
        {"throttle", &sim::EngineState::throttle, &EngineReadings::throttle, 0.36},
        {"injector", &sim::EngineState::injector_period, &EngineReadings::injector_period, 0.0021},
        {"timing", &sim::EngineState::injector_timing, &EngineReadings::injector_timing, 11.3},
        {"advance", &sim::EngineState::advance, &EngineReadings::advance, 0.126},
        {"volts", &sim::EngineState::volts, &EngineReadings::volts, 0.0315},
        {"vae", &sim::EngineState::vae, &EngineReadings::vae, 0.197},
    };
    for (bool turbo : {false, true}) {
        for (bool noise : {false, true}) {
            sim::DriveOptions o;
            o.noise = noise;
            int noisy = 0;
            for (const Sample& x : samples(o, turbo, 0.5)) {
                const EngineReadings r = read(sim::drive_bytes(o, x.t, turbo), turbo);
                const double counts = noise ? 3.0 : 1.0; // in half steps: half a step, or one and a half
                for (const Resolution& v : values) {
                    // The member access binds tighter than the pointer to member, so this reads
                    // the chosen field of x.e.
                    const double want = x.e.*v.model, got = r.*v.reading;
                    EXPECT_NEAR(got, want, v.step * counts) << v.name << " at " << x.t << " turbo " << turbo;
                }
                // The size of one pressure count, about 8.55 for the turbo and 3.83 for the other.
                // This is a whole step, unlike the table's halves, so it is halved in the check.
                const double p_step = turbo ? 6.4161 * 4 / 3 : 2.8758 * 4 / 3;
                EXPECT_NEAR(r.pressure, x.e.pressure, p_step * counts / 2) << x.t;
                // Slower than about 458 rpm the period is pegged at its maximum and no longer
                // follows the model.
                if (x.m.revs > 460.0) {
                    // Revs are 30e6 / period, so one count of the period shifts them by revs
                    // squared / 30e6: 0.3 rpm at 3000 and 1.2 rpm at 6000.
                    const double rev_step = x.m.revs * x.m.revs / 30e6;
                    EXPECT_NEAR(r.revs, x.m.revs, rev_step * counts / 2) << x.t;
                }
                // The same drive and instant without noise, so any difference in volts comes from
                // the noise alone. With noise already off both sides are the same and the count
                // must stay zero.
                sim::DriveOptions quiet = o;
                quiet.noise = false;
                noisy += r.volts != read(sim::drive_bytes(quiet, x.t, turbo), turbo).volts;
            }
            if (noise)
                EXPECT_GT(noisy, 100) << "a count of noise, often";
            else
                EXPECT_EQ(noisy, 0);
        }
    }
}

TEST(SimDriveCycle, TheNoiseIsTheSameForTheSameSeed)
{
    // Both a and b keep the default seed and must agree byte for byte at each time.
    sim::DriveOptions a, b, other;
    other.seed = 2;
    int differ = 0;
    for (double t = 10.0; t < 70.0; t += 0.37) {
        sim::LiveBytes x = sim::drive_bytes(a, t, false), y = sim::drive_bytes(b, t, false),
                       z = sim::drive_bytes(other, t, false);
        EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0) << t;
        // Counts the times at which at least one of three noisy bytes differs. One time alone may
        // well agree by chance, so only more than 20 of the 163 are asked for.
        differ += x.volts != z.volts || x.pressure != z.pressure || x.water_temp != z.water_temp;
    }
    EXPECT_GT(differ, 20);
}

TEST(SimDriveCycle, TheDriveLoopsWithTheWarmEngineGoingOn)
{
    sim::DriveOptions o;
    for (double t : {35.0, 95.5, 191.0, 300.0, 590.0}) {
        // One lap later. The part before drive_loop_from_s is not repeated, so the times above
        // have to lie within the loop.
        const double later = t + (sim::drive_length_s - sim::drive_loop_from_s);
        sim::DriveMoment a = sim::drive_moment(o, t), b = sim::drive_moment(o, later);
        EXPECT_EQ(a.phase, b.phase) << t;
        EXPECT_DOUBLE_EQ(a.speed_kmh, b.speed_kmh) << t;
        EXPECT_DOUBLE_EQ(a.throttle, b.throttle) << t;
    }
    // The phases repeat but the coolant must not: on later laps, even two hours on, it stays warm
    // instead of starting from ambient again.
    EXPECT_GT(sim::drive_state(o, 700.0, false).water_temp, 80.0);
    EXPECT_GT(sim::drive_state(o, 7200.0, false).water_temp, 80.0);
}

// Through the model: the clock's speed and start, and the water sensor
// going open, whose bit comes back after a clear while the fault lasts.
TEST(SimDriveCycle, TheModelRunsTheDriveOnItsClockWithItsFaultEvents)
{
    sim::EngineOptions options{"drive"};
    // Drive time is start plus speed times clock: 10 s on the clock is 100 + 4 * 10 = 140 s of the
    // drive.
    options.speed = 4.0;
    options.start_s = 100.0;
    std::string error;
    // The event's time is in drive seconds, so it falls at (300 - 100) / 4 = 50 s on the clock. At
    // 49 s the drive is at 296 s and the sensor still works.
    ASSERT_TRUE(sim::parse_drive_event("water-open@300", options.drive, error)) << error;
    options.drive_given = true;
    auto peer = sim::find_engine_model("16v")->make(options, error);
    ASSERT_TRUE(peer) << error;
    // A cast to a reference throws if the model is of another type, so the test fails here instead
    // of going on with a wrong object.
    auto& ecu = dynamic_cast<sim::Ecu16vModel&>(*peer);

    const sim::Micros second = 1000000;
    sim::LiveBytes at_10s = ecu.live_bytes(10 * second);
    sim::LiveBytes want = sim::drive_bytes(options.drive, 140.0, false);
    EXPECT_EQ(std::memcmp(&at_10s, &want, sizeof want), 0) << "100 s on, then four scenario seconds a second";

    auto ram1 = [&](sim::Micros now) {
        std::vector<sim::Outgoing> out;
        ecu.on_byte(15, sim::LineConditions{7680, false}, now, out);
        // Access with at() throws when the model did not answer, where plain indexing would read
        // past the end.
        return out.at(0).byte;
    };
    EXPECT_EQ(ram1(49 * second), 0x00);
    EXPECT_NE(ecu.live_bytes(49 * second).water_temp, 255);
    EXPECT_EQ(ram1(50 * second), 0x10);
    // The open sensor sends 255, which the program's conversion shows as -55 degrees.
    EXPECT_EQ(ecu.live_bytes(50 * second).water_temp, 255);
    EXPECT_EQ(read(ecu.live_bytes(60 * second), false).water_temp, -55.0f);
    std::vector<sim::Outgoing> out;
    ecu.on_byte(134, sim::LineConditions{7680, false}, 61 * second, out);
    EXPECT_EQ(ram1(62 * second), 0x10) << "still open: it sets the bit again";
}

TEST(SimDriveCycle, TheDrivesOptionsAreRefusedWhereTheyMeanNothing)
{
    std::string error;
    // In turn: no time, a time that is no number, a negative one, a time on an event that takes
    // none, and an unknown event.
    for (const char* bad : {"water-open@", "water-open@x", "water-open@-1", "over-boost@3", "flat-tyre"}) {
        sim::DriveOptions o;
        EXPECT_FALSE(sim::parse_drive_event(bad, o, error)) << bad;
    }
    const struct {
        const char* engine;
        const char* scenario;
        double speed;
        bool drive;
        bool over_boost;
        const char* error;
    } refused[] = {
        {"16v", "idle", 1.0, true, false, "--ambient and --drive-event are for --scenario drive"},
        {"16v", "drive", 1.0, true, true, "the 16V NA engine has no turbo to over-boost (over-boost is for 16v-turbo)"},
        {"20v-na", "", 2.0, false, false,
         "the 20V NA ECU has no scenario clock (--speed and --start are for 16v, 16v-turbo)"},
        {"20v-turbo", "", 1.0, true, false,
         "the 20V Turbo ECU has no drive (--ambient and --drive-event are for 16v, 16v-turbo)"},
    };
    for (const auto& c : refused) {
        sim::EngineOptions options{c.scenario};
        options.speed = c.speed;
        options.drive_given = c.drive;
        options.drive.over_boost = c.over_boost;
        EXPECT_FALSE(sim::find_engine_model(c.engine)->make(options, error)) << c.engine;
        EXPECT_EQ(error, c.error);
    }
    // The counterpart of the refused 16v case: the same event is accepted by the engine that has a
    // turbo.
    sim::EngineOptions turbo{"drive"};
    turbo.drive.over_boost = turbo.drive_given = true;
    EXPECT_TRUE(sim::find_engine_model("16v-turbo")->make(turbo, error)) << error;
}

} // namespace
