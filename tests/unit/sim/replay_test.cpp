// The replay: raw bytes found back from logged values, and one row per
// poll, then the last row held or the log started again.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ecu16v/ecu_query.h"
#include "ecu16v/live_data.h"
#include "sim/engines.h"
#include "sim/replay.h"

namespace {

// The ten values as the log writes them ("%f" of the float).
std::string logged(const EngineReadings& r)
{
    char text[512];
    std::snprintf(text, sizeof text, "%f, %f, %f, %f, %f, %f, %f, %f, %f, %f", double{r.revs}, double{r.water_temp},
                  double{r.air_temp}, double{r.throttle}, double{r.injector_period}, double{r.injector_timing},
                  double{r.advance}, double{r.volts}, double{r.pressure}, double{r.vae});
    return text;
}

LogRow row_of(const EngineReadings& r)
{
    LogRow row;
    const float* v = &r.revs;
    for (int i = 0; i < log_value_count; ++i)
        row.values[i] = std::stod(std::to_string(double{v[i]})); // through the log's six decimals
    return row;
}

// Every raw value of every field, logged and found back, logs the same
// text again: for both pressure sensors, and across all 65536 values of
// the 16-bit fields.
TEST(Replay, EveryRawValueRoundTripsThroughTheLogsText)
{
    for (bool turbo : {false, true}) {
        SCOPED_TRACE(turbo ? "16V Turbo" : "16V NA");
        EngineVariant variant = turbo ? EngineVariant::Turbo16V : EngineVariant::Na16V;
        sim::RowEncoder encoder(turbo);
        int mismatches = 0;
        for (unsigned raw = 0; raw < 65536; ++raw) {
            RawLiveBytes bytes;
            bytes.rev_period = static_cast<std::uint16_t>(raw);
            bytes.injector_period_raw = static_cast<std::uint16_t>(65535 - raw);
            std::uint8_t b = static_cast<std::uint8_t>(raw);
            bytes.advance_raw = bytes.pressure_raw = bytes.air_temp_raw = bytes.water_temp_raw = b;
            bytes.throttle_raw = bytes.volts_raw = bytes.injector_timing_raw = bytes.vae_raw = b;
            EngineReadings recorded = convert_live_bytes(bytes, variant);
            sim::ReplayFrame frame = encoder.encode(row_of(recorded));
            EngineReadings replayed = convert_live_bytes(frame.live, variant);
            if (logged(replayed) != logged(recorded) && ++mismatches < 5)
                ADD_FAILURE() << "raw " << raw << ": " << logged(recorded) << " came back as " << logged(replayed);
        }
        EXPECT_EQ(mismatches, 0);
    }
}

// A value no raw byte gives comes back as the nearest one that does.
TEST(Replay, AValueBetweenRawValuesTakesTheNearest)
{
    sim::RowEncoder encoder(false);
    LogRow row;
    row.values[7] = 12.59;  // volts: 200 gives 12.56, 201 gives 12.6228
    row.values[3] = 30.3;   // throttle: between 170 (30.006) and 171 (30.6918)
    row.values[1] = 200.0;  // water: the table stops at 125
    sim::ReplayFrame f = encoder.encode(row);
    EXPECT_EQ(f.live.volts_raw, 200);
    EXPECT_EQ(f.live.throttle_raw, 170);
    EXPECT_EQ(f.live.water_temp_raw, 0);
}

// Far beyond the conversion's range (a log edited by hand) every raw
// value is equally far: the end of the range is taken, not raw 0.
TEST(Replay, AValueBeyondTheRangeTakesItsEnd)
{
    sim::RowEncoder encoder(false);
    LogRow row;
    row.values[0] = 1.797e308; // revs: raw 1 gives the top, 30000000 rpm
    row.values[4] = 1e300;     // injector period: raw 65535 gives 262.14 ms
    sim::ReplayFrame f = encoder.encode(row);
    EXPECT_EQ(f.live.rev_period, 1);
    EXPECT_EQ(f.live.injector_period_raw, 65535);
    row.values[0] = 1.0; // below the lowest revs a period gives (457.77 rpm)
    row.values[4] = -1e300;
    f = encoder.encode(row);
    EXPECT_EQ(f.live.rev_period, 65535);
    EXPECT_EQ(f.live.injector_period_raw, 0);
}

std::vector<sim::Outgoing> ask(sim::LinePeer& ecu, std::uint8_t code)
{
    std::vector<sim::Outgoing> out;
    ecu.on_byte(code, sim::LineConditions{7680, false}, 0, out);
    return out;
}

std::uint8_t reply(sim::LinePeer& ecu, EcuCommand code)
{
    auto out = ask(ecu, static_cast<std::uint8_t>(code));
    EXPECT_EQ(out.size(), 1u);
    return out.empty() ? 0 : out[0].byte;
}

// Three rows whose error 1 byte is 1, 2, 3: which row a poll got shows.
std::shared_ptr<EngineLog> three_rows()
{
    auto log = std::make_shared<EngineLog>();
    for (int i = 1; i <= 3; ++i) {
        LogRow row;
        row.values[0] = 1000.0 * i; // revs
        row.errors[0] = static_cast<std::uint8_t>(i);
        log->rows.push_back(row);
    }
    return log;
}

TEST(Replay, OneRowPerPollThenTheLastIsHeldOrTheLogStartsAgain)
{
    struct Case {
        bool loop;
        std::vector<int> rows; // error 1 seen by polls 1 to 5
    } cases[] = {{false, {1, 2, 3, 3, 3}}, {true, {1, 2, 3, 1, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loop ? "--loop" : "held");
        sim::EngineOptions options;
        options.replay = three_rows();
        options.loop = c.loop;
        std::string error;
        auto ecu = sim::find_engine_model("16v")->make(options, error);
        ASSERT_TRUE(ecu) << error;
        // A RAM readout before the first poll reads the first row.
        EXPECT_EQ(reply(*ecu, EcuCommand::RamError1), 1);
        for (int poll = 0; poll < 5; ++poll) {
            std::uint8_t high = reply(*ecu, EcuCommand::RevPeriodHigh);
            std::uint8_t low = reply(*ecu, EcuCommand::RevPeriodLow);
            EXPECT_EQ(reply(*ecu, EcuCommand::RamError1), c.rows[static_cast<std::size_t>(poll)]);
            // 30000000 / 1000 rpm = 30000: the period of the row's revs.
            EXPECT_EQ((high << 8 | low) * c.rows[static_cast<std::size_t>(poll)], 30000);
        }
    }
}

TEST(Replay, GoesWithThe16VEnginesOnlyAndNotWithAScenario)
{
    struct Case {
        const char* engine;
        const char* scenario;
        const char* error;
    } cases[] = {
        {"16v", "drive", "--replay plays a log instead of a scenario: give one of them"},
        {"20v-turbo", "", "the 20V Turbo ECU sends no live data to replay (--replay is for 16v, 16v-turbo)"},
        {"20v-na", "", "the 20V NA ECU sends no live data to replay (--replay is for 16v, 16v-turbo)"},
    };
    for (const Case& c : cases) {
        sim::EngineOptions options(c.scenario);
        options.replay = three_rows();
        std::string error;
        EXPECT_FALSE(sim::find_engine_model(c.engine)->make(options, error));
        EXPECT_EQ(error, c.error);
    }
}

} // namespace
