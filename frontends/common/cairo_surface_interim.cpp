/*
 * Draws the Surface calls with cairo, keeping brush, pen, text settings and current point as plain
 * members that take effect at the next drawing call. The shape methods build a path and hand it to
 * fill_and_stroke. Integer coordinates are moved by half a pixel, so that a line one unit wide
 * covers whole pixels instead of blurring over two.
 */
#include "cairo_surface_interim.h"

#include <cmath>
#include <string>

namespace {

void set_colour(cairo_t* cr, Colour c)
{
    // Red is in the lowest byte, then green, then blue: 0x0000FF gives (1, 0, 0), pure red.
    cairo_set_source_rgb(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0);
}

} // namespace

InterimCairoSurface::InterimCairoSurface(cairo_surface_t* target) : cr_(cairo_create(target))
{
    cairo_set_line_width(cr_, 1.0);
    cairo_select_font_face(cr_, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr_, 12.0);
}

InterimCairoSurface::~InterimCairoSurface()
{
    cairo_destroy(cr_);
}

BrushRef InterimCairoSurface::select_brush(BrushRef brush)
{
    BrushRef old = brush_;
    brush_ = brush;
    return old;
}

PenRef InterimCairoSurface::select_pen(PenRef pen)
{
    PenRef old = pen_;
    pen_ = pen;
    return old;
}

void InterimCairoSurface::fill_and_stroke()
{
    set_colour(cr_, brush_.colour);
    if (pen_ == PenRef::Null) {
        cairo_fill(cr_);
        return;
    }
    // This fill keeps the path, since the stroke after it needs the same outline; the plain fill
    // above consumes it.
    cairo_fill_preserve(cr_);
    cairo_set_source_rgb(cr_, 0, 0, 0);
    cairo_stroke(cr_);
}

void InterimCairoSurface::round_rect(int left, int top, int right, int bottom, int corner_w, int corner_h)
{
    // Right and bottom are exclusive: left 0 and right 10 give an outline from 0.5 to 9.5, which
    // covers pixels 0 to 9.
    double l = left + 0.5, t = top + 0.5, r = right - 0.5, b = bottom - 0.5;
    // The corner sizes are full ellipse diameters, so half of each is the radius, held to half the
    // side so that neighbouring corners cannot overlap.
    double rx = std::fmin(corner_w / 2.0, (r - l) / 2), ry = std::fmin(corner_h / 2.0, (b - t) / 2);
    cairo_new_path(cr_);
    cairo_save(cr_);
    cairo_translate(cr_, 0, 0);
    auto corner = [this, rx, ry](double cx, double cy, double a0) {
        cairo_save(cr_);
        cairo_translate(cr_, cx, cy);
        // A scale of zero would make the matrix singular and put the context into an error state,
        // so a square corner gets a tiny radius instead.
        cairo_scale(cr_, rx > 0 ? rx : 1e-3, ry > 0 ? ry : 1e-3);
        cairo_arc(cr_, 0, 0, 1, a0, a0 + M_PI / 2);
        cairo_restore(cr_);
    };
    // Clockwise from the top right: cairo joins an arc to the end of the one before it with a
    // straight line, which gives the sides.
    corner(r - rx, t + ry, -M_PI / 2);
    corner(r - rx, b - ry, 0);
    corner(l + rx, b - ry, M_PI / 2);
    corner(l + rx, t + ry, M_PI);
    cairo_close_path(cr_);
    cairo_restore(cr_);
    fill_and_stroke();
}

void InterimCairoSurface::rectangle(int left, int top, int right, int bottom)
{
    cairo_new_path(cr_);
    cairo_rectangle(cr_, left + 0.5, top + 0.5, right - left - 1, bottom - top - 1);
    fill_and_stroke();
}

void InterimCairoSurface::polygon(const Point* points, int count)
{
    cairo_new_path(cr_);
    for (int i = 0; i < count; ++i)
        cairo_line_to(cr_, points[i].x + 0.5, points[i].y + 0.5);
    cairo_close_path(cr_);
    fill_and_stroke();
}

void InterimCairoSurface::move_to(int x, int y)
{
    cur_x_ = x;
    cur_y_ = y;
}

void InterimCairoSurface::line_to(int x, int y)
{
    // Without a pen nothing is drawn, but the current point still moves, so the next segment
    // starts in the right place.
    if (pen_ != PenRef::Null) {
        cairo_new_path(cr_);
        cairo_move_to(cr_, cur_x_ + 0.5, cur_y_ + 0.5);
        cairo_line_to(cr_, x + 0.5, y + 0.5);
        cairo_set_source_rgb(cr_, 0, 0, 0);
        cairo_stroke(cr_);
    }
    cur_x_ = x;
    cur_y_ = y;
}

void InterimCairoSurface::text_out(int x, int y, const char* text, int length)
{
    // Copied because cairo wants a terminated string, while the caller gives a length.
    std::string s(text, static_cast<std::size_t>(length));
    cairo_text_extents_t ext;
    cairo_font_extents_t font;
    cairo_text_extents(cr_, s.c_str(), &ext);
    cairo_font_extents(cr_, &font);
    double left = (align_ & AlignCenter) == AlignCenter ? x - ext.x_advance / 2 : x;
    // cairo places text by its baseline, so a y that means the top edge is moved down by the
    // ascent.
    double base = (align_ & AlignBaseline) == AlignBaseline ? y : y + font.ascent;
    if (bk_mode_ == BkMode::Opaque) {
        set_colour(cr_, bk_colour_);
        cairo_rectangle(cr_, left, base - font.ascent, ext.x_advance, font.ascent + font.descent);
        cairo_fill(cr_);
    }
    cairo_set_source_rgb(cr_, 0, 0, 0);
    cairo_move_to(cr_, left, base);
    cairo_show_text(cr_, s.c_str());
}

unsigned InterimCairoSurface::set_text_align(unsigned align)
{
    unsigned old = align_;
    align_ = align;
    return old;
}

BkMode InterimCairoSurface::set_bk_mode(BkMode mode)
{
    BkMode old = bk_mode_;
    bk_mode_ = mode;
    return old;
}

Colour InterimCairoSurface::set_bk_color(Colour colour)
{
    Colour old = bk_colour_;
    bk_colour_ = colour;
    return old;
}
