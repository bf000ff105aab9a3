// The client area image of the Linux hosts: the lamp's memo leaves the
// image as plain drawing does, to the bit; the damage names what changed.
#include <gtest/gtest.h>

#include <cstring>

#include "cairo/surface_cairo.h"
#include "client_canvas.h"
#include "dashboard/dashboard.h"
#include "draw/palette.h"
#include "fakes/core_state.h"
#include "shell/shell.h"

namespace {

// The lamp of one exchange, as the query draws it: red, then black.
void flash_lamp(Surface& s)
{
    BrushRef previous = s.select_brush(red_brush);
    s.round_rect(1, 1, 15, 15, 15, 15);
    s.select_brush(stock_black_brush);
    s.round_rect(1, 1, 15, 15, 15, 15);
    s.select_brush(previous);
}

bool same_pixels(cairo_surface_t* a, cairo_surface_t* b)
{
    cairo_surface_flush(a);
    cairo_surface_flush(b);
    int width = cairo_image_surface_get_width(a), height = cairo_image_surface_get_height(a);
    if (width != cairo_image_surface_get_width(b) || height != cairo_image_surface_get_height(b))
        return false;
    for (int y = 0; y < height; ++y) {
        const unsigned char* ra = cairo_image_surface_get_data(a) + y * cairo_image_surface_get_stride(a);
        const unsigned char* rb = cairo_image_surface_get_data(b) + y * cairo_image_surface_get_stride(b);
        for (int x = 0; x < width; ++x) // the RGB of each pixel; the fourth byte is unused
            if (std::memcmp(ra + 4 * x, rb + 4 * x, 3) != 0)
                return false;
    }
    return true;
}

TEST(ClientCanvas, TheLampsMemoLeavesTheImageAsDrawingEveryFlashDoes)
{
    reset_core_state();
    ClientCanvas canvas;
    CairoSurface plain(client_width, client_height);
    canvas.paint();
    paint_dashboard(plain);

    // Polls with the gauges moving between them, and the lamp over a red
    // rest once, as a paint can leave it.
    for (int poll = 0; poll < 6; ++poll) {
        engine_readings.revs = 900.0f + 1000.0f * poll;
        for (int exchange = 0; exchange < 15; ++exchange) {
            Surface* s = canvas.take_surface();
            flash_lamp(*s);
            canvas.give_back(s);
            CairoSurface fresh(plain.context()); // a fresh context, as each query had
            flash_lamp(fresh);
        }
        Surface* s = canvas.take_surface();
        revs_gauge.update(*s, engine_readings.revs);
        if (poll == 3) {
            s->select_brush(red_brush);
            s->round_rect(1, 1, 15, 15, 15, 15);
        }
        canvas.give_back(s);
        CairoSurface fresh(plain.context());
        revs_gauge.update(fresh, engine_readings.revs);
        if (poll == 3) {
            fresh.select_brush(red_brush);
            fresh.round_rect(1, 1, 15, 15, 15, 15);
        }
        ASSERT_TRUE(same_pixels(canvas.image(), plain.image())) << "after poll " << poll;
    }
    EXPECT_GT(canvas.memo().replays(), 100u) << "the lamp was drawn each time, not copied";
    reset_core_state();
}

TEST(ClientCanvas, TheDamageIsWhatWasDrawnSinceItWasCleared)
{
    reset_core_state();
    ClientCanvas canvas;
    canvas.paint();
    canvas.clear_damage();
    EXPECT_TRUE(cairo_region_is_empty(canvas.damage()));

    Surface* s = canvas.take_surface();
    flash_lamp(*s);
    canvas.give_back(s);
    cairo_rectangle_int_t lamp{1, 1, 14, 14}, extents;
    EXPECT_EQ(cairo_region_contains_rectangle(canvas.damage(), &lamp), CAIRO_REGION_OVERLAP_IN);
    cairo_region_get_extents(canvas.damage(), &extents);
    EXPECT_LE(extents.x + extents.width, 17);
    EXPECT_LE(extents.y + extents.height, 17);

    // A gauge's update: its pointer column and value text, not its face.
    canvas.clear_damage();
    s = canvas.take_surface();
    water_gauge.update(*s, 80.0f); // x 510, y 30, height 400
    canvas.give_back(s);
    cairo_rectangle_int_t pointer_column{512, 40, 19, 380}, value_text{520, 410, 80, 19};
    cairo_rectangle_int_t name{540, 30, 40, 10}, revs{10, 30, 100, 400};
    EXPECT_EQ(cairo_region_contains_rectangle(canvas.damage(), &pointer_column), CAIRO_REGION_OVERLAP_IN);
    EXPECT_EQ(cairo_region_contains_rectangle(canvas.damage(), &value_text), CAIRO_REGION_OVERLAP_IN);
    EXPECT_EQ(cairo_region_contains_rectangle(canvas.damage(), &name), CAIRO_REGION_OVERLAP_OUT);
    EXPECT_EQ(cairo_region_contains_rectangle(canvas.damage(), &revs), CAIRO_REGION_OVERLAP_OUT);
    reset_core_state();
}

} // namespace
