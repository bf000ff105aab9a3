// The byte and block exchange: transcripts of the line through FakeLine,
// and what each receive leaves in block_buffer and block_counter.
#include <array>
#include <gmock/gmock.h>

#include "blocklink/block_exchange.h"
#include "blocklink_fixture.h"

using ::testing::ElementsAreArray;

namespace {

using BlockExchange = BlockLinkTest;

TEST_F(BlockExchange, AcknowledgeBlockIsFourWritesAndSevenReadsAndKeepsTheCounter)
{
    block_counter = 0x05;
    script.replies = {
        {0xFC}, // complement of the length 0x03
        {0xFA}, // of the counter 0x05
        {0xF6}, // of the title 0x09
        {},     // the end byte is not answered
    };

    EXPECT_EQ(send_block(0x09, 0), 0);

    EXPECT_EQ(line.transcript(), "w 03, r 03, r fc, w 05, r 05, r fa, w 09, r 09, r f6, w 03, r 03");
    EXPECT_EQ(block_counter, 0x05);
    EXPECT_EQ(line.pending(), 0u);
}

TEST_F(BlockExchange, SendCarriesTheDataTheCallerLeftInTheBuffer)
{
    block_counter = 0x11;
    block_buffer[3] = 0x41;
    block_buffer[4] = 0x42;
    block_buffer[5] = 0x43; // not part of a two-byte block

    send_block(0xF6, 2);

    EXPECT_THAT(line.written(), ElementsAreArray(Bytes{0x05, 0x11, 0xF6, 0x41, 0x42, 0x03}));
}

TEST_F(BlockExchange, MissingAcknowledgementsCostTheirTimeOutAndNothingElse)
{
    block_counter = 0x05; // the peer echoes and never answers

    EXPECT_EQ(send_block(0x09, 0), 0);

    EXPECT_EQ(line.transcript(), "w 03, r 03, w 05, r 05, w 09, r 09, w 03, r 03");
    EXPECT_GE(clock.now_ms(), 3 * 2000);
}

struct ReceiveCase {
    const char* what;
    Bytes peer;              // as the peer sends it
    std::string transcript;  // empty: answered_block(peer)
    std::array<std::uint8_t, 16> buffer;
    std::uint8_t counter;
};

const ReceiveCase receive_cases[] = {
    {"length 15, 12 data bytes",
     {0x0F, 0x07, 0xF6, 'D', 'V', '-', '2', '0', 'V', 'T', '-', '0', '4', '1', '7', 0x03},
     "",
     {0x0F, 0x07, 0xF6, 'D', 'V', '-', '2', '0', 'V', 'T', '-', '0', '4', '1', '7', 0x03},
     0x08},
    {"counter 0xFF wraps", {0x03, 0xFF, 0x09, 0x03}, "", {0x03, 0xFF, 0x09, 0x03}, 0x00},
    {"length 1: the end byte at position 1", {0x01, 0x03}, "r 01, w fe, r fe, r 03", {0x01, 0x03}, 0x04},
    {"length 2: the counter, then the end byte",
     {0x02, 0x05, 0x03},
     "r 02, w fd, r fd, r 05, w fa, r fa, r 03",
     {0x02, 0x05, 0x03},
     0x06},
    // The length reads as 0 and is answered with 0xFF; the end byte read
    // goes to position 1 and stays 0.
    {"silent peer", {}, "w ff, r ff", {}, 0x01},
    // Counted as negative: no acknowledged byte follows the length.
    {"length 0x80", {0x80, 0x21, 0x09}, "r 80, w 7f, r 7f, r 21", {0x80, 0x21}, 0x22},
    {"length 0xFF", {0xFF, 0x21, 0x09}, "r ff, w 00, r 00, r 21", {0xFF, 0x21}, 0x22},
};

TEST_F(BlockExchange, ReceiveClearsTheBufferFirstAnswersAllButTheEndByteAndSetsTheCounter)
{
    for (const ReceiveCase& c : receive_cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        std::fill(std::begin(block_buffer), std::end(block_buffer), 0xEE); // an earlier block
        block_counter = 0x40;
        if (!c.peer.empty())
            peer_sends(c.peer);

        EXPECT_EQ(receive_block(), 0);

        EXPECT_EQ(line.transcript(), c.transcript.empty() ? answered_block(c.peer) : c.transcript);
        EXPECT_THAT(block_buffer, ElementsAreArray(c.buffer));
        EXPECT_EQ(block_counter, c.counter);
        EXPECT_EQ(line.pending(), 0u);
    }
}

// Lengths above 15 would place bytes beyond the buffer: every byte is still
// read and answered, so the line stays in step, and the first 16 are kept.
TEST_F(BlockExchange, ABlockLongerThanTheBufferIsReadInStepAndCutToSixteenBytes)
{
    for (std::uint8_t length : {0x10, 0x14, 0x7F}) {
        SCOPED_TRACE(length);
        SetUp();
        Bytes peer{length, 0x07, 0xF6};
        while (peer.size() < length)
            peer.push_back(static_cast<std::uint8_t>('A' + peer.size() % 26));
        peer.push_back(0x03);

        peer_sends(peer);
        EXPECT_EQ(receive_block(), 0);

        EXPECT_EQ(line.transcript(), answered_block(peer));
        EXPECT_EQ(line.written().size(), std::size_t{length});
        EXPECT_THAT(block_buffer, ElementsAreArray(peer.data(), 16));
        EXPECT_EQ(block_counter, 0x08);

        // The next block is read as it was sent.
        line.clear_events();
        peer_sends({0x03, 0x09, 0x09, 0x03});
        receive_block();
        EXPECT_EQ(line.transcript(), answered_block({0x03, 0x09, 0x09, 0x03}));
        EXPECT_EQ(block_counter, 0x0A);
        EXPECT_EQ(line.pending(), 0u);
    }
}

} // namespace
