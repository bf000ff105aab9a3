// The live poll (fifteen requests, each stored before the next, fallbacks
// keeping the previous byte) and the pure conversion with its table.
#include <gmock/gmock.h>

#include <numeric>

#include "ecu16v/live_data.h"
#include "ecu16v/live_values.h"
#include "ecu16v_fixture.h"

using ::testing::ElementsAre;

namespace {

// Checks the path from ECU replies to displayed readings in two halves. The conversion half feeds
// single raw values from a table of cases through convert_live_bytes, without a line or a clock,
// and checks the temperature table itself. The poll half calls host.tick() on a simulated or
// scripted ECU and inspects the globals it fills: raw_live_bytes and error_bytes hold the replies,
// and engine_readings holds what was converted from them. Those raw bytes persist between ticks,
// which is why several tests poll twice.
struct ConversionCase {
    const char* what;
    void (*set)(RawLiveBytes&);
    EngineVariant variant;
    // A pointer to member, so one loop can compare a different reading for each row.
    float EngineReadings::*field;
    float expected; // the exact value rounded once to float
};

constexpr EngineVariant na = EngineVariant::Na16V;
constexpr EngineVariant turbo = EngineVariant::Turbo16V;

// The rows sit at the ends and break points of each formula. Revs are 30000000 / period, so 8000
// gives 3750, while period 0 gives 0 instead of a division. Injector timing is (32 - raw) * 22.5,
// so raw 33 gives -22.5. The throttle changes slope between 170 and 171. Pressure depends on the
// variant: raw 0 gives 91.0 * 4 / 3 for Na16V and 45.63 * 4 / 3 for the turbo, and Na20V takes the
// turbo branch.
const ConversionCase conversions[] = {
    {"revs period 0", [](RawLiveBytes& r) { r.rev_period = 0; }, na, &EngineReadings::revs, 0.0f},
    {"revs 30000", [](RawLiveBytes& r) { r.rev_period = 30000; }, na, &EngineReadings::revs, 1000.0f},
    {"revs 8000", [](RawLiveBytes& r) { r.rev_period = 8000; }, na, &EngineReadings::revs, 3750.0f},
    {"revs 3750", [](RawLiveBytes& r) { r.rev_period = 3750; }, na, &EngineReadings::revs, 8000.0f},
    {"revs 65535", [](RawLiveBytes& r) { r.rev_period = 65535; }, na, &EngineReadings::revs,
     static_cast<float>(457.77065690089265)},
    {"revs 1", [](RawLiveBytes& r) { r.rev_period = 1; }, na, &EngineReadings::revs, 30000000.0f},
    {"throttle 0", [](RawLiveBytes& r) { r.throttle_raw = 0; }, na, &EngineReadings::throttle,
     static_cast<float>(-1.41)},
    {"throttle 170, lower slope", [](RawLiveBytes& r) { r.throttle_raw = 170; }, na, &EngineReadings::throttle,
     static_cast<float>(30.006)},
    {"throttle 171, upper slope", [](RawLiveBytes& r) { r.throttle_raw = 171; }, na, &EngineReadings::throttle,
     static_cast<float>(30.6918)},
    {"throttle 255", [](RawLiveBytes& r) { r.throttle_raw = 255; }, na, &EngineReadings::throttle,
     static_cast<float>(89.979)},
    {"pressure 0 NA", [](RawLiveBytes& r) { r.pressure_raw = 0; }, na, &EngineReadings::pressure,
     static_cast<float>(364.0 / 3.0)},
    {"pressure 255 NA", [](RawLiveBytes& r) { r.pressure_raw = 255; }, na, &EngineReadings::pressure,
     static_cast<float>(1099.1053333333333)},
    {"pressure 0 turbo", [](RawLiveBytes& r) { r.pressure_raw = 0; }, turbo, &EngineReadings::pressure,
     static_cast<float>(60.84)},
    {"pressure 255 turbo", [](RawLiveBytes& r) { r.pressure_raw = 255; }, turbo, &EngineReadings::pressure,
     static_cast<float>(2242.314)},
    {"pressure 255, a 20V variant reads as turbo", [](RawLiveBytes& r) { r.pressure_raw = 255; },
     EngineVariant::Na20V, &EngineReadings::pressure, static_cast<float>(2242.314)},
    {"timing 0", [](RawLiveBytes& r) { r.injector_timing_raw = 0; }, na, &EngineReadings::injector_timing, 720.0f},
    {"timing 32", [](RawLiveBytes& r) { r.injector_timing_raw = 32; }, na, &EngineReadings::injector_timing, 0.0f},
    {"timing 33", [](RawLiveBytes& r) { r.injector_timing_raw = 33; }, na, &EngineReadings::injector_timing, -22.5f},
    {"timing 255", [](RawLiveBytes& r) { r.injector_timing_raw = 255; }, na, &EngineReadings::injector_timing,
     -5017.5f},
    {"injector 18750", [](RawLiveBytes& r) { r.injector_period_raw = 18750; }, na, &EngineReadings::injector_period,
     75.0f},
    {"injector 256", [](RawLiveBytes& r) { r.injector_period_raw = 256; }, na, &EngineReadings::injector_period,
     static_cast<float>(1.024)},
    {"injector 65535, no 16-bit overflow", [](RawLiveBytes& r) { r.injector_period_raw = 65535; }, na,
     &EngineReadings::injector_period, static_cast<float>(262.14)},
    {"volts 200", [](RawLiveBytes& r) { r.volts_raw = 200; }, na, &EngineReadings::volts, static_cast<float>(12.56)},
    {"vae 255", [](RawLiveBytes& r) { r.vae_raw = 255; }, na, &EngineReadings::vae, 100.0f},
    {"vae 128", [](RawLiveBytes& r) { r.vae_raw = 128; }, na, &EngineReadings::vae,
     static_cast<float>(50.19607843137255)},
    {"advance 255", [](RawLiveBytes& r) { r.advance_raw = 255; }, na, &EngineReadings::advance, 63.75f},
    {"water 0", [](RawLiveBytes& r) { r.water_temp_raw = 0; }, na, &EngineReadings::water_temp, 125.0f},
    {"water 32", [](RawLiveBytes& r) { r.water_temp_raw = 32; }, na, &EngineReadings::water_temp, 125.0f},
    {"water 222", [](RawLiveBytes& r) { r.water_temp_raw = 222; }, na, &EngineReadings::water_temp, -55.0f},
    {"water 223", [](RawLiveBytes& r) { r.water_temp_raw = 223; }, na, &EngineReadings::water_temp, -57.0f},
    {"water 224", [](RawLiveBytes& r) { r.water_temp_raw = 224; }, na, &EngineReadings::water_temp, -55.0f},
    {"water 255", [](RawLiveBytes& r) { r.water_temp_raw = 255; }, na, &EngineReadings::water_temp, -55.0f},
    {"air 44", [](RawLiveBytes& r) { r.air_temp_raw = 44; }, na, &EngineReadings::air_temp, 90.0f},
    {"air 223", [](RawLiveBytes& r) { r.air_temp_raw = 223; }, na, &EngineReadings::air_temp, -57.0f},
};

TEST(ConvertLiveBytes, EdgeCasesAsTheStoredFloat)
{
    for (const ConversionCase& c : conversions) {
        // A fresh struct for each row, so a value set by an earlier row cannot leak into this one.
        RawLiveBytes raw;
        c.set(raw);
        EngineReadings r = convert_live_bytes(raw, c.variant);
        // Compared exactly, not within a tolerance: doing the arithmetic in float, with a rounding
        // at each step, could miss the expected value by the last bit.
        EXPECT_EQ(r.*c.field, c.expected) << c.what;
    }
}

TEST(TemperatureTable, HoldsTheSensorCurve)
{
    // The first entry of each row of sixteen, and the sum of all 256.
    const std::int32_t row_starts[16] = {125, 125, 125, 79, 59, 48, 38, 30, 22, 14, 6, -2, -12, -29, -55, -55};
    for (int row = 0; row < 16; ++row)
        EXPECT_EQ(temperature_table[row * 16], row_starts[row]) << "raw " << row * 16;
    // The sum catches a changed entry that lies between the sixteen row starts.
    EXPECT_EQ(std::accumulate(temperature_table, temperature_table + 256, 0), 6892);
    EXPECT_EQ(temperature_table[208], -29);
    EXPECT_EQ(temperature_table[209], -34);
    // The last pair compared is 222 and 223 (-55 and -57). The loop must stop there, because entry
    // 224 goes back up to -55.
    for (int raw = 32; raw < 223; ++raw)
        EXPECT_GE(temperature_table[raw], temperature_table[raw + 1]) << "raw " << raw;
}

using LivePollTest = Ecu16vTest;

TEST_F(LivePollTest, SendsTheFifteenRequestsInOrderEachAnsweredBeforeTheNext)
{
    ecu.scenario = sim::Scenario::Idle;
    ecu.ram_errors[0] = 0x01;
    ecu.ram_errors[1] = 0x82;
    ecu.ram_errors[2] = 0x40;
    select_engine(EngineVariant::Na16V);
    // Drops whatever the line recorded while the engine was being selected, so that the 45 events
    // below belong to the tick alone.
    line.clear_events();

    host.tick();

    EXPECT_THAT(written(), ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 15, 16, 17));
    ASSERT_EQ(line.events.size(), 45u);
    // Fifteen requests of three events each. A purge, write and read in every group shows that no
    // request is sent before the previous read is done.
    for (std::size_t i = 0; i < 45; i += 3) {
        EXPECT_EQ(line.events[i].kind, LineEvent::Purge);
        EXPECT_EQ(line.events[i + 1].kind, LineEvent::Write);
        EXPECT_EQ(line.events[i + 2].kind, LineEvent::Read);
    }
    RawLiveBytes sent = ecu.live_bytes(0);
    for (const LiveValue& v : live_values) {
        // Each row points at either a 16-bit or an 8-bit raw field, and the null pointer tells
        // which. The two 16-bit values take two requests each, the other eight take one, and the
        // error bytes take the last three: 4 + 8 + 3 = 15.
        if (v.raw16)
            EXPECT_EQ(raw_live_bytes.*v.raw16, sent.*v.raw16) << v.log_name;
        else
            EXPECT_EQ(raw_live_bytes.*v.raw8, sent.*v.raw8) << v.log_name;
    }
    EXPECT_EQ(error_bytes.error1, 0x01);
    EXPECT_EQ(error_bytes.error2, 0x82);
    EXPECT_EQ(error_bytes.error3, 0x40);
    // A tolerance is needed because the period is a whole number: 35294 gives about 850.003 rpm,
    // and no period gives exactly 850.
    EXPECT_NEAR(engine_readings.revs, 850.0f, 0.5f);
    EXPECT_EQ(engine_readings.water_temp, 90.0f);
}

TEST_F(LivePollTest, MissedRepliesKeepThePreviousByteAndHalfAnsweredWordsCombine)
{
    // Answers only the request codes listed in replies, so a test can leave out single bytes.
    ScriptedEcu script;
    line.set_peer(&script);
    engine_variant = EngineVariant::Na16V;
    // Codes 1 and 2 carry the high and low byte of the rev period, here 0x1234; codes 3 and 4 do
    // the same for the injector period, here 0x5678.
    script.replies = {{1, 0x12}, {2, 0x34}, {3, 0x56}, {4, 0x78}, {6, 0x40}, {8, 0x2c}, {15, 0x0f}};
    host.tick();
    ASSERT_EQ(raw_live_bytes.rev_period, 0x1234);
    // A copy, since the next tick writes engine_readings again.
    EngineReadings before = engine_readings;

    // Only the low byte of the revs and the high byte of the injector answer.
    script.replies = {{2, 0xAB}, {3, 0xCD}};
    host.tick();

    // The missing high byte falls back to the stored 0x12 and joins the new low byte 0xAB. The
    // injector word is the mirror case: new high byte 0xCD, kept low byte 0x78.
    EXPECT_EQ(raw_live_bytes.rev_period, 0x12AB);
    EXPECT_EQ(raw_live_bytes.injector_period_raw, 0xCD78);
    EXPECT_EQ(raw_live_bytes.pressure_raw, 0x40);
    EXPECT_EQ(raw_live_bytes.water_temp_raw, 0x2c);
    EXPECT_EQ(error_bytes.error1, 0x0f);
    EXPECT_EQ(engine_readings.pressure, before.pressure);
    EXPECT_EQ(engine_readings.water_temp, before.water_temp);
    // Two polls of fifteen: a missed reply neither ends the poll early nor causes a repeat.
    EXPECT_THAT(written(), ::testing::SizeIs(30));
}

TEST_F(LivePollTest, AFirstPollOfASilentEcuGivesTheReadingsOfAllZeroBytes)
{
    peer.faults.silent = true;
    engine_variant = EngineVariant::Na16V;

    host.tick();

    EXPECT_EQ(engine_readings.revs, 0.0f);
    EXPECT_EQ(engine_readings.throttle, static_cast<float>(-1.41));
    // Zero bytes do not mean zero readings; the offsets in the formulas and the first table entry
    // still show.
    EXPECT_EQ(engine_readings.pressure, static_cast<float>(364.0 / 3.0));
    EXPECT_EQ(engine_readings.water_temp, 125.0f);
    EXPECT_EQ(engine_readings.air_temp, 125.0f);
    EXPECT_EQ(engine_readings.injector_timing, 720.0f);
    EXPECT_EQ(engine_readings.injector_period, 0.0f);
    EXPECT_EQ(engine_readings.advance, 0.0f);
    EXPECT_EQ(engine_readings.volts, 0.0f);
    EXPECT_EQ(engine_readings.vae, 0.0f);
    // Each request costs the 10 ms pause and the 500 ms time-out, so one tick takes 7.65 s of
    // virtual time. The check is against the absolute clock, so it relies on nothing having
    // advanced it before the tick.
    EXPECT_EQ(clock.now_us, 15 * 510000);
}

TEST_F(LivePollTest, SwitchingBetweenNaAndTurboConvertsTheSameStoredPressureByteAnew)
{
    ScriptedEcu script;
    script.replies = {{6, 100}};
    line.set_peer(&script);
    engine_variant = EngineVariant::Na16V;
    host.tick();
    EXPECT_EQ(engine_readings.pressure, static_cast<float>(((100 * 2.8758) + 91.0) * 4.0 / 3.0));

    // With no replies left, the second poll falls back to the stored byte 100, so only the variant
    // differs between the two readings.
    script.replies.clear();
    engine_variant = EngineVariant::Turbo16V;
    host.tick();
    EXPECT_EQ(raw_live_bytes.pressure_raw, 100);
    // The same byte now gives (641.61 + 45.63) * 4 / 3 = 916.32, against (287.58 + 91.0) * 4 / 3,
    // about 504.77, before.
    EXPECT_EQ(engine_readings.pressure, static_cast<float>(((100 * 6.4161) + 45.63) * 4.0 / 3.0));
}

TEST_F(LivePollTest, TicksWithoutAn16VEngineSendNothingAndKeepTheReadings)
{
    ecu.scenario = sim::Scenario::Idle;
    engine_variant = EngineVariant::Na16V;
    host.tick();
    EngineReadings polled = engine_readings;
    line.clear_events();

    // The 20V variants count as no 16V engine here: the tick must leave both the line and the last
    // readings alone.
    for (EngineVariant v : {EngineVariant::None, EngineVariant::Na20V, EngineVariant::Turbo20V}) {
        engine_variant = v;
        host.tick();
    }

    EXPECT_TRUE(line.events.empty());
    EXPECT_EQ(engine_readings.revs, polled.revs);
    EXPECT_EQ(engine_readings.water_temp, polled.water_temp);
}

} // namespace
