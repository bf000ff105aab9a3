// The 20V start-ups through the engine command: the boxes, the line's
// settings and bytes in order, the identification loop and its bound,
// against scripted peers and the simulated 20V ECUs.
#include <gmock/gmock.h>

#include "blocklink/block_exchange.h"
#include "blocklink/link_startup.h"
#include "sim/ecu20v_model.h"
#include "blocklink_fixture.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

const Bytes id_response{0x55, 0x01, 0x8A, 0x20, 0x00, 0x10};

struct StartUp : BlockLinkTest {
    // The ECU's replies for a start-up as the program runs it: the ID
    // response after the address byte, then `blocks` (as on the line), the
    // first byte of each after the write before it, every further byte
    // after the complement of the one before. Every block but the last is
    // answered with an acknowledge block, whose bytes but the end byte the
    // ECU answers with their complement.
    void ecu_script(const Bytes& id, const std::vector<Bytes>& blocks)
    {
        script.replies = {id, {}}; // the address byte; the key complement
        for (std::size_t k = 0; k < blocks.size(); ++k) {
            const Bytes& block = blocks[k];
            script.replies.back().push_back(block[0]);
            for (std::size_t i = 1; i < block.size(); ++i)
                script.replies.push_back({block[i]});
            if (k + 1 == blocks.size())
                break;
            // The program's acknowledge block, its counter that of this
            // block (or whatever sits at position 1) plus 1.
            std::uint8_t counter = static_cast<std::uint8_t>(block[1] + 1);
            script.replies.push_back({0xFC});
            script.replies.push_back({static_cast<std::uint8_t>(~counter)});
            script.replies.push_back({0xF6});
            script.replies.push_back({});
        }
    }

    int turbo()
    {
        engine_variant = EngineVariant::Turbo20V;
        return start_block_link();
    }

    std::vector<std::string> line_events(std::size_t count) const
    {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < line.events.size() && out.size() < count; ++i)
            if (line.events[i].kind != LineEvent::ReadTimedOut)
                out.push_back(describe(line.events[i]));
        return out;
    }

    // The program's writes after the address byte and the key complement.
    Bytes written_after_key() const
    {
        Bytes w = line.written();
        return Bytes(w.begin() + std::min<std::ptrdiff_t>(2, static_cast<std::ptrdiff_t>(w.size())), w.end());
    }
};

// Fills `out` with the program's writes for a block it receives: the
// complement of each byte but the end byte.
void append_complements(Bytes& out, const Bytes& block)
{
    for (std::size_t i = 0; i + 1 < block.size(); ++i)
        out.push_back(static_cast<std::uint8_t>(~block[i]));
}

void append_acknowledge(Bytes& out, std::uint8_t counter)
{
    out.insert(out.end(), {0x03, counter, 0x09, 0x03});
}

TEST_F(StartUp, WakesAt5BaudTakesTheIdResponseAt4800AndShowsTheThreeBoxes)
{
    sim::Turbo20vModel ecu;
    line.set_peer(&ecu);

    select_engine(EngineVariant::Turbo20V);

    ASSERT_EQ(host.boxes.size(), 3u);
    EXPECT_EQ(host.boxes[0].text, "Initialising comms to ECU");
    EXPECT_EQ(host.boxes[0].caption, "20v/vt");
    EXPECT_EQ(host.boxes[1].text, "got 1 chars");
    EXPECT_EQ(host.boxes[1].caption, "5 baud rx");
    EXPECT_EQ(host.boxes[2].text, "Engine ID code: 55 01 8a 20 00 10");
    EXPECT_EQ(host.boxes[2].caption, "ID response");
    for (const BoxShown& box : host.boxes) {
        EXPECT_EQ(box.style, unsigned{BoxIconInformation});
        EXPECT_EQ(box.owner, BoxOwner::MainWindow);
    }

    // The settings and the first bytes, in order.
    EXPECT_THAT(line_events(13), ElementsAre("baud 5", "timeout 2000", "w 10", "r 10", "baud 4800", "r 55", "r 01",
                                             "r 8a", "r 20", "r 00", "r 10", "w 75", "r 75"));
    // The echo of the address byte is read after the 2000 ms pause.
    EXPECT_THAT(std::vector<std::string>(host.events.begin(), host.events.begin() + 4),
                ElementsAre("title Dashvane V0.3 - 20V Turbo", "box 20v/vt", "sleep 2000", "box 5 baud rx"));
    EXPECT_EQ(line.baud, 4800u);
    EXPECT_EQ(line.timeout_ms, 2000u);
    EXPECT_FALSE(line.dtr);
    EXPECT_EQ(ecu.acknowledgements(), 3);
}

TEST_F(StartUp, BlocksOfTwelveAreAnsweredUntilThirtyAndTheFourthIsLeftUnanswered)
{
    sim::Turbo20vConfig config;
    config.first_counter = 0x21;
    config.blocks.assign(5, {sim::ascii_title, "ABCDEFGHIJKL"});
    sim::Turbo20vModel ecu(config);
    line.set_peer(&ecu);
    block_counter = 0x77; // from an earlier start-up: the ECU's counter wins

    EXPECT_EQ(turbo(), 0);

    Bytes block{0x0F, 0, sim::ascii_title, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 0x03};
    Bytes expected;
    for (std::uint8_t counter : {0x21, 0x23, 0x25, 0x27}) {
        block[1] = counter;
        append_complements(expected, block);
        if (counter != 0x27)
            append_acknowledge(expected, static_cast<std::uint8_t>(counter + 1));
    }
    EXPECT_THAT(written_after_key(), ElementsAreArray(expected));
    EXPECT_EQ(ecu.blocks_sent(), 4);
    EXPECT_EQ(ecu.acknowledgements(), 3);
    EXPECT_EQ(block_counter, 0x28);
    // Nothing follows the fourth block's end byte.
    EXPECT_EQ(line.events.back().kind, LineEvent::Read);
    EXPECT_EQ(line.events.back().value, 0x03u);
}

TEST_F(StartUp, ThirdByteOfTheIdResponseIsAnsweredWithItsComplement)
{
    sim::Turbo20vConfig config;
    config.id_response = {0x13, 0x37, 0x5A, 0xC3, 0x00, 0xFF};
    sim::Turbo20vModel ecu(config);
    line.set_peer(&ecu);

    turbo();

    EXPECT_EQ(line.written()[1], 0xA5);
    EXPECT_EQ(host.boxes[2].text, "Engine ID code: 13 37 5a c3 00 ff");
    EXPECT_EQ(ecu.acknowledgements(), 3);
}

TEST_F(StartUp, PeerSilentAfterTheIdResponseGetsOneAcknowledgeBlockWithCounterOne)
{
    ecu_script(id_response, {});

    EXPECT_EQ(turbo(), 0);

    // Length read as 0 and answered with 0xFF; idcount 253 ends the loop
    // after one acknowledge block; one more receive.
    EXPECT_EQ(line.transcript().substr(line.transcript().find("w 75")),
              "w 75, r 75, w ff, r ff, w 03, r 03, w 01, r 01, w 09, r 09, w 03, r 03, w ff, r ff");
}

struct FirstBlockCase {
    const char* what;
    std::vector<Bytes> blocks;
    Bytes written; // after the key complement
};

const FirstBlockCase first_block_cases[] = {
    // idcount 0 - 2 wraps to 254: one acknowledge block, then the last receive.
    {"length 1", {{0x01, 0x03}, {0x03, 0x05, 0x09, 0x03}}, {0xFE, 0x03, 0x04, 0x09, 0x03, 0xFC, 0xFA, 0xF6}},
    {"length 2", {{0x02, 0x07, 0x03}, {0x03, 0x09, 0x09, 0x03}}, {0xFD, 0xF8, 0x03, 0x08, 0x09, 0x03, 0xFC, 0xF6, 0xF6}},
    // A block without data leaves idcount at 0: the loop goes on, here into
    // silence, which wraps it to 253.
    {"length 3",
     {{0x03, 0x07, 0x09, 0x03}},
     {0xFC, 0xF8, 0xF6, 0x03, 0x08, 0x09, 0x03, 0xFF, 0x03, 0x01, 0x09, 0x03, 0xFF}},
};

TEST_F(StartUp, ShortFirstBlocksWrapTheCountAndEndTheLoop)
{
    for (const FirstBlockCase& c : first_block_cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        ecu_script(id_response, c.blocks);

        EXPECT_EQ(turbo(), 0);

        EXPECT_THAT(written_after_key(), ElementsAreArray(c.written));
    }
}

TEST_F(StartUp, PeerSilentAfterOneBlockOfTwelveIsAnsweredFiveTimesMore)
{
    ecu_script(id_response, {{0x0F, 0x01, 0xF6, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 0x03}});

    EXPECT_EQ(turbo(), 0);

    // idcount 12, then 9, 6, 3, 0 and 253 in five silent passes.
    Bytes w = written_after_key();
    ASSERT_EQ(w.size(), 15u + 4 + 5 * (1 + 4) + 1);
    EXPECT_THAT(Bytes(w.begin() + 15, w.begin() + 19), ElementsAre(0x03, 0x02, 0x09, 0x03));
    for (std::size_t pass = 0; pass < 5; ++pass)
        EXPECT_THAT(Bytes(w.begin() + 19 + 5 * pass, w.begin() + 24 + 5 * pass),
                    ElementsAre(0xFF, 0x03, 0x01, 0x09, 0x03));
    EXPECT_EQ(w.back(), 0xFF);
}

TEST_F(StartUp, ShortIdResponseShowsZerosForWhatDidNotComeAndEndsWithOne)
{
    script.replies = {{0x55, 0x01, 0x8A, 0x20}};

    EXPECT_EQ(turbo(), 1);

    EXPECT_EQ(host.boxes[2].text, "Engine ID code: 55 01 8a 20 00 00");
    EXPECT_THAT(line.written(), ElementsAre(0x10));
    EXPECT_EQ(line.baud, 4800u);
    EXPECT_EQ(line.timeout_ms, 2000u);
}

TEST_F(StartUp, WithoutAPortTheBoxesShowNothingReceivedAndTheResultIsOne)
{
    serial_line.line_handle.reset();
    serial_line.state = LineState::NoLine;

    EXPECT_EQ(turbo(), 1);

    ASSERT_EQ(host.boxes.size(), 3u);
    EXPECT_EQ(host.boxes[1].text, "got 0 chars");
    EXPECT_EQ(host.boxes[2].text, "Engine ID code: 00 00 00 00 00 00");
}

// A peer that never stops sending empty blocks would keep the loop going:
// it ends after max_identification_blocks answered blocks.
TEST_F(StartUp, IdentificationLoopIsBoundedWhateverThePeerSends)
{
    sim::Turbo20vConfig config;
    config.fault = sim::Fault20v::EmptyBlocksForever;
    sim::Turbo20vModel ecu(config);
    line.set_peer(&ecu);

    EXPECT_EQ(turbo(), 0);

    EXPECT_EQ(ecu.acknowledgements(), max_identification_blocks);
    EXPECT_EQ(ecu.blocks_sent(), max_identification_blocks + 1);
}

// A peer that answers every byte just inside the read time-out: its
// empty blocks would keep the loop going for 32 blocks of about 15 s each.
// The identification gives up once two minutes of line time have passed,
// after the block under way, and reads nothing more.
TEST_F(StartUp, IdentificationLoopGivesUpAfterItsLineTime)
{
    std::vector<Bytes> empty_blocks;
    for (int k = 0; k < 2 * max_identification_blocks; ++k)
        empty_blocks.push_back({0x03, static_cast<std::uint8_t>(2 * k), 0x09, 0x03});
    ecu_script(id_response, empty_blocks);
    script.reply_delay = 1'900'000;

    EXPECT_EQ(turbo(), 0);

    // The loop starts with the echo of the key complement.
    std::int64_t started_us = -1;
    for (const LineEvent& e : line.events)
        if (e.kind == LineEvent::Read && e.value == 0x75u) {
            started_us = e.at_us;
            break;
        }
    ASSERT_GE(started_us, 0);
    const std::int64_t took_ms = clock.now_ms() - started_us / 1000;
    const std::int64_t pass_ms = 7 * 1900; // four bytes of a block, three acknowledgements
    EXPECT_GE(took_ms, identification_time_limit_ms);
    EXPECT_LT(took_ms, identification_time_limit_ms + pass_ms);

    // Every block received was answered, and the last thing on the line is
    // the end byte of an acknowledge block.
    Bytes w = written_after_key();
    ASSERT_EQ(w.size() % 7, 0u);
    const std::size_t answered = w.size() / 7;
    EXPECT_LT(answered, std::size_t{max_identification_blocks});
    for (std::size_t k = 0; k < answered; ++k)
        EXPECT_THAT(Bytes(w.begin() + 7 * k + 3, w.begin() + 7 * k + 7),
                    ElementsAre(0x03, static_cast<std::uint8_t>(2 * k + 1), 0x09, 0x03));
    EXPECT_EQ(line.events.back().kind, LineEvent::Read);
    EXPECT_EQ(line.events.back().value, 0x03u);
}

struct FaultCase {
    sim::Fault20v fault;
    int acknowledgements; // accepted by the ECU
    int blocks_sent;
};

// Every fault of the simulated ECU ends the start-up with no crash, and
// where the ECU keeps to the protocol the program stays in step with it.
const FaultCase fault_cases[] = {
    {sim::Fault20v::None, 3, 4},
    {sim::Fault20v::SilentAfterIdResponse, 0, 0},
    {sim::Fault20v::WrongComplement, 3, 4},
    {sim::Fault20v::MissingComplement, 3, 4},
    {sim::Fault20v::LongBlock, 3, 4},
    // Read as a block without a byte after the length: out of step, and the
    // ECU gives up on the acknowledge block that follows.
    {sim::Fault20v::NegativeLength, 0, 0},
    {sim::Fault20v::LineDropped, 0, 0},
};

TEST_F(StartUp, EveryFaultOfTheEcuEndsTheStartUp)
{
    for (const FaultCase& c : fault_cases) {
        SCOPED_TRACE(sim::fault20v_name(c.fault));
        SetUp();
        sim::Turbo20vConfig config;
        config.fault = c.fault;
        sim::Turbo20vModel ecu(config);
        line.set_peer(&ecu);

        EXPECT_EQ(turbo(), 0);

        EXPECT_EQ(ecu.acknowledgements(), c.acknowledgements);
        EXPECT_EQ(ecu.blocks_sent(), c.blocks_sent);
        EXPECT_EQ(host.boxes.size(), 3u);
    }
}

// The kept copy of what came in: the simulated ECU's ID response and its
// three blocks, with the bytes on the line the same as without it.
TEST_F(StartUp, KeepsTheIdResponseAndTheBlocksAsTheyCame)
{
    sim::Turbo20vConfig config;
    sim::Turbo20vModel ecu(config);
    line.set_peer(&ecu);

    EXPECT_EQ(turbo(), 0);
    EXPECT_EQ(ecu.acknowledgements(), 3);

    const IdentificationRecord& r = identification_record;
    EXPECT_EQ(r.id_length, 6u);
    EXPECT_THAT(r.id_response, ElementsAreArray(config.id_response));
    // Three identification blocks and the acknowledge block the ECU sends
    // when it has nothing more to say.
    ASSERT_EQ(r.block_count, 4);
    for (int k = 0; k < 3; ++k) {
        const std::uint8_t* b = r.blocks[k];
        const std::string& data = config.blocks[static_cast<std::size_t>(k)].data;
        EXPECT_EQ(b[0], data.size() + 3);
        EXPECT_EQ(b[2], sim::ascii_title);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 3), data.size()), data);
    }
    EXPECT_EQ(r.blocks[3][2], sim::acknowledge_title);

    // A start-up that ends at a short ID response keeps what came and no
    // block of the run before.
    SetUp();
    script.replies = {{0x55, 0x01}};
    EXPECT_EQ(turbo(), 1);
    EXPECT_EQ(identification_record.id_length, 2u);
    EXPECT_EQ(identification_record.block_count, 0);
}

TEST_F(StartUp, ALineThatDiesAfterTheIdResponseEndsTheStartUp)
{
    sim::Turbo20vModel ecu;
    line.set_peer(&ecu);
    // The third box is the ID response: the device goes away while it is up.
    struct DyingHost : ScriptedHost {
        using ScriptedHost::ScriptedHost;
        FakeLine* line = nullptr;
        int message_box(const char* text, const char* caption, unsigned style, BoxOwner owner) override
        {
            if (std::string(caption) == "ID response")
                line->set_dead(true);
            return ScriptedHost::message_box(text, caption, style, owner);
        }
    } dying(clock);
    dying.line = &line;
    main_window = &dying;

    EXPECT_EQ(start_block_link(), 0);

    EXPECT_EQ(ecu.acknowledgements(), 0);
    EXPECT_EQ(line.pending(), 0u);
}

TEST_F(StartUp, NaProbeShowsTheWriteResultInTheTitleAndReadsTheAnswer)
{
    sim::Na20vModel ecu;
    line.set_peer(&ecu);

    select_engine(EngineVariant::Na20V);

    EXPECT_EQ(host.title, "1 returned");
    EXPECT_THAT(host.events, ElementsAre("title Dashvane V0.3 - 20V NA", "title 1 returned", "sleep 2000"));
    EXPECT_THAT(line_events(20), ElementsAre("baud 4800", "dtr", "w 33", "baud 4800", "dtr", "r 33", "r 55", "r 01",
                                             "r 8a", "r 4e", "r 41"));
    EXPECT_EQ(ecu.probes(), 1);
    EXPECT_EQ(line.pending(), 0u);
}

TEST_F(StartUp, NaProbeWithoutAPortShowsZeroReturned)
{
    serial_line.line_handle.reset();

    select_engine(EngineVariant::Na20V);

    EXPECT_EQ(host.title, "0 returned");
}

} // namespace
