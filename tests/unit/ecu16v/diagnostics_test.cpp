// The diagnostic commands, reached by their command ids: readout texts
// byte for byte, the confirmations, the rev counter test on every path.
#include <gmock/gmock.h>

#include "ecu16v/diagnostics.h"
#include "ecu16v/live_data.h"
#include "ecu16v_fixture.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// Builds a run of consecutive request codes: codes(15, 3) gives 15, 16, 17. It suits the readouts,
// as each of them asks one unbroken range.
std::vector<std::uint8_t> codes(int first, int count)
{
    std::vector<std::uint8_t> out;
    for (int i = 0; i < count; ++i)
        out.push_back(static_cast<std::uint8_t>(first + i));
    return out;
}

// One readout command: it requests count codes from first_code upwards and shows the replies in a
// single box, one reply to a line.
struct Readout {
    unsigned id;
    int first_code;
    int count;
    const char* caption;
    const char* answered; // with the memories of the fixture below
    // The text when no reply comes: each place then shows ff, which cannot be told from a real
    // 0xFF such as the third EEPROM byte of the fixture.
    const char* silent;
};

// The sixteen life counts are 0x10 to 0x1f in the order of their codes, so code 32 fills the
// Throttle line with 10 and code 47 the Cam line with 1f. A label on the wrong reply would show at
// once.
const Readout readouts[] = {
    {40006, 15, 3, "Errors currently in RAM (hex)", "Ram 1: 0a\nRam 2: 00\nRam 3: c3",
     "Ram 1: ff\nRam 2: ff\nRam 3: ff"},
    {40007, 29, 3, "Errors currently in EEPROM (hex)", "Eeprom 1: 01\nEeprom 2: 2e\nEeprom 3: ff",
     "Eeprom 1: ff\nEeprom 2: ff\nEeprom 3: ff"},
    {40014, 32, 16, "Error life counts (Hex)",
     "Throttle:\t\t10\nPressure:\t\t11\nLambda:\t\t12\nWater temp:\t13\nKnock:\t\t14\nAir temp:\t\t15\n"
     "Mixture:\t\t16\nVAE (ICV):\t17\nRPM:\t\t18\nRAM:\t\t19\nDigimatic:\t\t1a\nN/D:\t\t1b\nEeprom:\t\t1c\n"
     "Eprom:\t\t1d\nSequence:\t1e\nCam:\t\t1f",
     "Throttle:\t\tff\nPressure:\t\tff\nLambda:\t\tff\nWater temp:\tff\nKnock:\t\tff\nAir temp:\t\tff\n"
     "Mixture:\t\tff\nVAE (ICV):\tff\nRPM:\t\tff\nRAM:\t\tff\nDigimatic:\t\tff\nN/D:\t\tff\nEeprom:\t\tff\n"
     "Eprom:\t\tff\nSequence:\tff\nCam:\t\tff"},
    {40015, 113, 3, "Immobiliser status bytes", "Univas:\t5a\nEevas:\t0a\nCrdvas:\t7f",
     "Univas:\tff\nEevas:\tff\nCrdvas:\tff"},
};

struct DiagnosticsTest : Ecu16vTest {
    void SetUp() override
    {
        // Has to come first: it resets the core state and opens the window, and the memories and
        // error bytes below are set on top of that.
        Ecu16vTest::SetUp();
        // The values try the hex format: 0x0A and 0x00 need a leading zero, and 0xC3 shows that
        // the letters are lower case.
        const std::uint8_t ram[3] = {0x0A, 0x00, 0xC3};
        const std::uint8_t eeprom[3] = {0x01, 0x2E, 0xFF};
        const std::uint8_t immobiliser[3] = {0x5A, 0x0A, 0x7F};
        std::copy(ram, ram + 3, ecu.ram_errors);
        std::copy(eeprom, eeprom + 3, ecu.eeprom_errors);
        std::copy(immobiliser, immobiliser + 3, ecu.immobiliser);
        for (int i = 0; i < 16; ++i)
            ecu.life_counts[i] = static_cast<std::uint8_t>(0x10 + i);
        // Unlike both the RAM memory above and the 0xFF of a silent ECU, so any store into the
        // error bytes is seen.
        error_bytes = ErrorBytes{0x11, 0x22, 0x33};
    }
    // Queues the answer to a coming box. ticks_before is the number of timer ticks that run while
    // the box is open, before it is answered. Queue it before the command that shows the box.
    void reply(int answer, int ticks_before = 0) { host.replies.push_back({answer, ticks_before}); }
    // Needs at least one box shown; where the number of boxes is in question, the tests assert it
    // first.
    const BoxShown& last_box() const { return host.boxes.back(); }
};

TEST_F(DiagnosticsTest, EachReadoutAsksItsCodesInOrderAndShowsTheRepliesInHex)
{
    for (const Readout& r : readouts) {
        // The line and the host keep adding to their records, so both are emptied before each
        // readout; otherwise the codes and the box count would include the readouts before.
        line.clear_events();
        host.boxes.clear();
        command(r.id);
        EXPECT_THAT(written(), ElementsAreArray(codes(r.first_code, r.count))) << r.caption;
        ASSERT_EQ(host.boxes.size(), 1u);
        EXPECT_EQ(last_box().text, r.answered);
        EXPECT_EQ(last_box().caption, r.caption);
        EXPECT_EQ(last_box().style, unsigned{BoxIconInformation});
        EXPECT_EQ(last_box().owner, BoxOwner::MainWindow);
    }
}

TEST_F(DiagnosticsTest, ASilentEcuShowsFfInEveryPlace)
{
    peer.faults.silent = true;
    for (const Readout& r : readouts) {
        command(r.id);
        EXPECT_EQ(last_box().text, r.silent) << r.caption;
    }
}

TEST_F(DiagnosticsTest, OnlyTheRamReadoutStoresItsRepliesAsTheErrorBytes)
{
    // The three other readouts run first, while the error bytes still hold the fixture's values.
    // After the RAM readout these would be gone and nothing could be told from them.
    for (unsigned id : {40007u, 40014u, 40015u}) {
        command(id);
        EXPECT_EQ(error_bytes.error1, 0x11) << id;
        EXPECT_EQ(error_bytes.error3, 0x33) << id;
    }
    command(40006);
    EXPECT_EQ(error_bytes.error1, 0x0A);
    EXPECT_EQ(error_bytes.error2, 0x00);
    EXPECT_EQ(error_bytes.error3, 0xC3);

    // Silence is stored as well: the 0xFF put in place of a missing reply overwrites the bytes
    // read before.
    peer.faults.silent = true;
    command(40006);
    EXPECT_EQ(error_bytes.error1, 0xFF);
    EXPECT_EQ(error_bytes.error2, 0xFF);
    EXPECT_EQ(error_bytes.error3, 0xFF);
}

TEST_F(DiagnosticsTest, WithNoPortTheReadoutsShowFfAndTheRevCounterTestSaysTheEngineRuns)
{
    close_serial_port();
    command(40006);
    EXPECT_EQ(last_box().text, "Ram 1: ff\nRam 2: ff\nRam 3: ff");
    // The rev counter test asks for confirmation before it looks at the engine, so Yes is needed
    // to get to the message.
    reply(AnswerYes);
    command(40023);
    // A read that fails counts as 0xFF. Taken as part of the rev period that is not zero, and only
    // a zero period counts as a stopped engine.
    EXPECT_EQ(last_box().text, "Engine must be stopped to do this test");
}

TEST_F(DiagnosticsTest, TicksDuringAReadoutBoxPollA16VEngine)
{
    engine_variant = EngineVariant::Na16V;
    reply(AnswerOk, 1);
    command(40006);
    // The first three codes are the readout's own; the fifteen after them are one whole poll, sent
    // by the tick while the box is open. The poll leaves out 11 and 14 and ends with 15, 16, 17,
    // the same codes as the RAM readout.
    EXPECT_THAT(written(), ElementsAre(15, 16, 17, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 15, 16, 17));
}

// One command that sends a single code after a Yes. Its question is a fixed first line about the
// stopped engine, then middle, then closing.
struct Confirmed {
    unsigned id;
    std::uint8_t code;
    const char* middle;
    const char* closing;
};

// The closing line shared by the actuator tests; clearing the errors, 40008, has its own wording.
constexpr const char* sure_test = "Are you sure you want to do this?";

const Confirmed confirmed_commands[] = {
    {40008, 134, "This command will clear the error data on the engine management unit.",
     "Are you sure that's what you want to do?"},
    {40016, 128, "This will test the fuel pump for thirty seconds.", sure_test},
    {40017, 129, "This will test each injector five times for five seconds.", sure_test},
    {40019, 130, "This will test the spark coil for five seconds.", sure_test},
    {40020, 131, "This will test the VAE (aka the ICR) for five seconds.", sure_test},
    {40021, 132, "This will test the overboost valve for 5 seconds.\nAssuming you have a turbo, of course.", sure_test},
    {40022, 133, "This will test powermodule two, whatever that is, for five seconds.", sure_test},
    {40024, 140, "This will test injector 1 five times in five seconds.", sure_test},
    {40025, 141, "This will test injector 2 five times in five seconds.", sure_test},
    {40026, 142, "This will test injector 3 five times in five seconds.", sure_test},
    {40027, 143, "This will test injector 4 five times in five seconds.", sure_test},
};

TEST_F(DiagnosticsTest, EachConfirmedCommandAsksItsOwnTextAndSendsItsCodeOnlyOnYes)
{
    for (const Confirmed& c : confirmed_commands) {
        std::string text = std::string("Ensure engine is stopped before continuing...\n") + c.middle + "\n" + c.closing;
        line.clear_events();
        host.boxes.clear();

        // No comes first and the records are not cleared between the two rounds. The single code
        // found at the end therefore shows both that No sent nothing and that Yes sent the code
        // once.
        reply(AnswerNo);
        command(c.id);
        EXPECT_TRUE(written().empty()) << c.id;

        reply(AnswerYes);
        command(c.id);
        EXPECT_THAT(written(), ElementsAre(c.code)) << c.id;
        // Two boxes are the two questions, one for each round; a third would be a message after
        // the send.
        ASSERT_EQ(host.boxes.size(), 2u) << "nothing is shown after the send";
        EXPECT_EQ(last_box().text, text);
        EXPECT_EQ(last_box().caption, "Think twice :)");
        EXPECT_EQ(last_box().style, unsigned{BoxIconQuestion | BoxYesNo});
        EXPECT_EQ(last_box().owner, BoxOwner::MainWindow);
        // The model's list is not cleared between commands, so only its last entry belongs to this
        // one.
        EXPECT_EQ(ecu.actuator_tests.back(), c.code);
    }
}

TEST_F(DiagnosticsTest, CommandsWithoutAnOperationDoNothing)
{
    for (unsigned id : {40009u, 40010u, 40011u, 40018u})
        command(id);
    // The events hold reads as well as writes, so this is stricter than checking that nothing was
    // written.
    EXPECT_TRUE(line.events.empty());
    EXPECT_TRUE(host.boxes.empty());
}

// One way through the rev counter test. It goes in stages and stops at the first that fails: codes
// 1 and 2 read the two bytes of the rev period, 170 asks for test mode, 137 starts the test, and
// then the result is awaited.
struct RevCounterPath {
    const char* what;
    // Gets both the model and the fault wrapper around it, so a path can change how the ECU
    // behaves or cut off its replies.
    void (*setup)(sim::Ecu16vModel&, sim::FaultyPeer&);
    // The codes expected on the line, which show how far the test went before it ended.
    std::vector<std::uint8_t> requests;
    const char* message;
    const char* caption;
};

// A period of 0x0001 has a high byte of 0, so code 2 is asked too and its 1 stops the test; at
// idle, code 1 alone is enough. After the start, zeros mean that the test is still going, 0xff
// that it passed and 0x01 that it failed. A result of -1 sends none, and a length of 60000000 us
// keeps the zeros coming past the end of the wait.
const RevCounterPath rev_counter_paths[] = {
    {"engine running", [](sim::Ecu16vModel& e, sim::FaultyPeer&) { e.scenario = sim::Scenario::Idle; }, {1},
     "Engine must be stopped to do this test", "Stop engine!"},
    {"low byte of the period only",
     [](sim::Ecu16vModel& e, sim::FaultyPeer&) {
         e.live_override = RawLiveBytes{};
         e.live_override->rev_period = 0x0001;
     },
     {1, 2}, "Engine must be stopped to do this test", "Stop engine!"},
    {"silent ECU", [](sim::Ecu16vModel&, sim::FaultyPeer& p) { p.faults.silent = true; }, {1},
     "Engine must be stopped to do this test", "Stop engine!"},
    {"no test mode", [](sim::Ecu16vModel& e, sim::FaultyPeer&) { e.accepts_test_mode = false; }, {1, 2, 170},
     "ECU won't go into test mode", "Rev Counter test"},
    {"test refused", [](sim::Ecu16vModel& e, sim::FaultyPeer&) { e.accepts_rev_test = false; }, {1, 2, 170, 137},
     "ECU did not respond to test request", "Rev Counter test"},
    {"zeros, then 0xff", [](sim::Ecu16vModel&, sim::FaultyPeer&) {}, {1, 2, 170, 137},
     "Test completed successfully", "Rev Counter test"},
    {"zeros, then 0x01", [](sim::Ecu16vModel& e, sim::FaultyPeer&) { e.rev_test_result = 0x01; }, {1, 2, 170, 137},
     "ECU reports test failure", "Rev Counter test"},
    {"zeros for ever", [](sim::Ecu16vModel& e, sim::FaultyPeer&) {
         e.rev_test_result = -1;
         e.rev_test_length_us = 60000000;
     },
     {1, 2, 170, 137}, "ECU did not report a test result", "Rev Counter test"},
    {"silent after accepting", [](sim::Ecu16vModel& e, sim::FaultyPeer&) { e.rev_test_result = -1; },
     {1, 2, 170, 137}, "ECU did not report a test result", "Rev Counter test"},
};

TEST_F(DiagnosticsTest, TheRevCounterTestEndsOnEachPathWithItsMessageAndTheEngineRestored)
{
    for (const RevCounterPath& p : rev_counter_paths) {
        // Each path starts from a fresh model, as the setups leave their changes behind. It is
        // assigned into the fixture's own object because the fault wrapper was built around that
        // one.
        ecu = sim::Ecu16vModel(sim::Scenario::Stopped);
        peer.faults = sim::FaultSettings{};
        p.setup(ecu, peer);
        // Set before each path and compared at its end, so that an early exit is held to leaving
        // the variant as it was, just like a full run.
        engine_variant = EngineVariant::Turbo16V;
        line.clear_events();
        host.boxes.clear();

        // Only the confirmation gets a queued answer; the box with the outcome takes whatever the
        // host gives by itself.
        reply(AnswerYes);
        command(40023);

        EXPECT_THAT(written(), ElementsAreArray(p.requests)) << p.what;
        ASSERT_EQ(host.boxes.size(), 2u) << p.what;
        EXPECT_EQ(host.boxes[0].text,
                  "Ensure engine is stopped before continuing...\nThis will test the rev counter. It should show "
                  "3750rpm for two seconds.\nAre you sure you want to do this?");
        EXPECT_EQ(host.boxes[0].caption, "Think twice :)");
        EXPECT_EQ(host.boxes[0].style, unsigned{BoxIconQuestion | BoxYesNo});
        EXPECT_EQ(last_box().text, p.message) << p.what;
        EXPECT_EQ(last_box().caption, p.caption) << p.what;
        EXPECT_EQ(last_box().style, unsigned{BoxOk});
        EXPECT_EQ(last_box().owner, BoxOwner::MainWindow);
        EXPECT_EQ(engine_variant, EngineVariant::Turbo16V) << p.what;
    }
}

TEST_F(DiagnosticsTest, TheWaitForTheResultGivesUpNotBeforeItsTime)
{
    // No result, and zeros for 60 seconds: the wait can end only by giving up, even though bytes
    // keep arriving.
    ecu.rev_test_result = -1;
    ecu.rev_test_length_us = 60000000;
    reply(AnswerYes);
    command(40023);

    // The wait is measured from the reply 0x89, which is 137 sent back as the sign that the test
    // was accepted. Zero stands for not found, which the assertion below catches.
    std::int64_t accepted_at = 0;
    for (const LineEvent& e : line.events)
        if (e.kind == LineEvent::Read && e.value == 0x89)
            accepted_at = e.at_us;
    ASSERT_GT(accepted_at, 0);
    // The clock counts microseconds and the limit is in milliseconds, hence the factor of 1000.
    // Only giving up too early is caught here; a longer wait would pass.
    EXPECT_GE(clock.now_us - accepted_at, rev_counter_result_wait_ms * 1000);
    EXPECT_EQ(last_box().text, "ECU did not report a test result");
}

// Answers the four queries of the test and then streams 0, 0, 0xff unasked.
struct RevCounterStream : ScriptedEcu {
    // Zeros for codes 1 and 2 make the engine stopped; 170 and 137 are answered with their own
    // value, 0xAA and 0x89, which counts as accepted.
    RevCounterStream() { replies = {{1, 0}, {2, 0}, {170, 0xAA}, {137, 0x89}}; }
    void on_byte(std::uint8_t byte, const sim::LineConditions& c, sim::Micros now,
                 std::vector<sim::Outgoing>& out) override
    {
        // The scripted reply is queued first and is due 2000 us after the request, so 0x89 arrives
        // ahead of the stream, whose bytes follow at 3000, 4000 and 5000 us.
        ScriptedEcu::on_byte(byte, c, now, out);
        if (byte == 137) {
            out.push_back({now + 3000, 0x00});
            out.push_back({now + 4000, 0x00});
            out.push_back({now + 5000, 0xFF});
        }
    }
};

TEST_F(DiagnosticsTest, TheResultStreamIsReadLooseWithoutRequestsOrLamp)
{
    RevCounterStream stream;
    line.set_peer(&stream);
    reply(AnswerYes);
    command(40023);
    EXPECT_EQ(last_box().text, "Test completed successfully");
    // Seven bytes are received for four written, so the last three were read without a request of
    // their own.
    EXPECT_THAT(written(), ElementsAre(1, 2, 170, 137));
    EXPECT_THAT(line.received(), ElementsAre(0, 0, 0xAA, 0x89, 0, 0, 0xFF));
    // A lamp drawn for the result bytes too would give more than the eight drawings of the four
    // queries.
    EXPECT_EQ(host.window_surface.drawing().size(), 8u) << "four queries, two lamp drawings each";
}

TEST_F(DiagnosticsTest, AnsweringNoToTheRevCounterTestSendsNothingAndLeavesTheEngine)
{
    engine_variant = EngineVariant::Na16V;
    reply(AnswerNo);
    command(40023);
    // Not even the rev period is asked for before the question is answered with Yes.
    EXPECT_TRUE(line.events.empty());
    EXPECT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(engine_variant, EngineVariant::Na16V);
}

TEST_F(DiagnosticsTest, TicksDuringTheRevCounterTestSendNothingAndPollingResumesAfterIt)
{
    engine_variant = EngineVariant::Na16V;
    // The two ticks here fall in the confirmation and poll as usual. The three queued next fall in
    // the box with the outcome, still part of the test, and must send nothing.
    reply(AnswerYes, 2);
    reply(AnswerOk, 3);
    command(40023);
    std::vector<std::uint8_t> poll = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 15, 16, 17};
    std::vector<std::uint8_t> expected = poll; // two ticks in the confirmation, before the test begins
    expected.insert(expected.end(), poll.begin(), poll.end());
    for (std::uint8_t b : {1, 2, 170, 137})
        expected.push_back(b);
    // Two polls of 15 codes and the four requests of the test make 34 codes. Any sent by the three
    // later ticks would come after the 137 and fail the match.
    EXPECT_THAT(written(), ElementsAreArray(expected));
    EXPECT_EQ(last_box().text, "Test completed successfully");

    // Once the command has returned, a single tick sends a full poll of 15 codes again.
    host.tick();
    EXPECT_EQ(written().size(), expected.size() + 15);
}

} // namespace
