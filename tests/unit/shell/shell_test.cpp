// The window procedure's handlers: creation sequence, command table,
// titles, tick and destroy, against the scripted host and a fake line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dashboard/dashboard.h"
#include "fakes/shell_fixture.h"

using ::testing::ElementsAre;

namespace {

using ShellTest = ShellFixture;

// The ports are handed over in the wrong order, so COM1 can only come first in the list, and be
// the port opened, if the entries were sorted before the selection.
TEST_F(ShellTest, CreationListsPortsSortedAndOpensTheFirstOfThemAfterThePalette)
{
    create({"USB Serial Port (COM7)", "Communications Port (COM1)"});

    EXPECT_THAT(host.port_entries, ElementsAre("Communications Port (COM1)", "USB Serial Port (COM7)"));
    EXPECT_EQ(host.selection, 0);
    ASSERT_EQ(devices.opens.size(), 1u);
    EXPECT_EQ(devices.opens[0].first, "\\\\.\\Com1");
    EXPECT_EQ(devices.opens[0].second, 7680u);
    EXPECT_EQ(line.timeout_ms, 500u);
    // The whole sequence is pinned. 0x17531 is (1 << 16) | 30001, the port list's selection-change
    // notification: creation opens the port by way of the command handler, and the timer comes
    // last.
    EXPECT_THAT(host.events, ElementsAre("brush 0000ff", "brush 00ff00", "brush 00ffff", "brush ff80ff",
                                         "port list", "command 0x17531", "timer on"));
    EXPECT_EQ(serial_line.state, LineState::Open);
}

// Destroying the window is handled inside creation, which then carries on to its end. That is why
// "timer on" follows "quit 0" here.
TEST_F(ShellTest, NoPortShowsTheMessageEndsTheProgramAndStillStartsTheTimer)
{
    create({});

    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text,
              "I'm sorry - I can't find any serial or USB ports. Please attach one and restart the program.");
    EXPECT_EQ(host.boxes[0].caption, "Dashvane - Port Error");
    EXPECT_EQ(host.boxes[0].style, unsigned{BoxIconError});
    EXPECT_EQ(host.boxes[0].owner, BoxOwner::None);
    // Skips the four brush events of the palette, which come first in each creation and are
    // checked in the test above.
    EXPECT_THAT(std::vector<std::string>(host.events.begin() + 4, host.events.end()),
                ElementsAre("port list", "box Dashvane - Port Error", "destroy", "timer off", "quit 0", "timer on"));
    EXPECT_EQ(host.quit_code, 0);
    EXPECT_TRUE(devices.opens.empty());
}

// The port is listed and selected as usual, and the failure shows up inside the command handler.
// Both boxes, the destroy handling and the quit therefore stand between the command and the last
// step of creation.
TEST_F(ShellTest, APortThatCannotBeOpenedAtStartUpEndsTheProgramBeforeTheTimerStarts)
{
    devices.failing_paths = {"\\\\.\\Com1"};
    create({"Communications Port (COM1)"});

    EXPECT_THAT(std::vector<std::string>(host.events.begin() + 4, host.events.end()),
                ElementsAre("port list", "command 0x17531", "box GetLastError", "box Serial port error", "destroy",
                            "timer off", "quit 0", "timer on"));
    EXPECT_EQ(host.quit_code, 0);
    // Failed tells an open that was tried and refused from NoLine, where none was tried.
    EXPECT_EQ(serial_line.state, LineState::Failed);
}

// An empty entry still counts as a port found, so there is no message and no quit. With no port
// name in it there is no path to open, and the line stays at NoLine.
TEST_F(ShellTest, AnEntryNamingNoPortOpensNothingAndTheTimerStarts)
{
    create({""});

    EXPECT_THAT(host.port_entries, ElementsAre(""));
    EXPECT_TRUE(devices.opens.empty());
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_TRUE(host.timer_running);
    EXPECT_EQ(serial_line.state, LineState::NoLine);
}

// The device list does hold a port, but the listing result decides. Creation stops here: unlike
// the case with no ports, "quit 0" is the last event and the timer never starts.
TEST_F(ShellTest, PortsThatCannotBeListedEndTheProgramWithoutTheRestOfTheCreation)
{
    devices.listing = PortListing::CannotList;
    create({"Communications Port (COM1)"});

    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, "Sorry, there's a problem identifying serial ports. I have to close.");
    EXPECT_EQ(host.boxes[0].caption, "Error");
    EXPECT_EQ(host.boxes[0].style, unsigned{BoxIconError});
    EXPECT_EQ(host.boxes[0].owner, BoxOwner::None);
    EXPECT_EQ(host.quit_code, 0);
    EXPECT_FALSE(host.timer_running);
    EXPECT_EQ(host.events.back(), "quit 0");
    EXPECT_TRUE(devices.opens.empty());
}

// An enumeration that ends with an error keeps the ports it had found by then, and creation goes
// on as after a complete one.
TEST_F(ShellTest, AnEnumerationThatBrokeOffStillOpensTheFirstPortAndStartsTheTimer)
{
    devices.listing = PortListing::StoppedWithError;
    create({"Communications Port (COM2)"});

    ASSERT_EQ(devices.opens.size(), 1u);
    EXPECT_EQ(devices.opens[0].first, "\\\\.\\Com2");
    EXPECT_TRUE(host.timer_running);
}

// The rows run one after another on the same window, so each also shows that the choice before it
// is replaced. The last row goes back to the first engine after a 20V one.
TEST_F(ShellTest, EngineCommandsSetVariantAndTitle)
{
    create({"Communications Port (COM1)"});
    const struct {
        unsigned command;
        EngineVariant variant;
        const char* title;
    } cases[] = {
        {40002, EngineVariant::Na16V, "Dashvane V0.3 - 16V NA"},
        {40003, EngineVariant::Turbo16V, "Dashvane V0.3 - 16V Turbo"},
        {40005, EngineVariant::Turbo20V, "Dashvane V0.3 - 20V Turbo"},
        {40004, EngineVariant::Na20V, "1 returned"}, // the probe's title replaces the engine's
        {40002, EngineVariant::Na16V, "Dashvane V0.3 - 16V NA"},
    };
    for (const auto& c : cases) {
        on_command(c.command);
        EXPECT_EQ(engine_variant, c.variant) << c.command;
        EXPECT_EQ(host.title, c.title) << c.command;
    }
    EXPECT_STREQ(engine_title(EngineVariant::None), "Dashvane V0.3");
}

// The order of the rows matters, because a 20V row expects the scale the row before it left. 40004
// sees 2500 after 40003 but 1250 after 40002. Choosing 40003 twice repaints twice, so the repaint
// does not depend on the scale changing.
TEST_F(ShellTest, The16VEnginesRescalePressureAndRepaintBeforeTheCommandReturnsAnd20VDoNot)
{
    create({"Communications Port (COM1)"});
    const struct {
        unsigned command;
        int repaints;
        std::int32_t pressure_max; // the 20V engines keep the last 16V scale
        std::int32_t pressure_major;
    } cases[] = {{40002, 1, 1250, 250}, {40003, 1, 2500, 500}, {40003, 1, 2500, 500}, {40004, 0, 2500, 500},
                 {40005, 0, 2500, 500}, {40002, 1, 1250, 250}, {40004, 0, 1250, 250}};
    for (const auto& c : cases) {
        // Repaints add up over the whole test, so each row is judged by the difference its own
        // command makes.
        int before = host.repaints;
        on_command(c.command);
        EXPECT_EQ(host.repaints - before, c.repaints) << c.command;
        EXPECT_EQ(pressure_gauge.max, c.pressure_max) << c.command;
        EXPECT_EQ(pressure_gauge.major_step, c.pressure_major) << c.command;
    }
}

TEST_F(ShellTest, IdsWithoutACommandAndForeignNotificationsDoNothing)
{
    create({"Communications Port (COM1)"});
    std::size_t events = host.events.size();
    std::size_t opens = devices.opens.size();
    // The low word holds the id and the high word the notification code, which is 0 for a menu
    // command. The last value carries an engine's id with code 1, so it must not pick the engine.
    for (std::uintptr_t wparam :
         {std::uintptr_t{40000}, std::uintptr_t{40009}, std::uintptr_t{40010}, std::uintptr_t{40011},
          std::uintptr_t{40018}, std::uintptr_t{40028}, std::uintptr_t{0}, std::uintptr_t{0xFFFFFFFF},
          (std::uintptr_t{3} << 16) | 30001, // CBN_DBLCLK of the port list
          (std::uintptr_t{1} << 16) | 30002, // CBN_SELCHANGE of another control
          (std::uintptr_t{1} << 16) | 40002}) {
        on_command(wparam);
    }
    EXPECT_EQ(host.events.size(), events);
    EXPECT_EQ(devices.opens.size(), opens);
    EXPECT_EQ(engine_variant, EngineVariant::None);
}

TEST_F(ShellTest, ExitRunsTheDestroyHandlingAtOnce)
{
    create({"Communications Port (COM1)"});
    on_command(40001);

    // All three events are there when on_command returns, so the handling does not wait for a
    // later message.
    EXPECT_THAT(std::vector<std::string>(host.events.end() - 3, host.events.end()),
                ElementsAre("destroy", "timer off", "quit 0"));
    EXPECT_EQ(host.quit_code, 0);
}

TEST_F(ShellTest, TicksBeforeAnEngineIsChosenSendNothing)
{
    create({"Communications Port (COM1)"});
    // Creation has already used the line and may have drawn, so both records are emptied to leave
    // only what the ticks do.
    line.clear_events();
    host.window_surface.ops.clear();
    for (int i = 0; i < 3; ++i)
        host.tick();
    EXPECT_TRUE(line.events.empty());
    EXPECT_TRUE(host.window_surface.ops.empty()) << "no gauge is updated";
    EXPECT_EQ(host.surfaces_out, 0);
}

} // namespace
