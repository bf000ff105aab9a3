#include "cairo/surface_cairo.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

namespace {

// A plain sans face near the size of the platform's default font.
constexpr const char* font_face = "sans-serif";
constexpr double font_size = 12.0;

// The program's texts are 8-bit; cairo takes UTF-8, and stops drawing
// altogether after a text that is not. Bytes above 0x7F are read as
// Latin-1.
std::string to_utf8(const char* text, int length)
{
    std::string out;
    out.reserve(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// A rounded rectangle between the given edges, with elliptical corners of
// the given radii.
void rounded_path(cairo_t* cr, double x0, double y0, double x1, double y1, double rx, double ry)
{
    rx = std::min(rx, (x1 - x0) / 2);
    ry = std::min(ry, (y1 - y0) / 2);
    if (rx <= 0 || ry <= 0) {
        cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
        return;
    }
    const double pi = 3.14159265358979323846;
    auto corner = [&](double cx, double cy, double from, double to) {
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_scale(cr, rx, ry);
        cairo_arc(cr, 0, 0, 1, from, to);
        cairo_restore(cr);
    };
    cairo_new_sub_path(cr);
    corner(x1 - rx, y0 + ry, -pi / 2, 0);
    corner(x1 - rx, y1 - ry, 0, pi / 2);
    corner(x0 + rx, y1 - ry, pi / 2, pi);
    corner(x0 + rx, y0 + ry, pi, 3 * pi / 2);
    cairo_close_path(cr);
}

} // namespace

CairoSurface::CairoSurface(cairo_t* cr) : cr_(cairo_reference(cr))
{
    reset_state();
}

CairoSurface::CairoSurface(int width, int height)
    : image_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)), cr_(cairo_create(image_))
{
    cairo_set_source_rgb(cr_, 0, 0, 0);
    cairo_paint(cr_);
    reset_state();
}

CairoSurface::~CairoSurface()
{
    cairo_destroy(cr_);
    if (image_)
        cairo_surface_destroy(image_);
}

void CairoSurface::reset_state()
{
    brush_ = stock_white_brush;
    pen_ = PenRef::Black;
    align_ = AlignTopLeft;
    bk_mode_ = BkMode::Opaque;
    bk_colour_ = 0xFFFFFF;
    position_ = {0, 0};
    cairo_set_line_width(cr_, 1.0);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_MITER);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD); // the platform's ALTERNATE
    cairo_select_font_face(cr_, font_face, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr_, font_size);
}

bool CairoSurface::write_png(const char* path)
{
    if (!image_)
        return false;
    cairo_surface_flush(image_);
    return cairo_surface_write_to_png(image_, path) == CAIRO_STATUS_SUCCESS;
}

void CairoSurface::set_colour(Colour colour)
{
    cairo_set_source_rgb(cr_, (colour & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0,
                         ((colour >> 16) & 0xFF) / 255.0);
}

BrushRef CairoSurface::select_brush(BrushRef brush)
{
    return std::exchange(brush_, brush);
}

PenRef CairoSurface::select_pen(PenRef pen)
{
    return std::exchange(pen_, pen);
}

void CairoSurface::add_damage(double x0, double y0, double x1, double y1)
{
    // A pixel of margin for the antialiased edge.
    int left = static_cast<int>(std::floor(x0)) - 1;
    int top = static_cast<int>(std::floor(y0)) - 1;
    int right = static_cast<int>(std::ceil(x1)) + 1;
    int bottom = static_cast<int>(std::ceil(y1)) + 1;
    cairo_rectangle_int_t box{left, top, right - left, bottom - top};
    cairo_region_union_rectangle(damage_, &box);
}

// The current path with the half pen width around it.
void CairoSurface::add_path_damage()
{
    if (!damage_)
        return;
    double x0, y0, x1, y1;
    cairo_path_extents(cr_, &x0, &y0, &x1, &y1);
    add_damage(x0 - 0.5, y0 - 0.5, x1 + 0.5, y1 + 0.5);
}

void CairoSurface::fill_and_stroke()
{
    add_path_damage();
    set_colour(brush_.colour);
    if (pen_ == PenRef::Null) {
        cairo_fill(cr_);
        return;
    }
    cairo_fill_preserve(cr_);
    set_colour(0x000000);
    cairo_stroke(cr_);
}

// With a pen the outline's pixels lie inside the box, so the path runs
// through the centres of the outer pixels; without one the fill stops a
// pixel short of the right and bottom edges, as the platform's does.
void CairoSurface::round_rect(int left, int top, int right, int bottom, int corner_w, int corner_h)
{
    if (pen_ == PenRef::Null)
        rounded_path(cr_, left, top, right - 1, bottom - 1, corner_w / 2.0, corner_h / 2.0);
    else
        rounded_path(cr_, left + 0.5, top + 0.5, right - 0.5, bottom - 0.5, corner_w / 2.0, corner_h / 2.0);
    fill_and_stroke();
}

void CairoSurface::rectangle(int left, int top, int right, int bottom)
{
    if (pen_ == PenRef::Null)
        cairo_rectangle(cr_, left, top, right - 1 - left, bottom - 1 - top);
    else
        cairo_rectangle(cr_, left + 0.5, top + 0.5, right - left - 1, bottom - top - 1);
    fill_and_stroke();
}

void CairoSurface::polygon(const Point* points, int count)
{
    if (count < 2)
        return;
    cairo_new_path(cr_);
    for (int i = 0; i < count; ++i)
        cairo_line_to(cr_, points[i].x + 0.5, points[i].y + 0.5);
    cairo_close_path(cr_);
    fill_and_stroke();
}

void CairoSurface::move_to(int x, int y)
{
    position_ = {x, y};
}

// From pixel to pixel, the end pixel left out: the stroke starts at the
// near edge of the first pixel and ends at the near edge of the last.
void CairoSurface::line_to(int x, int y)
{
    Point from = position_;
    position_ = {x, y};
    int dx = x - from.x;
    int dy = y - from.y;
    int steps = std::max(std::abs(dx), std::abs(dy));
    if (pen_ == PenRef::Null || steps == 0)
        return;
    double ux = 0.5 * dx / steps;
    double uy = 0.5 * dy / steps;
    cairo_new_path(cr_);
    cairo_move_to(cr_, from.x + 0.5 - ux, from.y + 0.5 - uy);
    cairo_line_to(cr_, x + 0.5 - ux, y + 0.5 - uy);
    add_path_damage();
    set_colour(0x000000);
    cairo_stroke(cr_);
}

void CairoSurface::text_out(int x, int y, const char* text, int length)
{
    if (length <= 0)
        return;
    std::string utf8 = to_utf8(text, length);
    cairo_font_extents_t font;
    cairo_font_extents(cr_, &font);
    cairo_text_extents_t extents;
    cairo_text_extents(cr_, utf8.c_str(), &extents);

    double width = extents.x_advance;
    double left = x;
    if ((align_ & AlignCenter) == AlignCenter)
        left = x - width / 2;
    else if (align_ & 2) // right
        left = x - width;
    double baseline = y + font.ascent;
    if ((align_ & AlignBaseline) == AlignBaseline)
        baseline = y;
    else if (align_ & 8) // bottom
        baseline = y - font.descent;

    if (damage_) {
        // The cell and the ink, which may reach out of it.
        double ink_left = left + extents.x_bearing;
        double ink_top = baseline + extents.y_bearing;
        add_damage(std::min(left, ink_left), std::min(baseline - font.ascent, ink_top),
                   std::max(left + width, ink_left + extents.width),
                   std::max(baseline + font.descent, ink_top + extents.height));
    }
    if (bk_mode_ == BkMode::Opaque) {
        set_colour(bk_colour_);
        cairo_rectangle(cr_, left, baseline - font.ascent, width, font.ascent + font.descent);
        cairo_fill(cr_);
    }
    set_colour(0x000000);
    cairo_move_to(cr_, left, baseline);
    cairo_show_text(cr_, utf8.c_str());
    cairo_new_path(cr_);
}

unsigned CairoSurface::set_text_align(unsigned align)
{
    return std::exchange(align_, align);
}

BkMode CairoSurface::set_bk_mode(BkMode mode)
{
    return std::exchange(bk_mode_, mode);
}

Colour CairoSurface::set_bk_color(Colour colour)
{
    return std::exchange(bk_colour_, colour);
}
