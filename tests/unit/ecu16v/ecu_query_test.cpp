// ecu_query: purge, lamp red, write, 10 ms pause, one-byte read, fallback,
// lamp black with the previous brush back; byte by byte on the FakeLine.
#include <gmock/gmock.h>

#include "ecu16v/ecu_query.h"
#include "ecu16v_fixture.h"

using ::testing::ElementsAre;

namespace {

// Drives ecu_query over a simulated serial line and checks the byte traffic, the lamp painting,
// the elapsed virtual time and the returned byte. The tests set what the simulated ECU holds or
// how its peer misbehaves, then query, then compare what was recorded. LampWitness sits between
// the line and the peer to capture the window at the moment of the write, and described turns
// recorded surface operations into text for those comparisons.
std::vector<std::string> described(const RecordingSurface& surface)
{
    std::vector<std::string> out;
    for (const SurfaceOp& op : surface.ops)
        out.push_back(op.describe());
    return out;
}

// Notes what the window surface showed when the request byte went out.
struct LampWitness : sim::LinePeer {
    LampWitness(ScriptedHost& host, sim::LinePeer& inner) : host(host), inner(inner) {}
    void on_byte(std::uint8_t byte, const sim::LineConditions& line, sim::Micros now,
                 std::vector<sim::Outgoing>& out) override
    {
        // Copied while the byte is on its way, because ecu_query paints the lamp black before it
        // returns; the final list alone could not show that red came before the write.
        at_write = described(host.window_surface);
        surfaces_out_at_write = host.surfaces_out;
        inner.on_byte(byte, line, now, out);
    }
    ScriptedHost& host;
    sim::LinePeer& inner;
    std::vector<std::string> at_write;
    int surfaces_out_at_write = 0;
};

using EcuQueryTest = Ecu16vTest;

TEST_F(EcuQueryTest, PurgesLightsTheLampWritesPausesReadsAndPaintsTheLampBlackWithThePreviousBrushBack)
{
    ecu.live_override = RawLiveBytes{};
    ecu.live_override->water_temp_raw = 0x2c;
    LampWitness witness(host, peer);
    line.set_peer(&witness);
    std::int64_t start = clock.now_us;

    // The fallback 0x77 differs from the stored 0x2c, so the result can only have come from the
    // reply.
    EXPECT_EQ(ecu_query(EcuCommand::WaterTemp, 0x77), 0x2c);

    ASSERT_EQ(line.events.size(), 3u);
    EXPECT_EQ(line.events[0].kind, LineEvent::Purge);
    EXPECT_EQ(line.events[1].kind, LineEvent::Write);
    EXPECT_EQ(line.events[1].value, 0x08u);
    EXPECT_EQ(line.events[1].at_us, start);
    EXPECT_EQ(line.events[2].kind, LineEvent::Read);
    EXPECT_EQ(line.events[2].at_us, start + 10000) << "the read comes after the 10 ms pause";
    EXPECT_THAT(host.events, ElementsAre("sleep 10"));

    EXPECT_THAT(witness.at_write, ElementsAre("select_brush 0000ff", "round_rect 1,1 15,15 15,15 brush=0000ff"));
    // One surface is still out while the request is sent; the check for 0 at the end shows it was
    // given back.
    EXPECT_EQ(witness.surfaces_out_at_write, 1);
    EXPECT_THAT(described(host.window_surface),
                ElementsAre("select_brush 0000ff", "round_rect 1,1 15,15 15,15 brush=0000ff",
                            "select_brush stock000000", "round_rect 1,1 15,15 15,15 brush=stock000000",
                            "select_brush stockffffff"));
    EXPECT_EQ(host.window_surface.brush, stock_white_brush);
    EXPECT_EQ(host.surfaces_out, 0);
}

TEST_F(EcuQueryTest, ASilentEcuGivesEachFallbackAfterThePauseAndTheReadTimeout)
{
    peer.faults.silent = true;
    for (std::uint8_t fallback : {0x00, 0x01, 0xFF, 0x5A}) {
        std::int64_t start = clock.now_us;
        EXPECT_EQ(ecu_query(EcuCommand::Throttle, fallback), fallback);
        // The 10 ms pause plus the 500 ms read time-out, in microseconds: 10000 + 500000.
        EXPECT_EQ(clock.now_us - start, 510000);
    }
    EXPECT_THAT(written(), ElementsAre(0x09, 0x09, 0x09, 0x09));
}

TEST_F(EcuQueryTest, AReplyOfZeroIsTheReplyNotTheFallback)
{
    ecu.live_override = RawLiveBytes{};
    EXPECT_EQ(ecu_query(EcuCommand::Vae, 0x42), 0x00);
}

TEST_F(EcuQueryTest, AByteThatArrivesAfterTheTimeoutIsDroppedByTheNextPurge)
{
    ecu.live_override = RawLiveBytes{};
    ecu.live_override->water_temp_raw = 0x11;
    ecu.live_override->air_temp_raw = 0x22;
    // The read gives up 510 ms after the request and the reply comes at about 600 ms; the 200 ms
    // gap below takes the clock to 710 ms, so the byte is waiting when the next query purges.
    peer.faults.late_us = 600000;

    EXPECT_EQ(ecu_query(EcuCommand::WaterTemp, 0x99), 0x99);
    clock.advance_ms(200); // the late 0x11 arrives in this gap
    EXPECT_EQ(line.pending(), 1u);
    peer.faults.late_us = 0;
    EXPECT_EQ(ecu_query(EcuCommand::AirTemp, 0x99), 0x22);
    EXPECT_THAT(line.received(), ElementsAre(0x22));
}

// The design keeps no resynchronisation: a reply later than the read
// time-out, with the next request sent at once, lands after that request's
// purge and is taken as its answer.
TEST_F(EcuQueryTest, AReplyLaterThanTheTimeoutIsTakenByTheNextRequest)
{
    ecu.live_override = RawLiveBytes{};
    ecu.live_override->water_temp_raw = 0x11;
    ecu.live_override->air_temp_raw = 0x22;
    peer.faults.late_us = 600000;

    EXPECT_EQ(ecu_query(EcuCommand::WaterTemp, 0x99), 0x99);
    // This request goes out at 510 ms and the water byte lands at about 600 ms, inside its read
    // window; the air reply, delayed as well, is not read.
    EXPECT_EQ(ecu_query(EcuCommand::AirTemp, 0x99), 0x11) << "the water byte, read as the air reply";
    EXPECT_THAT(line.received(), ElementsAre(0x11));
}

TEST_F(EcuQueryTest, WithNoPortOpenTheFallbackComesAfterThePauseAndTheLampStillFlashes)
{
    close_serial_port();
    std::int64_t start = clock.now_us;

    EXPECT_EQ(ecu_query(EcuCommand::RamError1, 0xFF), 0xFF);

    // Only the pause elapses: with no port there is no 500 ms wait for a reply.
    EXPECT_EQ(clock.now_us - start, 10000);
    EXPECT_TRUE(line.events.empty());
    EXPECT_EQ(host.window_surface.drawing().size(), 2u);
    EXPECT_EQ(host.surfaces_out, 0);
}

} // namespace
