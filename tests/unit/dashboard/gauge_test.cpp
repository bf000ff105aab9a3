// One gauge through the recording surface: geometry, band colours, scale
// arithmetic, clamping and the percentage the log reads back.
#include <cmath>
#include <cstring>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dashboard/dashboard.h"
#include "draw/palette.h"
#include "fakes/core_state.h"
#include "fakes/recording_surface.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// The named gauges are globals that keep their last value and scale, so state is reset on both
// sides of every test.
struct GaugeTest : ::testing::Test {
    RecordingSurface surface;

    void SetUp() override { reset_core_state(); }
    void TearDown() override { reset_core_state(); }

    // Searches from the back, so after several updates it finds the newest pointer. The reference
    // points into surface.ops and must not be used after the next draw or clear.
    const SurfaceOp& last_polygon() const
    {
        for (auto it = surface.ops.rbegin(); it != surface.ops.rend(); ++it)
            if (it->kind == SurfaceOp::Polygon)
                return *it;
        // A static object, because the function returns a reference. ADD_FAILURE records the miss
        // without leaving the function, which an ASSERT could not do here as it needs a void
        // return.
        static const SurfaceOp none{};
        ADD_FAILURE() << "no pointer drawn";
        return none;
    }

    // The y of every tick line ending at x_end, in drawing order.
    std::vector<int> tick_ys(int x_end) const
    {
        // Major ticks end 35 to the right of the gauge's x and minor ticks 30, so x_end alone
        // tells the two apart: 145 and 140 for the air gauge at x 110.
        std::vector<int> ys;
        for (const SurfaceOp& op : surface.ops)
            if (op.kind == SurfaceOp::LineTo && op.args[0] == x_end)
                ys.push_back(op.args[1]);
        return ys;
    }

    std::vector<std::string> label_ops() const
    {
        // Scale labels are aligned to the baseline only (24), while the name and value texts are
        // also centred (30), so the exact comparison leaves those two out.
        std::vector<std::string> out;
        for (const SurfaceOp& op : surface.ops)
            if (op.kind == SurfaceOp::TextOut && op.align == AlignBaseline) {
                // Labels are drawn opaque, so their background colour shows on the face.
                // describe() gives only the mode, hence the separate check of the colour.
                EXPECT_EQ(op.bk_colour, pink_colour) << op.text;
                out.push_back(op.describe());
            }
        return out;
    }
};

TEST_F(GaugeTest, RevsAt4321DrawsFaceBarGreenPointerAndCentredTexts)
{
    revs_gauge.draw(surface, 4321.0f);

    std::vector<std::string> drawing = surface.drawing();
    ASSERT_GE(drawing.size(), 2u);
    EXPECT_EQ(drawing[0], "round_rect 11,31 109,429 30,30 brush=ff80ff");
    EXPECT_EQ(drawing[1], "rectangle 30,55 35,406 brush=ff80ff");
    // The scale runs from y 405 at 0 up to y 55 at 8000. 4321 rpm is 350 * 4321 / 8000 = 189
    // pixels up, which puts the tip at 405 - 189 = 216, with the base 10 above and below it.
    EXPECT_EQ(last_polygon().describe(), "polygon 19,206 29,216 19,226 brush=00ff00");
    EXPECT_THAT(std::vector<std::string>(drawing.end() - 2, drawing.end()),
                ElementsAre("text 60,45 'Revs' align=30 bk=opaque", "text 60,425 '4321 rpm' align=30 bk=opaque"));
    EXPECT_EQ(revs_gauge.percent(), 54);
    // Draw gives back the brush it took and selects no pen.
    EXPECT_EQ(surface.brush, stock_white_brush);
    for (const SurfaceOp& op : surface.ops)
        EXPECT_NE(op.kind, SurfaceOp::SelectPen);
}

TEST_F(GaugeTest, UpdateErasesPointerAndTextThenLeavesBlackPenAndTransparentText)
{
    revs_gauge.update(surface, 4321.0f);

    std::vector<std::string> ops;
    for (const SurfaceOp& op : surface.ops)
        ops.push_back(op.describe());
    // The old pointer and value are painted over in the face colour before the new ones are drawn;
    // the null pen keeps outlines off the two patches. The first patch spans y 40 to 420 and so
    // covers the pointer wherever it stood, from 45 at the top to 415 at the bottom.
    EXPECT_THAT(ops, ElementsAre("select_brush ff80ff", "select_pen null",
                                 "round_rect 12,40 31,420 10,10 brush=ff80ff pen=null",
                                 "round_rect 20,410 100,429 10,10 brush=ff80ff pen=null",
                                 "select_brush stockffffff", "select_pen black", "select_brush 00ff00",
                                 "polygon 19,206 29,216 19,226 brush=00ff00", "select_brush stockffffff",
                                 "set_text_align 30", "set_bk_mode transparent",
                                 "text 60,425 '4321 rpm' align=30 bk=transparent"));
    EXPECT_EQ(surface.pen, PenRef::Black);
    EXPECT_EQ(surface.bk_mode, BkMode::Transparent);
}

TEST_F(GaugeTest, AirScaleHasSevenLabelledTicksAnd37MinorTicks)
{
    air_gauge.draw(surface, 20.0f);

    // 180 degrees in steps of 30 make six intervals on 150 pixels, so the ticks stand 25 apart,
    // and each label's baseline is 5 below its tick.
    EXPECT_THAT(tick_ys(145), ElementsAre(205, 180, 155, 130, 105, 80, 55));
    EXPECT_THAT(label_ops(),
                ElementsAre("text 148,210 '-55' align=24 bk=opaque", "text 148,185 '-25' align=24 bk=opaque",
                            "text 148,160 '5' align=24 bk=opaque", "text 148,135 '35' align=24 bk=opaque",
                            "text 148,110 '65' align=24 bk=opaque", "text 148,85 '95' align=24 bk=opaque",
                            "text 148,60 '125' align=24 bk=opaque"));
    std::vector<int> minor;
    // Multiplying before dividing keeps the rounding from adding up. A fixed step of 150 / 36 = 4
    // would end at 61 and miss the top of the scale at 55.
    for (int j = 0; j <= 36; ++j)
        minor.push_back(205 - (150 * j) / 36);
    EXPECT_THAT(tick_ys(140), ElementsAreArray(minor));
    // Literal values at both ends, so that the formula above is not checked against itself alone.
    EXPECT_EQ(minor[1], 201);
    EXPECT_EQ(minor.back(), 55);
}

TEST_F(GaugeTest, SpanNotAMultipleOfTheMajorStepGetsEvenlySpacedInterpolatedLabels)
{
    // Height 200, range 0 to 100, major step 30. 100 / 30 gives three whole intervals, so the
    // ticks stand 50 pixels apart and the labels are thirds of the span, cut to 33 and 66, instead
    // of 30 and 60.
    Gauge gauge("Span", "u", 200, 0, 0, 0, 100, 30, 10, 100, 100, 0, 0, 0);
    gauge.draw(surface, 50.0f);

    EXPECT_THAT(tick_ys(35), ElementsAre(175, 125, 75, 25));
    EXPECT_THAT(label_ops(), ElementsAre("text 38,180 '0' align=24 bk=opaque", "text 38,130 '33' align=24 bk=opaque",
                                         "text 38,80 '66' align=24 bk=opaque", "text 38,30 '100' align=24 bk=opaque"));
}

TEST_F(GaugeTest, AValueOnALimitFallsInTheBandBelow)
{
    // Each band begins just above its limit, for low limits too: 1500 rpm is still yellow and 1000
    // still red. So the lower bands take the worse colour on the limit and the upper ones the
    // milder. Pressure here has its scale up to 1250, where 1201 is already red.
    const struct {
        Gauge* gauge;
        float value;
        BrushRef band;
    } cases[] = {
        {&revs_gauge, 6501, red_brush},      {&revs_gauge, 6500, yellow_brush},
        {&revs_gauge, 6001, yellow_brush},   {&revs_gauge, 6000, green_brush},
        {&revs_gauge, 1501, green_brush},    {&revs_gauge, 1500, yellow_brush},
        {&revs_gauge, 1001, yellow_brush},   {&revs_gauge, 1000, red_brush},
        {&throttle_gauge, 0, red_brush},     {&throttle_gauge, 0.1f, green_brush},
        {&throttle_gauge, 90, green_brush},  {&volts_gauge, 12, red_brush},
        {&volts_gauge, 12.5f, yellow_brush}, {&volts_gauge, 13, yellow_brush},
        {&volts_gauge, 14, green_brush},     {&volts_gauge, 14.5f, yellow_brush},
        {&water_gauge, -55, green_brush},    {&water_gauge, 95, green_brush},
        {&water_gauge, 105, yellow_brush},   {&water_gauge, 106, red_brush},
        {&pressure_gauge, 0, red_brush},     {&pressure_gauge, 1201, red_brush},
    };
    for (const auto& c : cases) {
        // Without this, a case that drew no pointer would be judged by the pointer of the case
        // before it.
        surface.ops.clear();
        c.gauge->update(surface, c.value);
        EXPECT_EQ(last_polygon().brush, c.band) << c.gauge->name << " at " << c.value;
    }
}

TEST_F(GaugeTest, ValuesOutsideTheScaleAreClampedInPointerTextAndPercent)
{
    // NaN compares false with both ends of a scale, so simple range checks would let it through;
    // it has to end up at the bottom like a value that is too low.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        Gauge* gauge;
        float v;
        float stored;
        int tip_y;
        const char* text;
        int percent;
    } cases[] = {
        {&throttle_gauge, -1.41f, 0, 205, "0.0 deg", 0},
        {&timing_gauge, -1e9f, 0, 405, "0 deg", 0},
        {&revs_gauge, 9000, 8000, 55, "8000 rpm", 100},
        {&volts_gauge, 15, 15, 55, "15.00 V", 100},
        {&air_gauge, -57, -55, 205, "-55 C", 0},
        {&vae_gauge, nan, 0, 405, "0 %", 0},
    };
    for (const auto& c : cases) {
        surface.ops.clear();
        c.gauge->update(surface, c.v);
        EXPECT_EQ(c.gauge->value, c.stored) << c.gauge->name;
        const SurfaceOp& pointer = last_polygon();
        // Guards the index below. The arguments are three x,y pairs with the tip as the second
        // point, so args[3] is the tip's y.
        ASSERT_EQ(pointer.args.size(), 6u);
        EXPECT_EQ(pointer.args[3], c.tip_y) << c.gauge->name;
        EXPECT_EQ(surface.texts().back(), c.text);
        EXPECT_EQ(c.gauge->percent(), c.percent) << c.gauge->name;
    }
    // Zero on the -55 .. 125 scales is 30.55 percent, truncated.
    water_gauge.update(surface, 0.0f);
    EXPECT_EQ(water_gauge.percent(), 30);
}

TEST_F(GaugeTest, SetScaleChangesOnlyTheScaleAndPercentReadsTheOldValueAgainstIt)
{
    pressure_gauge.update(surface, 1000.0f);
    ASSERT_EQ(pressure_gauge.percent(), 80);
    surface.ops.clear();

    // The stored value stays at 1000 while the range doubles, so the percentage falls from 1000 /
    // 1250 = 80 to 1000 / 2500 = 40 without an update.
    pressure_gauge.set_scale(0, 2500, 500, 100, 1500, 1200, 0, 0);

    // Nothing is drawn by the change itself, so the old scale stays on the screen until the gauge
    // is drawn again.
    EXPECT_TRUE(surface.ops.empty());
    EXPECT_EQ(pressure_gauge.percent(), 40);
    EXPECT_EQ(pressure_gauge.value, 1000.0f);
    EXPECT_STREQ(pressure_gauge.name, "Pressure");
    EXPECT_STREQ(pressure_gauge.units, "mb");
    EXPECT_EQ(pressure_gauge.height, 200);
    EXPECT_EQ(pressure_gauge.x, 210);
    EXPECT_EQ(pressure_gauge.decimals, 0);
    EXPECT_EQ(pressure_gauge.major_step, 500);
    EXPECT_EQ(pressure_gauge.high_alarm, 1500);
}

TEST_F(GaugeTest, TextsLongerThanTheirFieldsAreCutNotOverrun)
{
    // Name and units each keep 15 characters. The last argument asks for three decimals, which
    // makes the value text longer than its room as well.
    Gauge gauge("A name of twenty-six chars", "units far too long", 200, 0, 0, 0, 9000, 1000, 500, 9000, 9000,
                0, 0, 3);

    EXPECT_STREQ(gauge.name, "A name of twent");
    EXPECT_STREQ(gauge.units, "units far too l");
    EXPECT_EQ(gauge.value, 0.0f);
    // 8999.5 lies inside the 0 to 9000 scale, so no clamping shortens the number; the full text
    // would be 24 characters.
    gauge.draw(surface, 8999.5f);
    // "8999.500 units far too l" is cut to the 19 characters of its room.
    EXPECT_EQ(surface.texts().back(), "8999.500 units far ");
}

} // namespace
