// The drawing seam on cairo: the GDI operations of the dashboard with
// their pixel rules (one-pixel pen inside the figure's box, right and
// bottom edges exclusive, line end point excluded, text at its reference
// point, opaque text cells). Draws on a borrowed cairo context (a window's)
// or on an image of its own, which can be written as PNG.
//
// Linux only: the core does not depend on it.
#pragma once

#include <cairo.h>

#include "draw/surface.h"

class CairoSurface : public Surface {
public:
    // Draws through `cr`, which the caller keeps (a reference is held).
    explicit CairoSurface(cairo_t* cr);
    // An RGB image of its own, width x height pixels, black as the main
    // window's background.
    CairoSurface(int width, int height);
    ~CairoSurface() override;

    CairoSurface(const CairoSurface&) = delete;
    CairoSurface& operator=(const CairoSurface&) = delete;

    // Back to the state of a fresh device context: black pen, white brush,
    // opaque background, white background colour, text aligned top left.
    // What was drawn stays.
    void reset_state();

    // The image this surface draws on, when it has one of its own (null
    // otherwise); and the context, for a host that shows it.
    cairo_surface_t* image() const { return image_; }
    cairo_t* context() const { return cr_; }

    // The image as a PNG file; false when there is no image of its own or
    // the file cannot be written.
    bool write_png(const char* path);

    // Each figure and text adds the pixels it may touch to `damage` (null:
    // none kept), so a host can show just what changed.
    void track_damage(cairo_region_t* damage) { damage_ = damage; }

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
    void set_colour(Colour colour);
    void add_damage(double x0, double y0, double x1, double y1);
    void add_path_damage();

    cairo_surface_t* image_ = nullptr;
    cairo_t* cr_ = nullptr;
    BrushRef brush_ = stock_white_brush;
    PenRef pen_ = PenRef::Black;
    unsigned align_ = AlignTopLeft;
    BkMode bk_mode_ = BkMode::Opaque;
    Colour bk_colour_ = 0xFFFFFF;
    Point position_{0, 0};
    cairo_region_t* damage_ = nullptr;
};
