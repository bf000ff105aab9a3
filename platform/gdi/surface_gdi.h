// The drawing seam on GDI: a Surface over a device context, and the solid
// brushes of the palette it selects by colour.
#pragma once

#include <windows.h>

#include <utility>
#include <vector>

#include "draw/surface.h"

// The solid brushes made with CreateSolidBrush, kept (never deleted) for
// the whole run, and the stock brushes and pens the core names.
class GdiBrushes {
public:
    BrushRef create_solid(Colour colour);

    // The brush's handle: stock or made here. Null for a solid colour that
    // was never made.
    HBRUSH handle(BrushRef brush) const;
    // The other way round, for what SelectObject hands back.
    BrushRef ref(HBRUSH brush) const;

private:
    std::vector<std::pair<Colour, HBRUSH>> solid_;
};

class GdiSurface : public Surface {
public:
    GdiSurface(HDC dc, const GdiBrushes& brushes) : dc_(dc), brushes_(brushes) {}

    HDC dc() const { return dc_; }
    void attach(HDC dc) { dc_ = dc; }

    // A brush never made is not selected: the figure keeps the current one.
    BrushRef select_brush(BrushRef brush) override;
    PenRef select_pen(PenRef pen) override;
    void round_rect(int left, int top, int right, int bottom, int corner_w, int corner_h) override;
    void rectangle(int left, int top, int right, int bottom) override;
    void polygon(const Point* points, int count) override;
    void move_to(int x, int y) override;
    void line_to(int x, int y) override;
    void text_out(int x, int y, const char* text, int length) override;
    unsigned set_text_align(unsigned align) override;
    BkMode set_bk_mode(BkMode mode) override;
    Colour set_bk_color(Colour colour) override;

private:
    HDC dc_;
    const GdiBrushes& brushes_;
};
