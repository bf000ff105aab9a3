// The actuator tests' durations against their confirmations, and the
// start of a test as the simulated ECU answers it or not.
#include <gmock/gmock.h>

#include "actuator_tests.h"
#include "ecu16v/diagnostics.h"
#include "ecu16v_fixture.h"

namespace {

// Checks the actuator tests' texts and the outcome of starting one. The first test looks up each
// quoted duration in the confirmation for the same command. The others run the fuel pump command
// through on_command with a scripted answer and turn the recorded start into messages.
TEST(ActuatorTests, EachDurationIsQuotedFromItsConfirmation)
{
    for (int i = 0; i < actuator_test_count; ++i) {
        const ActuatorTest& t = actuator_tests[i];
        const char* middle = confirmation_middle(t.command);
        ASSERT_NE(middle, nullptr) << t.name;
        EXPECT_NE(std::string(middle).find(t.quoted), std::string::npos) << t.name << ": " << middle;
    }
}

struct TestStartTest : Ecu16vTest {
    TestStart fuel_pump(int answer = AnswerYes)
    {
        // The answer must be queued before the command runs, because on_command asks for
        // confirmation before it returns.
        host.replies.push_back({answer, 0});
        on_command(40016);
        return recorded_test_start();
    }
};

TEST_F(TestStartTest, AnAnsweredTestSaysSoAndHowLongItRuns)
{
    TestStart start = fuel_pump();
    EXPECT_TRUE(start.answered);
    EXPECT_EQ(test_start_text(start),
              "fuel pump test: ECU answered (0x80); it runs 30 s (\"for thirty seconds\")\n");
    EXPECT_EQ(test_end_text(start, true), "fuel pump test: ECU answered, 30 s over\n");
    EXPECT_EQ(test_end_text(start, false),
              "fuel pump test: ECU answered; the wait was ended, the ECU's test goes on for its 30 s\n");
}

TEST_F(TestStartTest, ASilentOrDeclinedTestIsToldAsSuch)
{
    ecu.answers_tests = false;
    TestStart silent = fuel_pump();
    EXPECT_TRUE(silent.sent);
    EXPECT_FALSE(silent.answered);
    EXPECT_EQ(test_start_text(silent),
              "fuel pump test: no reply from the ECU to the request; it may not be running\n");
    TestStart declined = fuel_pump(AnswerNo);
    EXPECT_FALSE(declined.sent);
    // A single 128 (0x80) for both starts: the silent test sent its request once, and the declined
    // one sent nothing.
    EXPECT_EQ(written(), std::vector<std::uint8_t>{128});
}

} // namespace
