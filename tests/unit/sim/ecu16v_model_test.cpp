// The simulated 16V ECU on its own: what it answers to each code, its test
// mode and scenarios, read back through the program's own conversion.
#include <gmock/gmock.h>

#include <algorithm>

#include "ecu16v/live_data.h"
#include "sim/ecu16v_model.h"
#include "sim/engines.h"

using ::testing::ElementsAre;

namespace {

// Sends one code and returns the replies with their due times; nothing waits for those times. An
// empty result means the ECU stays silent, so callers that index [0] rely on the code having an
// answer.
std::vector<sim::Outgoing> ask(sim::LinePeer& ecu, std::uint8_t code, sim::Micros now = 0)
{
    std::vector<sim::Outgoing> out;
    ecu.on_byte(code, sim::LineConditions{7680, false}, now, out);
    return out;
}

// Builds a new model for each call, so readings at different times share no state. The turbo flag
// has to reach both the model and the conversion, or the bytes would be read as another variant's.
EngineReadings readings_at(sim::Scenario scenario, sim::Micros t, bool turbo = false)
{
    sim::Ecu16vModel ecu(scenario, turbo);
    return convert_live_bytes(ecu.live_bytes(t),
                              turbo ? EngineVariant::Turbo16V : EngineVariant::Na16V);
}

TEST(SimEcu16v, AnswersEveryCodeOfTheTableFromItsBytesAndNothingElse)
{
    // Each source gets values of its own, so a reply shows which byte it came from. The override
    // takes the place of the scenario's live bytes.
    sim::Ecu16vModel ecu;
    RawLiveBytes live;
    // The two 16-bit values go out high byte first: code 1 answers 0x12 and code 2 answers 0x34.
    live.rev_period = 0x1234;
    live.injector_period_raw = 0x5678;
    live.advance_raw = 5;
    live.pressure_raw = 6;
    live.air_temp_raw = 7;
    live.water_temp_raw = 8;
    live.throttle_raw = 9;
    live.volts_raw = 10;
    live.injector_timing_raw = 12;
    live.vae_raw = 13;
    ecu.live_override = live;
    // The upper digit tells the blocks apart: E for the RAM errors at 15 to 17, D for the EEPROM
    // errors at 29 to 31, C for the immobiliser at 113 to 115, and A for the life counts from 32.
    for (int i = 0; i < 3; ++i) {
        ecu.ram_errors[i] = static_cast<std::uint8_t>(0xE0 + i);
        ecu.eeprom_errors[i] = static_cast<std::uint8_t>(0xD0 + i);
        ecu.immobiliser[i] = static_cast<std::uint8_t>(0xC0 + i);
    }
    for (int i = 0; i < 16; ++i)
        ecu.life_counts[i] = static_cast<std::uint8_t>(0xA0 + i);

    std::vector<std::pair<int, int>> expected = {
        {1, 0x12}, {2, 0x34}, {3, 0x56}, {4, 0x78}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}, {10, 10},
        {12, 12}, {13, 13}, {15, 0xE0}, {16, 0xE1}, {17, 0xE2}, {29, 0xD0}, {30, 0xD1}, {31, 0xD2},
        {113, 0xC0}, {114, 0xC1}, {115, 0xC2}};
    for (int code = 32; code <= 47; ++code)
        expected.push_back({code, 0xA0 + code - 32});
    // These codes are answered with themselves. 134, 137 and 170 are in neither this list nor the
    // silent one, because they act on the model's state and have tests of their own.
    for (int code : {128, 129, 130, 131, 132, 133, 140, 141, 142, 143})
        expected.push_back({code, code});
    for (auto [code, reply] : expected) {
        auto out = ask(ecu, static_cast<std::uint8_t>(code), 1000000);
        ASSERT_EQ(out.size(), 1u) << "code " << code;
        EXPECT_EQ(out[0].byte, reply) << "code " << code;
        // The due time is the moment of asking plus the model's delay, with nothing added for the
        // length of the byte on the line.
        EXPECT_EQ(out[0].at, 1000000 + ecu.reply_delay_us);
    }
    // An unknown code gets no reply at all, not a zero, which would look like a reading. Many of
    // these lie just outside an answered range, such as 14 and 18 around 15 to 17.
    for (int code : {0, 11, 14, 18, 28, 48, 112, 116, 127, 135, 136, 138, 139, 144, 169, 171, 255})
        EXPECT_TRUE(ask(ecu, static_cast<std::uint8_t>(code)).empty()) << "code " << code;
}

// 134 is kept in the list like an actuator test, in the order received, and also clears both error
// memories. The life counts must survive it.
TEST(SimEcu16v, KeepsTheActuatorTestsAndClearingEmptiesTheErrorMemories)
{
    sim::Ecu16vModel ecu;
    ecu.ram_errors[0] = 0x81;
    ecu.eeprom_errors[2] = 0x04;
    ecu.life_counts[0] = 7;
    ask(ecu, 128);
    ask(ecu, 143);
    EXPECT_EQ(ask(ecu, 134)[0].byte, 134);
    EXPECT_THAT(ecu.actuator_tests, ElementsAre(128, 143, 134));
    EXPECT_EQ(ecu.ram_errors[0], 0);
    EXPECT_EQ(ecu.eeprom_errors[2], 0);
    EXPECT_EQ(ecu.life_counts[0], 7);
}

TEST(SimEcu16v, TestModeThenTheRevCounterTestStreamsZerosThenTheResultOnItsOwn)
{
    sim::Ecu16vModel ecu(sim::Scenario::Stopped);
    // Asked before 170 on purpose: the same code gives 0x00 here and starts the test further down.
    EXPECT_EQ(ask(ecu, 137)[0].byte, 0x00) << "refused outside test mode";
    EXPECT_EQ(ask(ecu, 170)[0].byte, 0xAA);
    EXPECT_TRUE(ecu.in_test_mode());

    // One call returns the whole stream, with due times reaching into the future. The first byte
    // is the code itself, 137 or 0x89, then come the zeros, and 0xFF closes it.
    auto out = ask(ecu, 137, 5000000);
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(out.front().byte, 0x89);
    EXPECT_EQ(out.back().byte, 0xFF);
    EXPECT_NEAR(static_cast<double>(out.back().at - out.front().at), 2.1e6, 1e5) << "about two seconds";
    // Leaves out the first and last bytes, whose values differ. The due times must rise strictly,
    // or the zeros would arrive together.
    for (std::size_t i = 1; i + 1 < out.size(); ++i) {
        EXPECT_EQ(out[i].byte, 0x00);
        EXPECT_GT(out[i].at, out[i - 1].at);
    }
    // The rev counter test ends test mode, so another run needs 170 again.
    EXPECT_FALSE(ecu.in_test_mode());

    // An ECU that refuses test mode still answers 170, with 0x00 in place of 0xAA. The program can
    // tell a refusal from a dead line.
    ecu.accepts_test_mode = false;
    EXPECT_EQ(ask(ecu, 170)[0].byte, 0x00);
    EXPECT_FALSE(ecu.in_test_mode());
}

TEST(SimEcu16v, IdleIsAWarmEngineAtAbout850Rpm)
{
    // The start, 17 seconds and ten minutes: idle has to hold from the first reading and must not
    // drift.
    for (sim::Micros t : {0LL, 17000000LL, 600000000LL}) {
        EngineReadings r = readings_at(sim::Scenario::Idle, t);
        EXPECT_NEAR(r.revs, 850.0f, 1.0f);
        EXPECT_NEAR(r.water_temp, 90.0f, 1.5f);
        EXPECT_NEAR(r.volts, 14.1f, 0.05f);
        EXPECT_LT(r.throttle, 1.0f);
    }
}

// The three times are 1, 5 and 90 seconds, in microseconds. They fall in the cranking, the fast
// idle and the warm-up, so changing the scenario's timeline can move a reading into another phase.
TEST(SimEcu16v, ColdStartCranksThenIdlesFastWhileTheWaterWarms)
{
    EngineReadings cranking = readings_at(sim::Scenario::ColdStart, 1000000);
    EngineReadings started = readings_at(sim::Scenario::ColdStart, 5000000);
    EngineReadings warm = readings_at(sim::Scenario::ColdStart, 90000000);
    EXPECT_LT(cranking.revs, 600.0f);
    EXPECT_LT(cranking.volts, 11.0f);
    EXPECT_LE(cranking.water_temp, 0.0f);
    EXPECT_GT(started.revs, 1300.0f);
    EXPECT_LT(warm.revs, started.revs);
    EXPECT_GT(warm.water_temp, 40.0f);
}

// The rev period takes two codes, high byte then low, and both must be 0 for the whole value to be
// 0.
TEST(SimEcu16v, StoppedSendsARevPeriodOfZero)
{
    sim::Ecu16vModel ecu(sim::Scenario::Stopped);
    EXPECT_EQ(ask(ecu, 1)[0].byte, 0);
    EXPECT_EQ(ask(ecu, 2)[0].byte, 0);
}

TEST(SimEngines, BuildTheModelsByNameAndRefuseUnknownNames)
{
    std::string error;
    const sim::EngineModel* engine = sim::find_engine_model("16v");
    ASSERT_NE(engine, nullptr);
    auto model = engine->make({"drive"}, error);
    ASSERT_TRUE(model);
    EXPECT_EQ(ask(*model, 170)[0].byte, 0xAA);
    EXPECT_EQ(ask(*model, 15)[0].byte, 0x00) << "no RAM errors unless asked";
    EXPECT_TRUE(engine->make({}, error)) << "the default scenario";

    // A refused scenario gives a null model and puts the reason in `error`, for the user to read.
    EXPECT_FALSE(engine->make({"parked"}, error));
    EXPECT_EQ(error, "the 16V ECU has no scenario \"parked\"");
    EXPECT_EQ(sim::find_engine_model("v8"), nullptr);

    sim::Scenario s;
    for (const char* name : {"idle", "drive", "cold-start", "stopped"})
        EXPECT_TRUE(sim::find_scenario(name, s)) << name;
}

TEST(SimEngines, TheRamErrorsOfThe16VEnginesAreSetFromTheCommandLine)
{
    // Decimal and hexadecimal may be mixed, with either case of the prefix: 132 is 0x84 and 0X1f
    // is 0x1F.
    std::array<std::uint8_t, 3> bytes{};
    ASSERT_TRUE(sim::parse_ram_errors("0x21,132,0X1f", bytes));
    EXPECT_THAT(bytes, ElementsAre(0x21, 0x84, 0x1F));
    // Refused are a wrong number of values, an empty field, anything above 255, a sign, spaces at
    // either end, a prefix without digits, and letters after a decimal number.
    for (const char* bad : {"", "1,2", "1,2,3,4", "1,,3", "256,0,0", "0x100,0,0", "-1,0,0", " 1,2,3", "1,2,3 ",
                            "0x,1,2", "1a,2,3"}) {
        std::array<std::uint8_t, 3> untouched{};
        EXPECT_FALSE(sim::parse_ram_errors(bad, untouched)) << "[" << bad << "]";
    }

    std::string error;
    for (const char* name : {"16v", "16v-turbo"}) {
        sim::EngineOptions options{"drive"};
        options.ram_errors = bytes;
        auto model = sim::find_engine_model(name)->make(options, error);
        ASSERT_TRUE(model) << error;
        EXPECT_EQ(ask(*model, 15)[0].byte, 0x21) << name;
        EXPECT_EQ(ask(*model, 16)[0].byte, 0x84) << name;
        EXPECT_EQ(ask(*model, 17)[0].byte, 0x1F) << name;
        // Values given as options are only the starting contents of the memory. Clearing empties
        // them like any other error, and they do not come back.
        ask(*model, 134); // clear error codes
        EXPECT_EQ(ask(*model, 15)[0].byte, 0x00) << name;
    }
    // Options an engine has no use for are refused.
    const struct {
        const char* engine;
        bool wake_any_rate;
        bool ram_errors;
        const char* error;
    } refused[] = {
        {"16v", true, false, "the 16V ECU has no 5 baud wake-up (--wake-any-rate is for 20v-turbo)"},
        {"20v-na", true, false, "the 20V NA ECU has no 5 baud wake-up (--wake-any-rate is for 20v-turbo)"},
        {"20v-turbo", false, true, "the 20V Turbo ECU has no RAM error memory (--ram-errors is for 16v, 16v-turbo)"},
    };
    for (const auto& c : refused) {
        sim::EngineOptions options;
        options.wake_any_rate = c.wake_any_rate;
        if (c.ram_errors)
            options.ram_errors = bytes;
        EXPECT_FALSE(sim::find_engine_model(c.engine)->make(options, error)) << c.engine;
        EXPECT_EQ(error, c.error);
    }
}

TEST(SimEngines, TheLifeCountsOfThe16VEnginesAreSetFromTheCommandLine)
{
    std::array<std::uint8_t, 16> counts{};
    // Exactly sixteen values are needed, each in the same notations as the RAM errors. The refused
    // lists have one, three and seventeen values, or a 256.
    ASSERT_TRUE(sim::parse_life_counts("3,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0xff", counts));
    for (const char* bad : {"3", "1,2,3", "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0", "256,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"})
        EXPECT_FALSE(sim::parse_life_counts(bad, counts)) << bad;
    sim::EngineOptions options{"idle"};
    // Written out here because `counts` was also handed to the parses that fail.
    options.life_counts = std::array<std::uint8_t, 16>{3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF};
    std::string error;
    auto model = sim::find_engine_model("16v")->make(options, error);
    ASSERT_TRUE(model) << error;
    // Codes 32 and 47 are the first and last of the sixteen, so the pair shows that the order is
    // kept from end to end.
    EXPECT_EQ(ask(*model, 32)[0].byte, 3);
    EXPECT_EQ(ask(*model, 33)[0].byte, 0);
    EXPECT_EQ(ask(*model, 47)[0].byte, 0xFF);
    EXPECT_FALSE(sim::find_engine_model("20v-turbo")->make(options, error));
}

} // namespace
