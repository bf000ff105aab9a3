// The gauge set: the paint handler's order, the per-tick refresh with its
// repaint on changed error bytes, and the pressure scale of the 16V engines.
#include <algorithm>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dashboard/dashboard.h"
#include "draw/palette.h"
#include "fakes/core_state.h"
#include "fakes/scripted_host.h"
#include "shell/shell.h"

using ::testing::ElementsAre;

namespace {

// Notes how many surfaces were held when the repaint ran.
struct WatchingHost : ScriptedHost {
    using ScriptedHost::ScriptedHost;
    std::vector<int> held_at_repaint;
    void repaint_now() override
    {
        held_at_repaint.push_back(surfaces_out);
        ScriptedHost::repaint_now();
    }
};

struct DashboardTest : ::testing::Test {
    VirtualClock clock;
    WatchingHost host{clock};

    void SetUp() override
    {
        reset_core_state();
        main_window = &host;
    }
    void TearDown() override { reset_core_state(); }

    // Gauge names in the order they were drawn.
    static std::vector<std::string> names(const RecordingSurface& s)
    {
        static const std::set<std::string> all{"Revs",        "Air",     "Water",    "Injector", "Inj. timing",
                                               "Advance",     "Pressure", "Throttle", "Volts",    "VAE"};
        std::vector<std::string> out;
        for (const std::string& t : s.texts())
            if (all.count(t))
                out.push_back(t);
        return out;
    }

    // Inj. timing stands below Pressure, at the same x.
    static bool on_pressure_gauge(const SurfaceOp& op)
    {
        return op.args[1] < pressure_gauge.y + pressure_gauge.height;
    }

    // The labels a paint drew on the pressure gauge's scale.
    static std::vector<std::string> pressure_labels(const RecordingSurface& s)
    {
        std::vector<std::string> out;
        for (const SurfaceOp& op : s.ops)
            if (op.kind == SurfaceOp::TextOut && op.args[0] == pressure_gauge.x + 38 && on_pressure_gauge(op))
                out.push_back(op.text);
        return out;
    }
};

TEST_F(DashboardTest, PaintDrawsTheTenGaugesInOrderAtTheirReadingsThenThePanel)
{
    engine_readings = {3250, 88, -57, 12.5f, 3.456f, 310, 18, 13.8f, 650, 35};
    host.paint();

    const RecordingSurface& s = host.paint_surface;
    EXPECT_THAT(names(s), ElementsAre("Revs", "Air", "Water", "Injector", "Inj. timing", "Advance", "Pressure",
                                      "Throttle", "Volts", "VAE"));
    std::vector<std::string> texts = s.texts();
    for (const char* value : {"3250 rpm", "88 C", "-55 C", "12.5 deg", "3.456 mS", "310 deg", "18 deg", "13.80 V",
                              "650 mb", "35 %"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), value), texts.end()) << value;

    // The panel's frame follows the last gauge's value text.
    std::vector<std::string> drawing = s.drawing();
    auto frame = std::find(drawing.begin(), drawing.end(), "round_rect 11,431 609,529 20,20 brush=ff80ff");
    auto vae_text = std::find(drawing.begin(), drawing.end(), "text 460,425 '35 %' align=30 bk=opaque");
    ASSERT_NE(frame, drawing.end());
    ASSERT_NE(vae_text, drawing.end());
    EXPECT_EQ(frame, vae_text + 1);
    EXPECT_EQ(drawn_errors.error1, 0);
}

TEST_F(DashboardTest, RefreshUpdatesEveryGaugeOnAHeldSurfaceAndRepaintsOnlyWhenAnErrorByteChanges)
{
    engine_readings.revs = 4321;
    refresh_gauges();
    refresh_gauges();
    EXPECT_EQ(host.repaints, 0);
    EXPECT_EQ(host.surfaces_out, 0);
    EXPECT_THAT(names(host.window_surface), ElementsAre()); // updates draw no names
    EXPECT_EQ(host.window_surface.texts().size(), 20u);
    EXPECT_EQ(host.window_surface.texts()[0], "4321 rpm");

    // Each of the three bytes in turn, and back to none.
    const ErrorBytes changes[] = {{0x01, 0, 0}, {0x01, 0x78, 0}, {0x01, 0x78, 0x20}, {0, 0, 0}};
    for (const ErrorBytes& bytes : changes) {
        error_bytes = bytes;
        int before = host.repaints;
        refresh_gauges();
        EXPECT_EQ(host.repaints, before + 1);
        EXPECT_EQ(drawn_errors.error1, bytes.error1);
        EXPECT_EQ(drawn_errors.error2, bytes.error2);
        EXPECT_EQ(drawn_errors.error3, bytes.error3);
        refresh_gauges();
        EXPECT_EQ(host.repaints, before + 1);
    }
    // The repaint ran inside the tick, while its surface was held.
    EXPECT_THAT(host.held_at_repaint, ElementsAre(1, 1, 1, 1));
    EXPECT_EQ(host.surfaces_out, 0);
}

TEST_F(DashboardTest, APaintForAnotherReasonShowsTheBytesButLeavesDrawnErrorsAlone)
{
    error_bytes = {0x08, 0, 0};
    refresh_gauges();
    ASSERT_EQ(host.repaints, 1);

    // The bytes change with no engine chosen (a RAM readout): only an
    // uncovering paint shows them, and the next tick still repaints once.
    error_bytes = {0x08, 0x04, 0};
    host.paint_surface.ops.clear();
    host.paint();
    std::vector<std::string> drawing = host.paint_surface.drawing();
    EXPECT_NE(std::find(drawing.begin(), drawing.end(), "round_rect 421,476 601,496 20,20 brush=0000ff"),
              drawing.end());
    EXPECT_EQ(drawn_errors.error2, 0);
    refresh_gauges();
    EXPECT_EQ(host.repaints, 2);

    // And an uncovering paint with the bytes unchanged changes nothing later.
    host.paint();
    refresh_gauges();
    EXPECT_EQ(host.repaints, 2);
}

TEST_F(DashboardTest, Turbo16VAfterNa16VShowsTheNewPressureScaleBeforeTheCommandReturns)
{
    select_engine(EngineVariant::Na16V);
    EXPECT_THAT(pressure_labels(host.paint_surface), ElementsAre("0", "250", "500", "750", "1000", "1250"));

    host.paint_surface.ops.clear();
    select_engine(EngineVariant::Turbo16V);

    EXPECT_EQ(host.repaints, 2);
    const RecordingSurface& s = host.paint_surface;
    EXPECT_THAT(pressure_labels(s), ElementsAre("0", "500", "1000", "1500", "2000", "2500"));
    int minor_ticks = 0;
    for (const SurfaceOp& op : s.ops)
        minor_ticks += op.kind == SurfaceOp::LineTo && op.args[0] == pressure_gauge.x + 30 && on_pressure_gauge(op);
    EXPECT_EQ(minor_ticks, 26);
    EXPECT_EQ(pressure_gauge.high_alarm, 1500);
    EXPECT_EQ(pressure_gauge.high_warn, 1200);

    // Above 1200 and up to 1500 the new limits give yellow.
    host.window_surface.ops.clear();
    pressure_gauge.update(host.window_surface, 1300.0f);
    EXPECT_EQ(host.window_surface.ops[7].describe(), "polygon 219,117 229,127 219,137 brush=00ffff");
}

} // namespace
