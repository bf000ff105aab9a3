// The client area as a GDI bitmap: surfaces that behave as GetDC's
// contexts though they share one memory context, the whole dashboard at
// the pixels the window shows, and its PNG. Windows only (under Wine here).
#include <gtest/gtest.h>

#include <string>

#include "dashboard/dashboard.h"
#include "draw/palette.h"
#include "fakes/core_state.h"
#include "fakes/scripted_host.h"
#include "shell/shell.h"
#include "gdi/canvas_gdi.h"

namespace {

constexpr Colour white = 0xFFFFFF;
constexpr Colour black = 0x000000;

struct GdiCanvasTest : ::testing::Test {
    GdiBrushes brushes;
    GdiCanvas canvas{brushes, 64, 64};
    BrushRef pink = brushes.create_solid(pink_colour);
    BrushRef red = brushes.create_solid(red_colour);
};

TEST_F(GdiCanvasTest, TwoSurfacesOutAtOnceKeepTheirOwnSettings)
{
    EXPECT_EQ(canvas.pixel(0, 0), black); // the window background

    Surface* a = canvas.take_surface();
    EXPECT_EQ(a->select_brush(pink), stock_white_brush);
    a->set_bk_mode(BkMode::Transparent);
    a->move_to(2, 40);

    // The second is fresh, as a second GetDC is.
    Surface* b = canvas.take_surface();
    EXPECT_EQ(b->select_brush(red), stock_white_brush);
    EXPECT_EQ(b->set_bk_mode(BkMode::Opaque), BkMode::Opaque);
    b->select_pen(PenRef::Null);
    b->rectangle(20, 2, 30, 12);
    b->move_to(40, 50);

    // The first draws with its own brush, pen and current point.
    a->rectangle(2, 2, 12, 12);
    a->line_to(12, 40);
    EXPECT_EQ(a->select_brush(pink), pink);
    EXPECT_EQ(a->set_bk_mode(BkMode::Opaque), BkMode::Transparent);
    canvas.give_back(a);

    b->select_pen(PenRef::Black);
    b->line_to(50, 50);
    canvas.give_back(b);

    EXPECT_EQ(canvas.pixel(2, 2), black);        // a's pen
    EXPECT_EQ(canvas.pixel(7, 7), pink_colour);  // a's brush
    EXPECT_EQ(canvas.pixel(20, 2), red_colour);  // b: no pen, its own brush
    EXPECT_EQ(canvas.pixel(6, 40), black);       // a's line from its own point
    EXPECT_EQ(canvas.pixel(45, 50), black);      // b's line from its own point
    EXPECT_EQ(canvas.pixel(30, 40), black);      // nothing joined the two
    EXPECT_EQ(canvas.pixel(30, 41), black);

    // A surface taken later is fresh again.
    Surface* c = canvas.take_surface();
    EXPECT_EQ(c->select_brush(red), stock_white_brush);
    EXPECT_EQ(c->set_text_align(AlignCenter), unsigned{AlignTopLeft});
    canvas.give_back(c);
}

TEST_F(GdiCanvasTest, BlindDrawsNothingYetAnswersAsAContextWould)
{
    canvas.set_blind(true);
    Surface* s = canvas.take_surface();
    EXPECT_EQ(s->select_brush(pink), stock_white_brush);
    s->rectangle(0, 0, 64, 64);
    s->text_out(10, 10, "Revs", 4);
    EXPECT_EQ(s->select_brush(red), pink);
    canvas.give_back(s);
    for (int y = 0; y < 64; y += 7)
        for (int x = 0; x < 64; x += 7)
            ASSERT_EQ(canvas.pixel(x, y), black) << x << "," << y;
}

// The host of a Windows program with no window: brushes and surfaces from
// the bitmap.
struct BitmapHost : ScriptedHost {
    GdiBrushes& brushes;
    GdiCanvas& canvas;
    BitmapHost(VirtualClock& clock, GdiBrushes& b, GdiCanvas& c) : ScriptedHost(clock), brushes(b), canvas(c) {}
    BrushRef create_solid_brush(Colour colour) override { return brushes.create_solid(colour); }
    Surface* get_surface() override { return canvas.take_surface(); }
    void release_surface(Surface* s) override { canvas.give_back(s); }
    void repaint_now() override
    {
        ++repaints;
        canvas.paint();
    }
};

TEST(GdiCanvasDashboard, TheWholeDashboardAtTheWindowsPixelsAndAsPng)
{
    reset_core_state();
    VirtualClock clock;
    GdiBrushes brushes;
    GdiCanvas canvas(brushes, 630, 560);
    BitmapHost host(clock, brushes, canvas);
    main_window = &host;
    red_brush = brushes.create_solid(red_colour);
    green_brush = brushes.create_solid(green_colour);
    yellow_brush = brushes.create_solid(yellow_colour);
    pink_brush = brushes.create_solid(pink_colour);

    engine_readings = {3250, 88, 24, 12.5f, 3.456f, 310, 18, 13.8f, 650, 35};
    error_bytes = {0x12, 0x80, 0x24};
    host.repaint_now();
    EXPECT_EQ(canvas.pixel(3, 3), black);
    EXPECT_EQ(canvas.pixel(15, 100), pink_colour);  // Revs face
    EXPECT_EQ(canvas.pixel(22, 263), green_colour); // Revs pointer at 3250
    EXPECT_EQ(canvas.pixel(190, 466), red_colour);  // lamp 2 lit
    EXPECT_EQ(canvas.pixel(190, 446), pink_colour); // lamp 1 not

    // A tick holds a surface while the changed error bytes repaint.
    engine_readings.revs = 6200;
    engine_readings.water_temp = 110;
    refresh_gauges();
    EXPECT_EQ(host.repaints, 2);
    EXPECT_FALSE(canvas.surfaces_out());
    EXPECT_EQ(canvas.pixel(22, 263), pink_colour);   // 3250 erased
    EXPECT_EQ(canvas.pixel(22, 134), yellow_colour); // 6200
    EXPECT_EQ(canvas.pixel(522, 85), red_colour);    // water 110

    char dir[MAX_PATH];
    ASSERT_NE(GetTempPathA(MAX_PATH, dir), 0u);
    std::string path = std::string(dir) + "canvas_gdi_test.png";
    std::string error;
    EXPECT_TRUE(canvas.write_png(path.c_str(), error)) << error;
    EXPECT_NE(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
    DeleteFileA(path.c_str());
    main_window = nullptr;
    reset_core_state();
}

} // namespace
