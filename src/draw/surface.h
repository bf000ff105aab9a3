// The drawing seam: the few operations the dashboard and the activity lamp
// use. Coordinates are client pixels, origin top left, y down. Colours are
// 0x00BBGGRR. Right and bottom edges of rectangles are exclusive.
//
// A fresh surface has: black one-pixel pen, white brush, opaque background
// mode, white background colour, black text, text aligned top left.
#pragma once

#include <cstdint>

using Colour = std::uint32_t;

// A brush as the core names it. Solid brushes come from
// WindowHost::create_solid_brush; stock brushes are the platform's own.
struct BrushRef {
    Colour colour;
    bool stock;
    bool operator==(const BrushRef& o) const { return colour == o.colour && stock == o.stock; }
    bool operator!=(const BrushRef& o) const { return !(*this == o); }
};

constexpr BrushRef stock_black_brush{0x000000, true};
constexpr BrushRef stock_white_brush{0xFFFFFF, true};

enum class PenRef { Black, Null };

// Text alignment flags, with the values of the platform's TA_ flags.
enum TextAlign : unsigned {
    AlignTopLeft = 0,
    AlignCenter = 6,
    AlignBaseline = 24,
};

// Background modes, with the values of the platform's TRANSPARENT/OPAQUE.
enum class BkMode { Transparent = 1, Opaque = 2 };

struct Point {
    int x;
    int y;
};

class Surface {
public:
    virtual ~Surface() = default;

    // Each select returns the object that was selected before.
    virtual BrushRef select_brush(BrushRef brush) = 0;
    virtual PenRef select_pen(PenRef pen) = 0;

    // Outlined with the current pen, filled with the current brush.
    virtual void round_rect(int left, int top, int right, int bottom, int corner_w, int corner_h) = 0;
    virtual void rectangle(int left, int top, int right, int bottom) = 0;
    virtual void polygon(const Point* points, int count) = 0;

    // A line in the current pen, end point excluded.
    virtual void move_to(int x, int y) = 0;
    virtual void line_to(int x, int y) = 0;

    // Drawn at the reference point given by the alignment; black text.
    virtual void text_out(int x, int y, const char* text, int length) = 0;

    // Each returns the previous setting.
    virtual unsigned set_text_align(unsigned align) = 0;
    virtual BkMode set_bk_mode(BkMode mode) = 0;
    virtual Colour set_bk_color(Colour colour) = 0;
};
