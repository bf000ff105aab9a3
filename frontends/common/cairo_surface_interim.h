// A stand-in cairo surface until the dashboard's own one lands; then this
// file goes.
#pragma once

#include <cairo.h>

#include "dashboard/surface.h"

// A Surface that draws through a cairo context of its own, made for the target given to the
// constructor and destroyed with the object. The selected brush, pen and text settings live in the
// fields, and the methods that change them return the old value, so a caller can put it back.
class InterimCairoSurface : public Surface {
public:
    explicit InterimCairoSurface(cairo_surface_t* target);
    ~InterimCairoSurface() override;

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
    void fill_and_stroke();
    cairo_t* cr_;
    BrushRef brush_ = stock_white_brush;
    PenRef pen_ = PenRef::Black;
    unsigned align_ = AlignTopLeft;
    BkMode bk_mode_ = BkMode::Opaque;
    Colour bk_colour_ = 0xFFFFFF;
    // Where the next line_to starts, in whole pixels; the half-pixel shift is added only when
    // drawing.
    int cur_x_ = 0;
    int cur_y_ = 0;
};
