/*
 * Keeps one bitmap selected into one memory device context and lends out surfaces that all draw on
 * it. A lent surface passes its calls to a GdiSurface, after making itself the active one and
 * replaying its own settings if another drew last. Surfaces come from take_surface, and stay owned
 * by the canvas until give_back, or from paint, which lends one for the length of the handler.
 * Resizing replaces the bitmap and needs every taken surface back first. Pixel and PNG reads go
 * straight to the bitmap's memory, after a flush of GDI's pending calls.
 */
#include "gdi/canvas_gdi.h"

#include <algorithm>
#include <cassert>

#include "shell/shell.h"
#include "gdi/png_wic.h"

// GetDC gives each caller a context of its own; a bitmap can be selected
// into one context only. So each lent surface keeps the settings a fresh
// context would have and what it changed since, and puts them into the
// shared context before it draws whenever another surface drew last.
class GdiCanvas::Lent : public Surface {
public:
    Lent(GdiCanvas& canvas, HDC dc) : canvas_(canvas), gdi_(dc, canvas.brushes_) {}
    ~Lent() override
    {
        // A later surface may be allocated at this same address; with the pointer left in place it
        // would pass for active and skip replaying its settings.
        if (canvas_.active_ == this)
            canvas_.active_ = nullptr;
    }

    BrushRef select_brush(BrushRef brush) override
    {
        activate();
        BrushRef previous = gdi_.select_brush(brush);
        // A brush with no handle is not recorded, so the next activate() replays the one that was
        // selected before.
        brush_ = canvas_.brushes_.handle(brush) ? brush : previous;
        return previous;
    }
    PenRef select_pen(PenRef pen) override
    {
        activate();
        pen_ = pen;
        return gdi_.select_pen(pen);
    }
    void round_rect(int left, int top, int right, int bottom, int corner_w, int corner_h) override
    {
        if (draws())
            gdi_.round_rect(left, top, right, bottom, corner_w, corner_h);
    }
    void rectangle(int left, int top, int right, int bottom) override
    {
        if (draws())
            gdi_.rectangle(left, top, right, bottom);
    }
    void polygon(const Point* points, int count) override
    {
        if (draws())
            gdi_.polygon(points, count);
    }
    void move_to(int x, int y) override
    {
        activate();
        at_ = Point{x, y};
        gdi_.move_to(x, y);
    }
    void line_to(int x, int y) override
    {
        if (draws())
            gdi_.line_to(x, y);
        // Kept even when blind, so that the position follows the calls and not what was drawn.
        at_ = Point{x, y};
    }
    void text_out(int x, int y, const char* text, int length) override
    {
        if (draws())
            gdi_.text_out(x, y, text, length);
    }
    unsigned set_text_align(unsigned align) override
    {
        activate();
        align_ = align;
        return gdi_.set_text_align(align);
    }
    BkMode set_bk_mode(BkMode mode) override
    {
        activate();
        mode_ = mode;
        return gdi_.set_bk_mode(mode);
    }
    Colour set_bk_color(Colour colour) override
    {
        activate();
        bk_colour_ = colour;
        return gdi_.set_bk_color(colour);
    }

private:
    // Activates even when blind; only the drawing itself is left out.
    bool draws()
    {
        activate();
        return !canvas_.blind_;
    }
    void activate()
    {
        if (canvas_.active_ == this)
            return;
        canvas_.active_ = this;
        // The setters' return values are dropped here: they describe the surface that drew before,
        // not this one. Callers of the public setters get this surface's own previous value,
        // because activate() has run by then.
        gdi_.select_brush(brush_);
        gdi_.select_pen(pen_);
        gdi_.set_text_align(align_);
        gdi_.set_bk_mode(mode_);
        gdi_.set_bk_color(bk_colour_);
        gdi_.move_to(at_.x, at_.y);
    }

    GdiCanvas& canvas_;
    GdiSurface gdi_;
    // A fresh context's settings.
    BrushRef brush_ = stock_white_brush;
    PenRef pen_ = PenRef::Black;
    unsigned align_ = AlignTopLeft;
    BkMode mode_ = BkMode::Opaque;
    Colour bk_colour_ = 0xFFFFFF;
    Point at_{0, 0};
};

// Sizes below 1 are raised to 1, since a DIB section cannot be empty; resize does the same.
GdiCanvas::GdiCanvas(const GdiBrushes& brushes, int width, int height)
    : brushes_(brushes), width_(std::max(width, 1)), height_(std::max(height, 1))
{
    dc_ = CreateCompatibleDC(nullptr);
    make_bitmap();
}

GdiCanvas::~GdiCanvas()
{
    assert(taken_.empty() && "a surface taken outside paint was not given back");
    free_bitmap();
    DeleteDC(dc_);
}

void GdiCanvas::make_bitmap()
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width_;
    info.bmiHeader.biHeight = -height_; // top-down: row 0 is the top
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    assert(bitmap_ && "no memory for the client area's bitmap");
    bits_ = static_cast<std::uint32_t*>(bits);
    // The context's original bitmap, kept for free_bitmap. It is the original after a resize too,
    // because free_bitmap has put it back by then.
    first_bitmap_ = SelectObject(dc_, bitmap_);
    RECT all{0, 0, width_, height_};
    FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    GdiFlush();
}

void GdiCanvas::free_bitmap()
{
    // A bitmap cannot be deleted properly while it is selected into a context, so the original
    // goes back in first.
    SelectObject(dc_, first_bitmap_);
    DeleteObject(bitmap_);
    bitmap_ = nullptr;
    bits_ = nullptr;
}

void GdiCanvas::resize(int width, int height)
{
    assert(taken_.empty() && "resized while a surface is out");
    free_bitmap();
    width_ = std::max(width, 1);
    height_ = std::max(height, 1);
    make_bitmap();
    // With no surface active, the next one to draw replays its settings.
    active_ = nullptr;
}

std::unique_ptr<GdiCanvas::Lent> GdiCanvas::lend()
{
    return std::make_unique<Lent>(*this, dc_);
}

Surface* GdiCanvas::take_surface()
{
    // The vector holds pointers, so the surface handed out stays at its address when the vector
    // grows.
    taken_.push_back(lend());
    return taken_.back().get();
}

void GdiCanvas::give_back(Surface* surface)
{
    auto it = std::find_if(taken_.begin(), taken_.end(),
                           [surface](const std::unique_ptr<Lent>& s) { return s.get() == surface; });
    assert(it != taken_.end() && "gave back a surface this canvas did not hand out");
    if (it != taken_.end())
        taken_.erase(it);
}

void GdiCanvas::paint()
{
    if (blind_)
        return;
    // Destroyed on return, so the handler must not keep the surface.
    std::unique_ptr<Lent> surface = lend();
    on_paint(*surface);
}

Colour GdiCanvas::pixel(int x, int y) const
{
    GdiFlush();
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return 0;
    // Rows of 32-bit pixels have no padding, so the index is y * width + x. The bitmap holds
    // 0x00RRGGBB and the seam 0x00BBGGRR, so red and blue change places: 0xFF8000 comes back as
    // 0x0080FF. Outside the bitmap the answer is 0, the same as black.
    std::uint32_t rgb =
        bits_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)];
    return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

bool GdiCanvas::write_png(const char* path, std::string& error) const
{
    GdiFlush(); // GDI may batch calls: the bits are read directly
    return write_png_file(path, BgrxImage{bits_, width_, height_}, error);
}

bool GdiCanvas::png_bytes(std::string& out, std::string& error) const
{
    GdiFlush();
    std::vector<std::uint8_t> bytes = encode_png(BgrxImage{bits_, width_, height_}, error);
    out.assign(bytes.begin(), bytes.end());
    // An empty result is how a failed encoding shows; `out` is then empty too.
    return !bytes.empty();
}
