// The plot's drawing seam on cairo: an image surface written as PNG, or an
// SVG surface. Every operation is the cairo call of that name.
#include "plot_canvas.h"

#include <cairo-svg.h>
#include <cairo.h>

#include <cerrno>
#include <cstring>

namespace {

// Two pi: cairo_arc takes its angles in radians, so 0 to this value is one whole turn.
constexpr double full_circle = 6.283185307179586;

// The context is borrowed: write_plot_picture destroys it once this object is gone. move_to,
// line_to, rectangle and circle add to the context's one current path, which stroke and fill use
// up.
class CairoPlotCanvas : public PlotCanvas {
public:
    explicit CairoPlotCanvas(cairo_t* cr) : cr_(cr)
    {
        cairo_select_font_face(cr_, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    }

    void paint(const PlotColour& c) override
    {
        set_colour(c);
        cairo_paint(cr_);
    }
    void set_colour(const PlotColour& c) override
    {
        if (c.a >= 1)
            cairo_set_source_rgb(cr_, c.r, c.g, c.b);
        else
            cairo_set_source_rgba(cr_, c.r, c.g, c.b, c.a);
    }
    void set_line_width(double width) override { cairo_set_line_width(cr_, width); }
    void set_font_size(double pixels) override { cairo_set_font_size(cr_, pixels); }
    void move_to(double x, double y) override { cairo_move_to(cr_, x, y); }
    void line_to(double x, double y) override { cairo_line_to(cr_, x, y); }
    void rectangle(double x, double y, double w, double h) override { cairo_rectangle(cr_, x, y, w, h); }
    void circle(double x, double y, double radius) override
    {
        // Without a new sub-path cairo_arc would draw a line from the current point to the start
        // of the arc.
        cairo_new_sub_path(cr_);
        cairo_arc(cr_, x, y, radius, 0, full_circle);
    }
    void stroke() override { cairo_stroke(cr_); }
    void fill() override { cairo_fill(cr_); }
    void clip_to(double x, double y, double w, double h) override
    {
        // Saves the whole graphics state, so unclip also brings back the colour, line width and
        // font size of this moment. The path is not part of that state: one still pending here
        // would join the clip.
        cairo_save(cr_);
        cairo_rectangle(cr_, x, y, w, h);
        cairo_clip(cr_);
    }
    void unclip() override { cairo_restore(cr_); }
    void show_text(double x, double y, const std::string& text) override
    {
        cairo_move_to(cr_, x, y);
        cairo_show_text(cr_, text.c_str());
    }
    double text_advance(const std::string& text) override
    {
        cairo_text_extents_t e;
        cairo_text_extents(cr_, text.c_str(), &e);
        return e.x_advance;
    }

private:
    cairo_t* cr_;
};

} // namespace

bool plot_format_supported(PictureFormat format)
{
    return format != PictureFormat::Unknown;
}

bool write_plot_picture(const std::string& path, PictureFormat format, int width, int height,
                        const std::function<void(PlotCanvas&)>& draw, std::string& reason)
{
    const bool svg = format == PictureFormat::Svg;
    // Cleared so that an error from before this call cannot be given as the reason.
    errno = 0;
    cairo_surface_t* surface = svg ? cairo_svg_surface_create(path.c_str(), width, height)
                                   : cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    // A surface that failed gives a context in error, on which drawing does nothing; the failure
    // is read from the surface's status below.
    cairo_t* cr = cairo_create(surface);
    {
        CairoPlotCanvas canvas(cr);
        draw(canvas);
    }
    cairo_destroy(cr);
    cairo_status_t status = CAIRO_STATUS_SUCCESS;
    if (svg) {
        // Finishing writes out what is left of the SVG, so the status is read after it to take in
        // a failed write.
        cairo_surface_finish(surface);
        status = cairo_surface_status(surface);
    } else {
        status = cairo_surface_status(surface);
        if (status == CAIRO_STATUS_SUCCESS)
            status = cairo_surface_write_to_png(surface, path.c_str());
    }
    // Kept before cairo_surface_destroy, which may change errno.
    int saved = errno;
    cairo_surface_destroy(surface);
    if (status == CAIRO_STATUS_SUCCESS)
        return true;
    // cairo says "error while writing to output stream"; the system's
    // reason is more use.
    reason = status == CAIRO_STATUS_WRITE_ERROR && saved ? std::strerror(saved) : cairo_status_to_string(status);
    return false;
}
