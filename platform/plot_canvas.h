// The plot's drawing seam: the few operations the plot of a logged drive
// uses, with one back end per platform: cairo (PNG and SVG) on Linux, GDI
// (PNG through the system's codecs) on Windows. Coordinates are pixels,
// origin top left, y down; as in cairo, a one-pixel line on a pixel row is
// drawn at the row's middle (y + 0.5).
#pragma once

#include <functional>
#include <string>

// Red, green, blue from 0 to 1, and the opacity.
struct PlotColour {
    double r, g, b;
    double a = 1;
};

class PlotCanvas {
public:
    virtual ~PlotCanvas() = default;

    // The whole picture in one colour.
    virtual void paint(const PlotColour& colour) = 0;

    virtual void set_colour(const PlotColour& colour) = 0;
    virtual void set_line_width(double width) = 0;
    // The sans-serif face at this height in pixels.
    virtual void set_font_size(double pixels) = 0;

    // The path: lines, rectangles and circles, stroked in the line width
    // or filled, after which it is empty.
    virtual void move_to(double x, double y) = 0;
    virtual void line_to(double x, double y) = 0;
    virtual void rectangle(double x, double y, double width, double height) = 0;
    virtual void circle(double x, double y, double radius) = 0;
    virtual void stroke() = 0;
    virtual void fill() = 0;

    // Drawing stays inside the rectangle until unclip.
    virtual void clip_to(double x, double y, double width, double height) = 0;
    virtual void unclip() = 0;

    // Text on its baseline from (x, y), in the current colour and size.
    virtual void show_text(double x, double y, const std::string& text) = 0;
    // How far the text moves the pen.
    virtual double text_advance(const std::string& text) = 0;
};

enum class PictureFormat { Unknown, Png, Svg };

// Whether this platform's back end writes `format`.
bool plot_format_supported(PictureFormat format);

// What `draw` draws on a `width` by `height` picture, written to `path` in
// `format`. False with `reason` set (the system's reason where there is one).
bool write_plot_picture(const std::string& path, PictureFormat format, int width, int height,
                        const std::function<void(PlotCanvas&)>& draw, std::string& reason);
