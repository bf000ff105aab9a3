// The GDI surface on a memory device context: what it selects, returns
// and puts on the pixels. Windows only (runs under Wine here).
#include <gtest/gtest.h>

#include <algorithm>

#include "draw/palette.h"
#include "gdi/surface_gdi.h"

namespace {

constexpr COLORREF white = 0xFFFFFF;
constexpr COLORREF black = 0x000000;

// A white 64 x 64 bitmap in a fresh memory context, and the palette.
struct GdiSurfaceTest : ::testing::Test {
    // A new memory context holds only a 1 x 1 monochrome bitmap, so SetUp has to select a real one
    // before anything can be drawn.
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = nullptr;
    HGDIOBJ old_bitmap = nullptr;
    GdiBrushes brushes;
    BrushRef red{}, pink{};

    void SetUp() override
    {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = 64;
        // A negative height makes the bitmap top-down, with its first row at the top.
        info.bmiHeader.biHeight = -64;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_TRUE(bitmap);
        old_bitmap = SelectObject(dc, bitmap);
        RECT all{0, 0, 64, 64};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        red = brushes.create_solid(red_colour);
        pink = brushes.create_solid(pink_colour);
    }
    void TearDown() override
    {
        // A bitmap cannot be deleted properly while it is selected into a context, so the old one
        // goes back first; the context goes last.
        SelectObject(dc, old_bitmap);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    COLORREF at(int x, int y) { return GetPixel(dc, x, y); }
};

TEST_F(GdiSurfaceTest, EachSelectReturnsWhatWasSelectedBefore)
{
    GdiSurface surface(dc, brushes);

    EXPECT_EQ(surface.select_brush(pink), stock_white_brush); // a fresh context's brush
    EXPECT_EQ(surface.select_brush(red), pink);
    EXPECT_EQ(surface.select_brush(stock_black_brush), red);
    // Never made: not selected, the black brush stays.
    EXPECT_EQ(surface.select_brush(BrushRef{0x123456, false}), stock_black_brush);
    EXPECT_EQ(surface.select_brush(pink), stock_black_brush);

    EXPECT_EQ(surface.select_pen(PenRef::Null), PenRef::Black);
    EXPECT_EQ(surface.select_pen(PenRef::Black), PenRef::Null);

    // The previous values expected first, here and below, are those of a fresh context: top left
    // alignment, an opaque background mode and a white background colour.
    EXPECT_EQ(surface.set_text_align(AlignBaseline | AlignCenter), unsigned{AlignTopLeft});
    EXPECT_EQ(surface.set_text_align(AlignBaseline), unsigned{AlignBaseline | AlignCenter});
    EXPECT_EQ(surface.set_bk_mode(BkMode::Transparent), BkMode::Opaque);
    EXPECT_EQ(surface.set_bk_mode(BkMode::Opaque), BkMode::Transparent);
    EXPECT_EQ(surface.set_bk_color(red_colour), white);
    EXPECT_EQ(surface.set_bk_color(white), COLORREF{red_colour});
}

TEST_F(GdiSurfaceTest, FiguresAreOutlinedByThePenFilledByTheBrushRightAndBottomExclusive)
{
    GdiSurface surface(dc, brushes);
    surface.select_brush(pink);
    // The right and bottom edges are exclusive: the figure covers pixels 2 to 11, so the black
    // outline ends at 11 and 12 stays white.
    surface.rectangle(2, 2, 12, 12);
    EXPECT_EQ(at(2, 2), black);
    EXPECT_EQ(at(11, 11), black);
    EXPECT_EQ(at(7, 7), COLORREF{pink_colour});
    EXPECT_EQ(at(12, 12), white);

    surface.select_brush(red);
    surface.select_pen(PenRef::Null);
    const Point triangle[] = {{20, 2}, {40, 2}, {20, 22}};
    surface.polygon(triangle, 3);
    // The slanted side runs where x + y is 42. The point (24, 6) adds up to 30 and is inside, (38,
    // 20) to 58 and is outside.
    EXPECT_EQ(at(24, 6), COLORREF{red_colour});
    EXPECT_EQ(at(38, 20), white);

    surface.round_rect(2, 30, 22, 50, 8, 8);
    EXPECT_EQ(at(12, 40), COLORREF{red_colour});
    EXPECT_EQ(at(2, 30), white); // the corner is cut off

    surface.select_pen(PenRef::Black);
    surface.move_to(30, 40);
    surface.line_to(40, 40);
    EXPECT_EQ(at(30, 40), black);
    EXPECT_EQ(at(39, 40), black);
    EXPECT_EQ(at(40, 40), white); // the end point is not drawn
}

TEST_F(GdiSurfaceTest, TextStandsOnItsBaselineAroundTheCentre)
{
    GdiSurface surface(dc, brushes);
    surface.set_bk_mode(BkMode::Transparent);
    surface.set_text_align(AlignBaseline | AlignCenter);
    surface.text_out(32, 40, "HH", 2);

    // The bounds start inside out, so any black pixel sets them and right stays -1 if nothing was
    // drawn. Only pure black counts; grey pixels from smoothed letter edges would be passed over.
    int left = 64, right = -1, top = 64, bottom = -1;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            if (at(x, y) == black) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    ASSERT_GE(right, 0) << "no text drawn";
    EXPECT_LT(left, 32);
    EXPECT_GT(right, 32);
    EXPECT_LT(bottom, 40); // no descender: nothing below the baseline
    // With the baseline at 40 this asks for letters at least a few rows high, not just a line
    // above it.
    EXPECT_LT(top, 36);
    EXPECT_EQ(at(0, 0), white); // transparent: no cell colour
}

} // namespace
