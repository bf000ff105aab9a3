// The cairo surface: the pixel rules of the drawing operations, and the
// whole dashboard rendered to PNG files under the build tree for a person
// to look at (build/<preset>/dashboard.png and dashboard-tick.png).
#include <gtest/gtest.h>

#include <string>

#include "cairo/surface_cairo.h"
#include "dashboard/dashboard.h"
#include "draw/palette.h"
#include "fakes/core_state.h"
#include "fakes/scripted_host.h"
#include "shell/shell.h"

namespace {

// The pixel as a COLORREF, 0x00BBGGRR, to compare with the palette.
Colour pixel(const CairoSurface& s, int x, int y)
{
    cairo_surface_t* image = s.image();
    cairo_surface_flush(image);
    const unsigned char* row = cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image);
    std::uint32_t rgb = reinterpret_cast<const std::uint32_t*>(row)[x] & 0xFFFFFF;
    return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | (rgb >> 16);
}

// The box around every pixel that is (or, with `other_than`, is not) of
// the given colour.
struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};
Box box_of(const CairoSurface& s, Colour colour, bool other_than = false)
{
    Box b;
    for (int y = 0; y < cairo_image_surface_get_height(s.image()); ++y)
        for (int x = 0; x < cairo_image_surface_get_width(s.image()); ++x)
            if ((pixel(s, x, y) == colour) != other_than) {
                b.left = std::min(b.left, x);
                b.right = std::max(b.right, x);
                b.top = std::min(b.top, y);
                b.bottom = std::max(b.bottom, y);
            }
    return b;
}

TEST(CairoSurface, FiguresKeepThePlatformsPixelRulesAndColourOrder)
{
    CairoSurface s(60, 40);
    EXPECT_EQ(pixel(s, 0, 0), 0x000000u);

    // Without a pen the fill stops a pixel short of the right and bottom.
    s.select_brush(pink_brush);
    s.select_pen(PenRef::Null);
    s.rectangle(0, 0, 60, 40);
    EXPECT_EQ(pixel(s, 58, 38), pink_colour);
    EXPECT_EQ(pixel(s, 59, 39), 0x000000u);

    // With the black pen the outline lies inside, right and bottom exclusive.
    s.select_pen(PenRef::Black);
    BrushRef previous = s.select_brush(red_brush);
    EXPECT_EQ(previous, pink_brush);
    s.rectangle(10, 10, 20, 20);
    EXPECT_EQ(pixel(s, 10, 10), 0x000000u);
    EXPECT_EQ(pixel(s, 19, 19), 0x000000u);
    EXPECT_EQ(pixel(s, 15, 15), red_colour);
    EXPECT_EQ(pixel(s, 20, 15), pink_colour);
    EXPECT_EQ(pixel(s, 9, 15), pink_colour);

    // A line leaves out its end point.
    s.move_to(30, 30);
    s.line_to(40, 30);
    EXPECT_EQ(pixel(s, 30, 30), 0x000000u);
    EXPECT_EQ(pixel(s, 39, 30), 0x000000u);
    EXPECT_EQ(pixel(s, 40, 30), pink_colour);
    EXPECT_EQ(pixel(s, 29, 30), pink_colour);

    // The gauge pointer: filled in its band colour, tip on the given point.
    s.select_brush(green_brush);
    const Point triangle[3] = {{40, 5}, {50, 15}, {40, 25}};
    s.polygon(triangle, 3);
    EXPECT_EQ(pixel(s, 43, 15), green_colour);
    EXPECT_EQ(pixel(s, 52, 15), pink_colour);
}

TEST(CairoSurface, TextSitsOnItsReferencePointOnAnOpaqueCellOrOnNothing)
{
    CairoSurface s(120, 50);
    s.set_bk_color(yellow_colour);
    s.set_text_align(AlignBaseline | AlignCenter);
    s.text_out(60, 30, "Revs", 4);

    Box cell = box_of(s, yellow_colour);
    ASSERT_GE(cell.right, 0) << "no opaque cell";
    EXPECT_NEAR((cell.left + cell.right) / 2.0, 60, 1.5);
    EXPECT_LT(cell.top, 22);
    EXPECT_GT(cell.bottom, 30); // the descent lies below the baseline

    // Left-aligned and transparent: nothing of the background changes but
    // the letters, and they start at x.
    CairoSurface t(120, 50);
    t.select_pen(PenRef::Null);
    t.select_brush(pink_brush);
    t.rectangle(0, 0, 121, 51);
    t.set_bk_mode(BkMode::Transparent);
    t.set_text_align(AlignBaseline);
    t.text_out(20, 30, "Knock", 5);
    EXPECT_EQ(box_of(t, yellow_colour).right, -1);
    Box letters = box_of(t, pink_colour, true); // smoothed letters have grey edges
    EXPECT_GE(letters.left, 20);
    EXPECT_LE(letters.left, 23);
    EXPECT_LE(letters.bottom, 30);
    EXPECT_GT(letters.bottom, 25);

    // A byte that is not UTF-8 does not stop later drawing.
    t.text_out(20, 45, "\xB0" "C", 2);
    EXPECT_EQ(cairo_status(t.context()), CAIRO_STATUS_SUCCESS);
}

// A window host whose surfaces are one cairo image, as the Linux desktop
// host keeps its window's picture.
struct CairoHost : ScriptedHost {
    CairoSurface& image;
    CairoHost(VirtualClock& clock, CairoSurface& s) : ScriptedHost(clock), image(s) {}
    Surface* get_surface() override
    {
        ++surfaces_out;
        image.reset_state();
        return &image;
    }
    void repaint_now() override
    {
        ++repaints;
        image.reset_state();
        on_paint(image);
    }
};

TEST(CairoSurface, TheWholeDashboardRendersToPng)
{
    reset_core_state();
    VirtualClock clock;
    CairoSurface image(620, 540);
    CairoHost host(clock, image);
    main_window = &host;

    engine_readings = {3250, 88, 24, 12.5f, 3.456f, 310, 18, 13.8f, 650, 35};
    error_bytes = {0x12, 0x80, 0x24};
    host.repaint_now();
    const std::string painted = std::string(DASHVANE_PNG_DIR) + "/dashboard.png";
    ASSERT_TRUE(image.write_png(painted.c_str())) << painted;

    EXPECT_EQ(pixel(image, 3, 3), 0x000000u);          // window background
    EXPECT_EQ(pixel(image, 15, 100), pink_colour);     // Revs face
    EXPECT_EQ(pixel(image, 22, 263), green_colour);    // Revs pointer at 3250
    EXPECT_EQ(pixel(image, 190, 466), red_colour);     // lamp 2 lit
    EXPECT_EQ(pixel(image, 190, 446), pink_colour);    // lamp 1 not
    EXPECT_EQ(pixel(image, 590, 520), pink_colour);    // panel frame inside

    // A tick: the pointers move, the old ones are erased, no repaint.
    engine_readings.revs = 7000;
    engine_readings.water_temp = 110;
    refresh_gauges();
    EXPECT_EQ(host.repaints, 2); // the error bytes differed from none drawn
    engine_readings.revs = 6200;
    refresh_gauges();
    EXPECT_EQ(host.repaints, 2);
    const std::string ticked = std::string(DASHVANE_PNG_DIR) + "/dashboard-tick.png";
    ASSERT_TRUE(image.write_png(ticked.c_str())) << ticked;

    EXPECT_EQ(pixel(image, 22, 263), pink_colour);     // 3250 erased
    // 6200: py = 405 - 271 = 134, yellow.
    EXPECT_EQ(pixel(image, 22, 134), yellow_colour);
    // Water 110: py = 405 - trunc(165 * 350 / 180) = 85, red.
    EXPECT_EQ(pixel(image, 522, 85), red_colour);

    // Read back as a person's viewer would.
    cairo_surface_t* back = cairo_image_surface_create_from_png(painted.c_str());
    EXPECT_EQ(cairo_surface_status(back), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(back), 620);
    EXPECT_EQ(cairo_image_surface_get_height(back), 540);
    cairo_surface_destroy(back);
    reset_core_state();
}

} // namespace
