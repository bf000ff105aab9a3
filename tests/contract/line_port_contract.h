// What every line port backend promises its callers: read time-outs, short
// reads, purge, writes in order. A backend's test instantiates the suite
// with a type that holds `port` (the LinePort under test) and the far end:
//
//     void peer_sends(std::initializer_list<std::uint8_t> bytes);
//     std::vector<std::uint8_t> peer_received();
//     void settle();             // lets what was sent cross the line
//     void mark();               // starts a stopwatch (real or virtual)
//     long since_mark_ms();
//
// INSTANTIATE_TYPED_TEST_SUITE_P(Name, LinePortContract, ::testing::Types<Backend...>);
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "serial/line_port.h"

template <typename Backend>
struct LinePortContract : ::testing::Test {
    Backend backend;
    LinePort& port() { return *backend.port; }
};

TYPED_TEST_SUITE_P(LinePortContract);

TYPED_TEST_P(LinePortContract, AReadWithNothingSentReturnsZeroAtItsTimeoutNotBefore)
{
    ASSERT_TRUE(this->backend.port);
    this->port().set_read_timeout(300);
    std::uint8_t buffer[1];
    this->backend.mark();
    EXPECT_EQ(this->port().read_bytes(buffer, 1), 0u);
    EXPECT_GE(this->backend.since_mark_ms(), 300);
}

TYPED_TEST_P(LinePortContract, AShortReadReturnsWhatCameAtTheTimeout)
{
    ASSERT_TRUE(this->backend.port);
    this->port().set_read_timeout(300);
    this->backend.peer_sends({1, 2, 3, 4});
    std::uint8_t buffer[6] = {};
    this->backend.mark();
    EXPECT_EQ(this->port().read_bytes(buffer, 6), 4u);
    EXPECT_GE(this->backend.since_mark_ms(), 300);
    EXPECT_EQ(buffer[3], 4);
}

TYPED_TEST_P(LinePortContract, AReadReturnsAsSoonAsAllBytesAreIn)
{
    ASSERT_TRUE(this->backend.port);
    this->port().set_read_timeout(5000);
    this->backend.peer_sends({0xAA, 0x55});
    std::uint8_t buffer[2] = {};
    this->backend.mark();
    EXPECT_EQ(this->port().read_bytes(buffer, 2), 2u);
    EXPECT_LT(this->backend.since_mark_ms(), 5000);
    EXPECT_EQ(buffer[0], 0xAA);
    EXPECT_EQ(buffer[1], 0x55);
}

TYPED_TEST_P(LinePortContract, PurgeDropsWhatArrivedBeforeItAndKeepsWhatComesAfter)
{
    ASSERT_TRUE(this->backend.port);
    this->port().set_read_timeout(200);
    this->backend.peer_sends({0x11, 0x22});
    this->backend.settle();
    this->port().purge_receive();
    this->backend.peer_sends({0x33});
    std::uint8_t buffer[3] = {};
    EXPECT_EQ(this->port().read_bytes(buffer, 3), 1u);
    EXPECT_EQ(buffer[0], 0x33);
}

TYPED_TEST_P(LinePortContract, WrittenBytesReachThePeerInOrder)
{
    ASSERT_TRUE(this->backend.port);
    for (std::uint8_t b : {0x01, 0x00, 0xFF, 0x0D, 0x0A})
        EXPECT_TRUE(this->port().write_byte(b));
    this->backend.settle();
    EXPECT_EQ(this->backend.peer_received(), (std::vector<std::uint8_t>{0x01, 0x00, 0xFF, 0x0D, 0x0A}));
}

REGISTER_TYPED_TEST_SUITE_P(LinePortContract, AReadWithNothingSentReturnsZeroAtItsTimeoutNotBefore, AShortReadReturnsWhatCameAtTheTimeout, AReadReturnsAsSoonAsAllBytesAreIn, PurgeDropsWhatArrivedBeforeItAndKeepsWhatComesAfter, WrittenBytesReachThePeerInOrder);
