// The status line of the desktop programs.
#include <gtest/gtest.h>

#include "app/engine_variant.h"
#include "fakes/core_state.h"
#include "line_status.h"

namespace {

// The status line counts the replies of the last 15 requests (one poll's
// worth) of the 16V dialogue; a lost adapter says so over it, and a
// notice of the line follows it.
TEST(LineStatusText, FollowsTheRepliesTheAdapterAndTheNotice)
{
    reset_core_state();
    LineStatus status;
    auto poll = [&](int answered) {
        for (int i = 0; i < 15; ++i)
            status.read_done(1, i < answered ? 1 : 0);
    };
    engine_variant = EngineVariant::Na16V;
    for (int i = 0; i < 14; ++i)
        status.read_done(1, 1);
    EXPECT_EQ(status.text(), "") << "not a poll's worth yet";
    status.read_done(1, 1);
    EXPECT_EQ(status.text(), "answering 15 of 15");
    poll(12);
    EXPECT_EQ(status.text(), "answering 12 of 15");
    poll(0);
    EXPECT_EQ(status.text(), "no reply from the ECU");
    status.port_lost("/dev/ttyUSB0", "hung up");
    EXPECT_EQ(status.text(), "adapter lost");
    status.port_back("/dev/ttyUSB0");
    EXPECT_EQ(status.text(), "") << "nothing known of the replies since";
    poll(15);
    status.set_notice("/dev/ttyUSB0: the driver cannot make 7680 baud");
    EXPECT_EQ(status.text(), "answering 15 of 15; /dev/ttyUSB0: the driver cannot make 7680 baud");
    engine_variant = EngineVariant::Turbo20V;
    status.read_done(1, 1); // a 20V echo is no reply of the 16V dialogue
    EXPECT_EQ(status.text(), "/dev/ttyUSB0: the driver cannot make 7680 baud");
    reset_core_state();
}

} // namespace
