// The simulated 20V ECUs on their own: the interface's echo, the wake-up,
// the ID response and the block rules, with the due time of every byte.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sim/ecu20v_model.h"
#include "sim/engines.h"

using ::testing::ElementsAre;
using namespace sim;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The rate the line is set to when a byte is written. The models take it with each byte, so a test
// can change rate between two writes.
const LineConditions at_5{5, false};
const LineConditions at_4800{4800, false};
const LineConditions at_38400{38400, false}; // what a pty keeps under Wine

// Drives a model as the program would, keeping the clock at the arrival of
// the last byte heard.
struct Driver {
    // Only a reference, so the model has to outlive the driver.
    LinePeer& ecu;
    Micros now = 0;
    // Every byte with its due time, across writes, until a test clears it.
    std::vector<Outgoing> heard;

    // Writes `byte` and returns what came back, in order.
    Bytes write(std::uint8_t byte, const LineConditions& line = at_4800)
    {
        std::vector<Outgoing> out;
        ecu.on_byte(byte, line, now, out);
        Bytes bytes;
        for (const Outgoing& o : out) {
            // `now` moves forward inside the loop, so this checks both that no byte is due before
            // the write and that the bytes come in order of time.
            EXPECT_GE(o.at, now);
            now = std::max(now, o.at);
            bytes.push_back(o.byte);
            heard.push_back(o);
        }
        return bytes;
    }
};

// 0x42 means nothing to either model, so the echo is the only byte back. It is due after ten bit
// times, in whole microseconds: 2083 at 4800 baud, 1302 at 7680 and 2,000,000 at 5.
TEST(Sim20v, EchoesEveryByteOnceItHasGoneOutAtTheProgramsRate)
{
    Turbo20vModel turbo;
    Na20vModel na;
    for (LinePeer* ecu : {static_cast<LinePeer*>(&turbo), static_cast<LinePeer*>(&na)}) {
        for (std::uint32_t baud : {4800u, 7680u, 5u}) {
            std::vector<Outgoing> out;
            ecu->on_byte(0x42, LineConditions{baud, false}, 1000, out);
            ASSERT_EQ(out.size(), 1u);
            EXPECT_EQ(out[0].byte, 0x42);
            EXPECT_EQ(out[0].at, 1000 + 10'000'000 / baud);
        }
    }
}

TEST(Sim20v, WakesOnlyOnTheAddressByteAt5Baud)
{
    Turbo20vModel ecu;
    Driver d{ecu, 0, {}};

    // The right byte at the wrong rate, then the wrong byte at the right rate: each gets its echo
    // and nothing more.
    EXPECT_THAT(d.write(0x10, at_4800), ElementsAre(0x10));
    EXPECT_THAT(d.write(0x11, at_5), ElementsAre(0x11));
    EXPECT_EQ(ecu.wake_ups(), 0);

    // Starts the clock and the record afresh, so that the times and indices below count from the
    // address byte.
    d.now = 0;
    d.heard.clear();
    EXPECT_THAT(d.write(0x10, at_5), ElementsAre(0x10, 0x55, 0x01, 0x8A, 0x20, 0x00, 0x10));
    EXPECT_EQ(ecu.wake_ups(), 1);
    EXPECT_EQ(ecu.last_note(), "wake-up");
    // The echo after ten bit times at 5 baud, the answer after the ECU's delay
    // at 4800 baud.
    EXPECT_EQ(d.heard[0].at, 2'000'000);
    // The first byte of the answer waits for the wake-up delay, each later one for the shorter
    // rule of gap plus byte time. A byte is due when it has fully arrived, hence the byte time in
    // both.
    EXPECT_EQ(d.heard[1].at, 2'000'000 + wake_up_delay + byte_time(4800));
    for (std::size_t i = 2; i < d.heard.size(); ++i)
        EXPECT_EQ(d.heard[i].at, d.heard[i - 1].at + key_byte_gap + byte_time(4800));
}

Turbo20vConfig waking_at_any_rate()
{
    Turbo20vConfig config;
    config.wake_any_rate = true;
    return config;
}

TEST(Sim20v, WakeAnyRateTakesTheAddressByteAtTheRateTheLineHas)
{
    Turbo20vModel ecu(waking_at_any_rate());
    Driver d{ecu, 0, {}};
    EXPECT_THAT(d.write(0x11, at_38400), ElementsAre(0x11));
    EXPECT_EQ(ecu.wake_ups(), 0);

    d.now = 0;
    d.heard.clear();
    EXPECT_THAT(d.write(0x10, at_38400), ElementsAre(0x10, 0x55, 0x01, 0x8A, 0x20, 0x00, 0x10));
    EXPECT_EQ(ecu.last_note(), "wake-up");
    EXPECT_EQ(d.heard[0].at, byte_time(38400)) << "the echo at the line's rate";
    // Only the echo follows the line's rate. The answer is timed at 4800 baud, whatever rate woke
    // the ECU.
    EXPECT_EQ(d.heard[1].at, byte_time(38400) + wake_up_delay + byte_time(4800));
    // From here on the exchange runs as after a 5 baud wake-up.
    EXPECT_THAT(d.write(0x75), ElementsAre(0x75, 0x0F));
    EXPECT_EQ(ecu.last_note(), "key complement ok");

    // Not at 5 baud the strict ECU stays asleep (the default).
    Turbo20vModel strict;
    Driver d2{strict, 0, {}};
    EXPECT_THAT(d2.write(0x10, at_38400), ElementsAre(0x10));
    EXPECT_EQ(strict.wake_ups(), 0);
}

// Within an exchange 0x10 is an ordinary byte (a complement, a length); a
// tester keeps the line quiet before its address byte.
TEST(Sim20v, WakeAnyRateWakesInAnExchangeOnlyAfterAQuietLine)
{
    // The limit is inclusive: one microsecond less than wake_up_quiet is still part of the
    // exchange, and exactly wake_up_quiet wakes.
    const struct {
        const char* what;
        Micros quiet; // after the last byte on the line
        bool wakes;
    } cases[] = {
        {"at once", 0, false},
        {"just short of the quiet time", wake_up_quiet - 1, false},
        {"after the quiet time", wake_up_quiet, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Turbo20vModel ecu(waking_at_any_rate());
        Driver d{ecu, 0, {}};
        d.write(0x10, at_38400);
        // The ECU has now sent the length 0x0F and waits for its complement 0xF0. A 0x10 coming
        // too early is taken as that complement, which gives the note expected below.
        d.write(0x75); // the first block's length follows
        ASSERT_EQ(ecu.phase(), Turbo20vModel::Phase::Sending);
        // `now` stands at the arrival of the length byte, so the quiet time is measured from the
        // last byte on the line.
        d.now += c.quiet;
        d.write(0x10);
        EXPECT_EQ(ecu.wake_ups(), c.wakes ? 2 : 1);
        EXPECT_EQ(ecu.last_note(), c.wakes ? "wake-up"
                                           : "unexpected complement: expected f0, actual 10; waiting for the wake-up");
    }
}

// The byte 0x75 that starts the blocks is the complement of 0x8A, the third byte of the ID
// response.
TEST(Sim20v, SendsItsBlocksOnlyAfterTheKeyComplementAndEachByteAfterTheComplementOfTheLast)
{
    Turbo20vModel ecu;
    Driver d{ecu, 0, {}};
    d.write(0x10, at_5);

    EXPECT_THAT(d.write(0x75), ElementsAre(0x75, 0x0F)); // echo, then the first block's length
    EXPECT_EQ(ecu.last_note(), "key complement ok");
    EXPECT_EQ(d.heard.back().at - d.heard[d.heard.size() - 2].at, first_block_delay + byte_time(4800));

    Bytes block{0x0F};
    // The length 0x0F counts the bytes after itself: counter, title, twelve characters and the end
    // byte, fifteen in all. Each round writes the complement of the last byte and gets back its
    // echo and then the next byte.
    for (int i = 0; i < 15; ++i) {
        Bytes back = d.write(static_cast<std::uint8_t>(~block.back()));
        ASSERT_EQ(back.size(), 2u);
        block.push_back(back[1]);
    }
    EXPECT_EQ(block, (Bytes{0x0F, 0x01, ascii_title, 'D', 'V', '-', '2', '0', 'V', 'T', '-', '0', '4', '1', '7', 0x03}));
    EXPECT_EQ(ecu.blocks_sent(), 1);

    // The acknowledge block: each byte but the end byte answered with its
    // complement, then the next block.
    EXPECT_THAT(d.write(0x03), ElementsAre(0x03, 0xFC));
    EXPECT_THAT(d.write(0x02), ElementsAre(0x02, 0xFD));
    EXPECT_THAT(d.write(0x09), ElementsAre(0x09, 0xF6));
    EXPECT_THAT(d.write(0x03), ElementsAre(0x03, 0x0F));
    EXPECT_EQ(ecu.last_note(), "acknowledge block 02 ok");
    EXPECT_EQ(ecu.acknowledgements(), 1);
}

struct ProtocolErrorCase {
    const char* what;
    Bytes writes; // after the wake-up
    const char* note;
};

// In the second row 0xF0 is right for the length 0x0F, so the ECU goes on to the counter 0x01. Its
// complement would be 0xFE, and 0xFF breaks the exchange there.
const ProtocolErrorCase protocol_errors[] = {
    {"wrong key complement", {0x8A}, "unexpected key complement: expected 75, actual 8a; waiting for the wake-up"},
    {"wrong complement of a block byte", {0x75, 0xF0, 0xFF},
     "unexpected complement: expected fe, actual ff; waiting for the wake-up"},
};

TEST(Sim20v, AProtocolErrorSendsItBackToWaitingForTheWakeUp)
{
    for (const ProtocolErrorCase& c : protocol_errors) {
        SCOPED_TRACE(c.what);
        Turbo20vModel ecu;
        Driver d{ecu, 0, {}};
        d.write(0x10, at_5);
        for (std::uint8_t b : c.writes)
            d.write(b);
        EXPECT_EQ(ecu.last_note(), c.note);
        EXPECT_EQ(ecu.phase(), Turbo20vModel::Phase::Idle);
        // The same byte would start the first block after a wake-up, so a bare echo shows that the
        // ECU has dropped the exchange.
        EXPECT_THAT(d.write(0x75), ElementsAre(0x75)); // only the echo from now on
    }
}

Turbo20vConfig with_fault(Fault20v fault)
{
    Turbo20vConfig config;
    config.fault = fault;
    return config;
}

// Runs the first block and returns the acknowledge block's answers.
Bytes acknowledge_first_block(Turbo20vModel& ecu, Driver& d, std::uint8_t counter)
{
    // Needs an ECU that finishes its first block. Each write has to bring back at least one byte,
    // since back() is taken without a check, and the loop ends when the model leaves the Sending
    // phase after the end byte.
    d.write(0x10, at_5);
    std::uint8_t last = d.write(0x75).back();
    while (ecu.phase() == Turbo20vModel::Phase::Sending)
        last = d.write(static_cast<std::uint8_t>(~last)).back();
    Bytes answers;
    for (std::uint8_t b : {std::uint8_t{0x03}, counter, std::uint8_t{0x09}, std::uint8_t{0x03}}) {
        Bytes back = d.write(b);
        // Drops the echo at the front. A byte that gets no complement adds nothing to the answers.
        answers.insert(answers.end(), back.begin() + 1, back.end());
    }
    return answers;
}

TEST(Sim20v, ExpectsTheAcknowledgeBlockWithItsCounterPlusOne)
{
    Turbo20vModel right;
    Driver d1{right, 0, {}};
    EXPECT_THAT(acknowledge_first_block(right, d1, 0x02), ElementsAre(0xFC, 0xFD, 0xF6, 0x0F));

    Turbo20vModel wrong;
    Driver d2{wrong, 0, {}};
    // The wrong counter 0x01 still gets its complement 0xFE, and 0x09 gets 0xF6. What is missing
    // is the 0x0F of a next block.
    EXPECT_THAT(acknowledge_first_block(wrong, d2, 0x01), ElementsAre(0xFC, 0xFE, 0xF6));
    EXPECT_EQ(wrong.last_note(), "unexpected acknowledge block counter: expected 02, actual 01; waiting for the wake-up");
}

TEST(Sim20v, FaultsOnTheBytesItSends)
{
    struct {
        // The right answers are FC FD F6, and the wrong ones differ from them in the lowest bit.
        // With both faults the next block's 0x0F still comes, so the ECU itself carries on.
        Fault20v fault;
        Bytes answers; // to the acknowledge block 03 02 09 03
    } cases[] = {
        {Fault20v::WrongComplement, {0xFD, 0xFC, 0xF7, 0x0F}},
        {Fault20v::MissingComplement, {0x0F}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fault20v_name(c.fault));
        Turbo20vModel ecu(with_fault(c.fault));
        Driver d{ecu, 0, {}};
        EXPECT_EQ(acknowledge_first_block(ecu, d, 0x02), c.answers);
    }
}

TEST(Sim20v, FaultsOnTheBlocksItSends)
{
    // The length is the data bytes plus counter, title and end byte: 17 + 3 is 0x14, and an empty
    // block has 0x03. 0x8F is the normal 0x0F with the top bit set, which is negative when read as
    // a signed byte.
    struct {
        Fault20v fault;
        std::uint8_t first_length;
    } cases[] = {
        {Fault20v::None, 0x0F},
        {Fault20v::LongBlock, 0x14},      // 17 data bytes
        {Fault20v::NegativeLength, 0x8F},
        {Fault20v::EmptyBlocksForever, 0x03},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fault20v_name(c.fault));
        Turbo20vModel ecu(with_fault(c.fault));
        Driver d{ecu, 0, {}};
        d.write(0x10, at_5);
        EXPECT_EQ(d.write(0x75).back(), c.first_length);
    }
}

TEST(Sim20v, SilentAfterTheIdResponseAndTheDroppedLine)
{
    Turbo20vModel silent(with_fault(Fault20v::SilentAfterIdResponse));
    Driver d1{silent, 0, {}};
    // The fault sets in only after the ID response, so the echo and its six bytes still come.
    EXPECT_EQ(d1.write(0x10, at_5).size(), 7u);
    EXPECT_THAT(d1.write(0x75), ElementsAre(0x75));

    Turbo20vConfig dropped_config = with_fault(Fault20v::LineDropped);
    // Counts block bytes, not those of the ID response: 0x0F and 0x01 go out, and the next write
    // brings the last echo. After that even a proper wake-up gets nothing.
    dropped_config.drop_after = 2;
    Turbo20vModel dropped(dropped_config);
    Driver d2{dropped, 0, {}};
    d2.write(0x10, at_5);
    EXPECT_THAT(d2.write(0x75), ElementsAre(0x75, 0x0F));
    EXPECT_THAT(d2.write(0xF0), ElementsAre(0xF0, 0x01));
    EXPECT_THAT(d2.write(0xFE), ElementsAre(0xFE)); // the last echo: the line is gone
    EXPECT_TRUE(d2.write(0xFE).empty());
    EXPECT_TRUE(d2.write(0x10, at_5).empty());
}

TEST(Sim20v, FaultNamesRoundTrip)
{
    // A fault added to Fault20v is covered here only once it is put in this list.
    for (Fault20v f : {Fault20v::None, Fault20v::SilentAfterIdResponse, Fault20v::WrongComplement,
                       Fault20v::MissingComplement, Fault20v::LongBlock, Fault20v::EmptyBlocksForever,
                       Fault20v::NegativeLength, Fault20v::LineDropped}) {
        Fault20v parsed = Fault20v::None;
        EXPECT_TRUE(parse_fault20v(fault20v_name(f), parsed));
        EXPECT_EQ(parsed, f);
    }
    Fault20v parsed;
    EXPECT_FALSE(parse_fault20v("no-such-fault", parsed));
}

TEST(Sim20v, NaAnswersTheProbeAt4800Only)
{
    Na20vModel ecu;
    Driver d{ecu, 0, {}};
    // As with the turbo's wake-up, the right byte at 5 baud and a wrong byte at 4800 get only
    // their echo. Neither counts as a probe.
    EXPECT_THAT(d.write(0x33, at_5), ElementsAre(0x33));
    EXPECT_THAT(d.write(0x34), ElementsAre(0x34));
    EXPECT_THAT(d.write(0x33), ElementsAre(0x33, 0x55, 0x01, 0x8A, 0x4E, 0x41));
    EXPECT_EQ(ecu.probes(), 1);

    // The flag silences the ECU but not the interface, so the echo remains.
    Na20vModel silent(true);
    Driver d2{silent, 0, {}};
    EXPECT_THAT(d2.write(0x33), ElementsAre(0x33));
}

TEST(Sim20v, TheSimulatorBuildsThe20VEnginesByScenario)
{
    std::string error;
    const EngineModel* turbo = find_engine_model("20v-turbo");
    ASSERT_NE(turbo, nullptr);
    const struct {
        const char* scenario;
        std::uint8_t first_length; // of the first block, after the key complement
    } cases[] = {{"", 0x0F}, {"normal", 0x0F}, {"long-block", 0x14}, {"empty-blocks", 0x03}};
    // The first block's length shows which fault the scenario name was turned into, matching the
    // lengths in the fault test above. An empty name builds the same ECU as "normal".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        std::unique_ptr<LinePeer> ecu = turbo->make({c.scenario}, error);
        ASSERT_TRUE(ecu);
        Driver d{*ecu, 0, {}};
        d.write(0x10, at_5);
        EXPECT_EQ(d.write(0x75).back(), c.first_length);
    }
    EXPECT_FALSE(turbo->make({"flooded"}, error));
    EXPECT_EQ(error, "the 20V Turbo ECU has no scenario \"flooded\"");

    const EngineModel* na = find_engine_model("20v-na");
    ASSERT_NE(na, nullptr);
    std::unique_ptr<LinePeer> silent = na->make({"silent"}, error);
    ASSERT_TRUE(silent);
    Driver d{*silent, 0, {}};
    EXPECT_THAT(d.write(0x33), ElementsAre(0x33));
    // "drive" is a scenario of the 16V models; each engine accepts only its own names.
    EXPECT_FALSE(na->make({"drive"}, error));

    EngineOptions any_rate{"normal"};
    any_rate.wake_any_rate = true;
    std::unique_ptr<LinePeer> woken = turbo->make(any_rate, error);
    ASSERT_TRUE(woken);
    Driver d2{*woken, 0, {}};
    // At this rate the default ECU would return the echo alone, so seven bytes prove that the
    // option reached the model.
    EXPECT_EQ(d2.write(0x10, at_38400).size(), 7u) << "the echo and the ID response";
}

} // namespace
