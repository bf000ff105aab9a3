// The plot's drawing seam on GDI: a 32-bit DIB section in a memory DC,
// written as PNG through the system's codecs.
//   Implements: lines, outlines and fills at whole pixels as cairo puts a
//   one-pixel line (the row under y + 0.5), text in Arial with smoothed
//   edges, clipping, opacity (blended over the strips' background, which
//   is what the plot's faint marks are drawn across).
//   Leaves out: SVG, antialiased lines.
#include "plot_canvas.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "gdi/png_wic.h"

namespace {

// Where the plot's translucent marks lie: its strips' light grey.
constexpr double blend_under = 0.97;

// The pixel a line's coordinate lies in: 10.5, the centre of pixel 10, gives 10.
int px(double v)
{
    return static_cast<int>(std::floor(v));
}

// The nearest pixel boundary, for fills, clips and text: 10.4 gives 10 and 10.5 gives 11.
int edge(double v)
{
    return static_cast<int>(std::lround(v));
}

BYTE channel(double v, double a)
{
    double blended = v * a + blend_under * (1 - a);
    return static_cast<BYTE>(std::lround(std::fmin(1.0, std::fmax(0.0, blended)) * 255));
}

// GDI draws at once where cairo collects a path, so the path is kept here: move_to, line_to,
// rectangle and circle only store shapes, and stroke or fill draws from the lists and empties
// them. Pixels change in stroke, fill, paint and show_text.
class GdiPlotCanvas : public PlotCanvas {
public:
    GdiPlotCanvas(HDC dc, int width, int height) : dc_(dc), width_(width), height_(height)
    {
        SetBkMode(dc_, TRANSPARENT);
        SetTextAlign(dc_, TA_BASELINE | TA_LEFT | TA_NOUPDATECP);
    }
    ~GdiPlotCanvas() override
    {
        // Stock objects take the place of this canvas's font and pen, which must not be selected
        // when they are deleted. The context must therefore outlive the canvas.
        SelectObject(dc_, GetStockObject(SYSTEM_FONT));
        SelectObject(dc_, GetStockObject(BLACK_PEN));
        for (auto& font : fonts_)
            DeleteObject(font.second);
        if (pen_)
            DeleteObject(pen_);
    }

    void paint(const PlotColour& c) override
    {
        set_colour(c);
        RECT all{0, 0, width_, height_};
        fill_rect(all);
    }
    void set_colour(const PlotColour& c) override
    {
        colour_ = RGB(channel(c.r, c.a), channel(c.g, c.a), channel(c.b, c.a));
        SetTextColor(dc_, colour_);
        // The pen is made again at the next stroke only, so several changes in a row cost one pen.
        pen_stale_ = true;
    }
    void set_line_width(double width) override
    {
        line_width_ = width;
        pen_stale_ = true;
    }
    void set_font_size(double pixels) override
    {
        // One font for each whole pixel size, made at first use and kept until the canvas goes:
        // 12.4 and 11.6 share the font of 12. The negative height passed to CreateFontA asks for
        // the character height, without the internal leading.
        int size = std::max(1, edge(pixels));
        HFONT& font = fonts_[size];
        if (!font)
            font = CreateFontA(-size, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, VARIABLE_PITCH | FF_SWISS, "Arial");
        SelectObject(dc_, font);
        font_ = font;
    }

    void move_to(double x, double y) override
    {
        lines_.emplace_back();
        lines_.back().push_back(POINT{px(x), px(y)});
    }
    void line_to(double x, double y) override
    {
        // A line_to with no move_to before it starts a line at its own point; stroke skips lines
        // of a single point.
        if (lines_.empty())
            lines_.emplace_back();
        lines_.back().push_back(POINT{px(x), px(y)});
    }
    void rectangle(double x, double y, double w, double h) override { rects_.push_back({x, y, w, h}); }
    void circle(double x, double y, double radius) override { circles_.push_back({x, y, radius, 0}); }

    void stroke() override
    {
        select_pen();
        for (const auto& line : lines_) {
            if (line.size() >= 2) {
                Polyline(dc_, line.data(), static_cast<int>(line.size()));
                // cairo's stroke covers the end point; LineTo leaves it out.
                SetPixelV(dc_, line.back().x, line.back().y, colour_);
            }
        }
        for (const Shape& r : rects_) {
            // The fifth point repeats the first to close the outline, so the end point that
            // Polyline leaves out has already been drawn. A box at 10.5 and 20 wide has its sides
            // in pixel columns 10 and 30.
            POINT box[5] = {{px(r.x), px(r.y)},
                            {px(r.x + r.w), px(r.y)},
                            {px(r.x + r.w), px(r.y + r.h)},
                            {px(r.x), px(r.y + r.h)},
                            {px(r.x), px(r.y)}};
            Polyline(dc_, box, 5);
        }
        clear_path();
    }
    void fill() override
    {
        for (const Shape& r : rects_) {
            // FillRect leaves out the right and bottom edges, so bars that share a boundary
            // neither overlap nor leave a gap. A bar at 10.2 and 0.2 wide rounds to 10 on both
            // sides and is widened to 11.
            RECT box{edge(r.x), edge(r.y), edge(r.x + r.w), edge(r.y + r.h)};
            // A bar thinner than a pixel still shows, as cairo's smoothed one does.
            if (box.right <= box.left)
                box.right = box.left + 1;
            if (box.bottom <= box.top)
                box.bottom = box.top + 1;
            fill_rect(box);
        }
        if (!circles_.empty()) {
            HBRUSH brush = CreateSolidBrush(colour_);
            HGDIOBJ old_brush = SelectObject(dc_, brush);
            // Without the null pen, Ellipse would add an outline in whatever pen is selected.
            HGDIOBJ old_pen = SelectObject(dc_, GetStockObject(NULL_PEN));
            // A circle keeps its radius in w. Ellipse leaves out the right and bottom of its box,
            // hence the 1 added: centre 10 and radius 3 give a box from 7 to 14.
            for (const Shape& c : circles_)
                Ellipse(dc_, edge(c.x - c.w), edge(c.y - c.w), edge(c.x + c.w) + 1, edge(c.y + c.w) + 1);
            SelectObject(dc_, old_pen);
            SelectObject(dc_, old_brush);
            DeleteObject(brush);
        }
        clear_path();
    }

    void clip_to(double x, double y, double w, double h) override
    {
        SaveDC(dc_);
        // Intersects with the clip already in force, so a nested clip can only narrow it.
        IntersectClipRect(dc_, edge(x), edge(y), edge(x + w), edge(y + h));
        pen_stale_ = true; // RestoreDC brings back the pen of SaveDC's time
    }
    void unclip() override
    {
        RestoreDC(dc_, -1);
        pen_stale_ = true;
        // RestoreDC also brings back the text colour and font of SaveDC's time; the latest ones
        // are put in again, so what was set inside the clip stays in force after it.
        SetTextColor(dc_, colour_);
        if (font_)
            SelectObject(dc_, font_);
    }

    void show_text(double x, double y, const std::string& text) override
    {
        TextOutA(dc_, edge(x), edge(y), text.data(), static_cast<int>(text.size()));
    }
    double text_advance(const std::string& text) override
    {
        // Measured in the font now selected, so set_font_size comes first. The size stays 0 if the
        // call fails.
        SIZE size{};
        GetTextExtentPoint32A(dc_, text.data(), static_cast<int>(text.size()), &size);
        return size.cx;
    }

private:
    struct Shape {
        double x, y, w, h;
    };

    void fill_rect(const RECT& box)
    {
        HBRUSH brush = CreateSolidBrush(colour_);
        FillRect(dc_, &box, brush);
        DeleteObject(brush);
    }
    void select_pen()
    {
        if (!pen_stale_)
            return;
        // A pen's colour and width are fixed when it is made. The width is rounded down but is at
        // least 1: 1.5 gives 1, and so does 0.5.
        HPEN pen = CreatePen(PS_SOLID, std::max(1, px(line_width_)), colour_);
        SelectObject(dc_, pen);
        if (pen_)
            DeleteObject(pen_);
        pen_ = pen;
        pen_stale_ = false;
    }
    void clear_path()
    {
        lines_.clear();
        rects_.clear();
        circles_.clear();
    }

    HDC dc_;
    int width_, height_;
    COLORREF colour_ = 0;
    double line_width_ = 1;
    HPEN pen_ = nullptr;
    bool pen_stale_ = true;
    std::map<int, HFONT> fonts_;
    HFONT font_ = nullptr;
    std::vector<std::vector<POINT>> lines_;
    std::vector<Shape> rects_;
    std::vector<Shape> circles_;
};

} // namespace

bool plot_format_supported(PictureFormat format)
{
    return format == PictureFormat::Png;
}

bool write_plot_picture(const std::string& path, PictureFormat format, int width, int height,
                        const std::function<void(PlotCanvas&)>& draw, std::string& reason)
{
    if (format != PictureFormat::Png) {
        reason = "SVG is written by the Linux build only; this one writes PNG";
        return false;
    }
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // Points into the bitmap's own memory, so it is valid only until the bitmap is deleted.
    void* bits = nullptr;
    HBITMAP bitmap = dc ? CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    if (!bitmap) {
        reason = "no memory for a picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
        if (dc)
            DeleteDC(dc);
        return false;
    }
    HGDIOBJ first = SelectObject(dc, bitmap);
    {
        // The inner block ends the canvas while the context still exists, because its destructor
        // selects stock objects into it.
        GdiPlotCanvas canvas(dc, width, height);
        draw(canvas);
    }
    // GDI may still hold drawing calls back, and the PNG is made from the memory directly.
    GdiFlush();
    bool written = write_png_file(path.c_str(), BgrxImage{static_cast<const std::uint32_t*>(bits), width, height}, reason);
    // The bitmap is taken out of the context before it is deleted, and only after the PNG has been
    // written from its memory.
    SelectObject(dc, first);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return written;
}
