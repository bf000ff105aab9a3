// The fault wrapper, the byte pump of the pty program and its transcript
// lines.
#include <gmock/gmock.h>

#include "sim/adapter.h"
#include "sim/ecu16v_model.h"
#include "sim/ecu20v_model.h"
#include "sim/faults.h"
#include "sim/peer_link.h"

using ::testing::ElementsAre;

namespace {

// Answers every byte with its complement, 2 ms later.
struct Complement : sim::LinePeer {
    // Counts the bytes that reach the inner peer, so a test can tell a reply lost in the wrapper
    // from a byte that was never passed on.
    int heard = 0;
    void on_byte(std::uint8_t byte, const sim::LineConditions&, sim::Micros now,
                 std::vector<sim::Outgoing>& out) override
    {
        ++heard;
        out.push_back({now + 2000, static_cast<std::uint8_t>(~byte)});
    }
};

std::vector<sim::Outgoing> ask(sim::LinePeer& peer, std::uint8_t byte, sim::Micros now = 0)
{
    // Starts empty on every call, so the size of the result is the number of replies to this one
    // byte.
    std::vector<sim::Outgoing> out;
    peer.on_byte(byte, sim::LineConditions{7680, false}, now, out);
    return out;
}

TEST(SimFaults, ParseEachFaultWithItsDefaultOrValue)
{
    struct Case {
        const char* argument;
        bool silent;
        int drop;
        sim::Micros late_us;
        int garbage;
        sim::Micros silent_after_us;
    };
    // A bare "late" gives 600000 us, and its value is in milliseconds: 1500 becomes 1500000 us.
    // The value of silent-after is in seconds: 30 becomes 30000000 us. A silent_after_us of -1 is
    // what stays when that fault is not asked for.
    const Case cases[] = {
        {"silent", true, 0, 0, 0, -1},
        {"drop", false, 50, 0, 0, -1},
        {"drop=25", false, 25, 0, 0, -1},
        {"late", false, 0, 600000, 0, -1},
        {"late=1500", false, 0, 1500000, 0, -1},
        {"garbage", false, 0, 0, 10, -1},
        {"garbage=100", false, 0, 0, 100, -1},
        {"silent-after=30", false, 0, 0, 0, 30000000},
    };
    for (const Case& c : cases) {
        // Fresh settings for each argument, so the checks also show that parsing one fault leaves
        // the fields of the others at their defaults.
        sim::FaultSettings f;
        std::string error;
        ASSERT_TRUE(sim::parse_fault(c.argument, f, error)) << c.argument << ": " << error;
        EXPECT_EQ(f.silent, c.silent) << c.argument;
        EXPECT_EQ(f.drop_percent, c.drop) << c.argument;
        EXPECT_EQ(f.late_us, c.late_us) << c.argument;
        EXPECT_EQ(f.garbage_percent, c.garbage) << c.argument;
        EXPECT_EQ(f.silent_after_us, c.silent_after_us) << c.argument;
    }
    // Refused in turn: an unknown name, a percentage out of range on either side, a value that is
    // no number, an empty value, a missing one that has no default, a value on a plain switch,
    // trailing text, and a number too large for 64 bits.
    for (const char* bad : {"loud", "drop=101", "drop=-1", "drop=x", "late=", "silent-after", "silent=1",
                            "garbage=5%", "late=99999999999999999999"}) {
        sim::FaultSettings f;
        std::string error;
        EXPECT_FALSE(sim::parse_fault(bad, f, error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

TEST(SimFaults, EachFaultSpoilsTheRepliesWhileTheModelStillHearsEveryByte)
{
    Complement inner;
    sim::FaultyPeer peer(inner);
    EXPECT_THAT(ask(peer, 0x0F).size(), 1u);

    peer.faults.silent = true;
    EXPECT_TRUE(ask(peer, 0x0F).empty());
    // One byte from the call without faults and one from the silent call: silence removes the
    // reply, not the hearing.
    EXPECT_EQ(inner.heard, 2);

    // Setting all faults back before each step keeps them from adding up.
    peer.faults = sim::FaultSettings{};
    peer.faults.late_us = 600000;
    auto late = ask(peer, 0x0F, 1000);
    ASSERT_EQ(late.size(), 1u);
    // Sent at 1000, answered 2000 later by the inner peer, held back 600000 more: 603000.
    EXPECT_EQ(late[0].at, 1000 + 2000 + 600000);
    EXPECT_EQ(late[0].byte, 0xF0);

    peer.faults = sim::FaultSettings{};
    peer.faults.garbage_percent = 100;
    auto garbage = ask(peer, 0x0F, 1000);
    ASSERT_EQ(garbage.size(), 2u);
    EXPECT_EQ(garbage[0].at, 3000) << "the junk comes first";
    EXPECT_EQ(garbage[1].byte, 0xF0);

    peer.faults = sim::FaultSettings{};
    // The limit itself counts as silent: a byte at 9999999 still gets its reply, one at 10000000
    // does not.
    peer.faults.silent_after_us = 10000000;
    EXPECT_EQ(ask(peer, 0x0F, 9999999).size(), 1u);
    EXPECT_TRUE(ask(peer, 0x0F, 10000000).empty());
}

TEST(SimFaults, DropLosesAboutItsShareTheSameWayEachRun)
{
    // Each run builds its own wrapper, so the random sequence starts again from the seed and two
    // runs can be compared loss by loss.
    auto dropped = [](std::uint32_t seed) {
        Complement inner;
        sim::FaultyPeer peer(inner, sim::FaultSettings{}, seed);
        peer.faults.drop_percent = 30;
        std::vector<bool> lost;
        for (int i = 0; i < 1000; ++i)
            lost.push_back(ask(peer, 0x01).empty());
        return lost;
    };
    std::vector<bool> first = dropped(7);
    long count = std::count(first.begin(), first.end(), true);
    // 30 percent of 1000 is 300, and the spread of such a count is about 14.5, so the bounds lie
    // more than three spreads away. With a fixed seed the count does not change between runs.
    EXPECT_GT(count, 250);
    EXPECT_LT(count, 350);
    EXPECT_EQ(dropped(7), first);
}

TEST(SimPeerLink, HandsOutTheBytesWhenDueInTheirOrder)
{
    sim::Ecu16vModel ecu(sim::Scenario::Stopped);
    sim::PeerLink link(ecu);
    // 170 is 0xAA and 137 is 0x89, the two bytes expected back below. The first is heard at 0 and
    // its answer is due at 2000.
    link.heard(170, {7680, false}, 0);
    link.heard(137, {7680, false}, 10000);
    EXPECT_EQ(link.next_due(), 2000);

    sim::Outgoing o;
    // One microsecond before its time a byte is not handed out.
    EXPECT_FALSE(link.take_due(1999, o));
    std::vector<std::uint8_t> got;
    // By 20000 both answers are due, while the result stream is not, so the loop ends with the
    // stream still waiting.
    while (link.take_due(20000, o))
        got.push_back(o.byte);
    EXPECT_THAT(got, ElementsAre(0xAA, 0x89));
    EXPECT_EQ(link.next_due(), 112000) << "the first zero of the result stream";
    link.clear();
    EXPECT_EQ(link.next_due(), -1);
}

TEST(SimTranscript, OneLinePerByteWithSecondsAndDirection)
{
    char line[64];
    sim::transcript_byte(line, sizeof line, 12345678, sim::Direction::Rx, 0x08);
    EXPECT_STREQ(line, "12.345678 rx 0x08\n");
    sim::transcript_byte(line, sizeof line, 12356000, sim::Direction::Tx, 0x5a);
    EXPECT_STREQ(line, "12.356000 tx 0x5a\n");
    sim::transcript_byte(line, sizeof line, 42, sim::Direction::Tx, 0xff);
    EXPECT_STREQ(line, "0.000042 tx 0xff\n");
    sim::transcript_rate(line, sizeof line, 0, 7680);
    EXPECT_STREQ(line, "0.000000 rate 7680\n");
    // The result is the length without the terminating zero, with the newline counted.
    EXPECT_EQ(sim::transcript_note(line, sizeof line, 4927895, "wake-up"), 22);
    EXPECT_STREQ(line, "4.927895 note wake-up\n");
    // A note longer than the line is cut, and the line still ends.
    char short_line[24];
    // 24 bytes hold 23 characters and the terminator: 14 for the time and "note", 8 of the text,
    // and the newline that is kept.
    EXPECT_EQ(sim::transcript_note(short_line, sizeof short_line, 4927895, "acknowledge block 02 ok"), 23);
    EXPECT_STREQ(short_line, "4.927895 note acknowle\n");
}

} // namespace

namespace {

// The adapter modes: an echo after the byte's own time on the line, and
// garbage for the ECU at a rate an adapter of standard rates cannot make.
TEST(SimAdapter, EchoesAndGarblesAsTheCableWould)
{
    struct Case {
        bool echo, standard_only;
        std::uint32_t baud;
        bool ecu_hears_request;
        bool echoed;
    } cases[] = {
        {false, false, 7680, true, false},
        {true, false, 7680, true, true},
        {false, true, 7680, false, false},
        {false, true, 4800, true, false},
        {true, true, 5, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.baud) + (c.echo ? " echo" : "") + (c.standard_only ? " standard-only" : ""));
        sim::Ecu16vModel ecu;
        sim::AdapterPeer adapter(ecu, {c.echo, c.standard_only});
        std::vector<sim::Outgoing> out;
        adapter.on_byte(0x0A, sim::LineConditions{c.baud, false}, 1000, out); // volts
        std::vector<std::uint8_t> bytes;
        for (const sim::Outgoing& o : out)
            bytes.push_back(o.byte);
        EXPECT_EQ(adapter.last_garbled(), !c.ecu_hears_request);
        EXPECT_GE(adapter.last_heard(), c.ecu_hears_request ? 0x0A : 0xE0);
        // A garbled request gets no answer from the ECU, but the echo does not depend on that: at
        // 5 baud with both modes on, the echo is the only byte.
        std::size_t expected = (c.echoed ? 1u : 0u) + (c.ecu_hears_request ? 1u : 0u);
        ASSERT_EQ(bytes.size(), expected);
        if (c.echoed) {
            EXPECT_EQ(out[0].byte, 0x0A);
            // The echo is due one byte time after sending, so it comes first in the list, ahead of
            // any reply.
            EXPECT_EQ(out[0].at, 1000 + sim::byte_time(c.baud));
        }
    }
}

} // namespace
