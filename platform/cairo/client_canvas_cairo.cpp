/*
 * Holds the client area as a cairo image and makes the surfaces that draw on it. take_surface
 * lends one until give_back, while paint makes one for a single run of on_paint. Unless the canvas
 * is blind, they share its image, damage region and figure memo, and small rounded rectangles try
 * the memo before cairo draws them. Surfaces keep a raw pointer to the image, so those lent out
 * must be back before a resize or the canvas's end.
 */
#include "cairo/client_canvas_cairo.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "cairo/surface_cairo.h"
#include "shell/shell.h"

namespace {

// A cairo surface on the image whose small rounded rectangles go through
// the memo.
class CanvasSurface : public Surface {
public:
    CanvasSurface(cairo_surface_t* image, cairo_region_t* damage, FigureMemo& memo)
        : image_(image), damage_(damage), memo_(memo)
    {
        cairo_t* cr = cairo_create(image);
        cairo_ = std::make_unique<CairoSurface>(cr); // keeps its own reference
        cairo_destroy(cr);
        cairo_->track_damage(damage);
    }

    BrushRef select_brush(BrushRef brush) override
    {
        // Kept here as well because the memo's key needs the current colour; the previous brush
        // still comes from the cairo surface.
        brush_ = brush;
        return cairo_->select_brush(brush);
    }
    PenRef select_pen(PenRef pen) override
    {
        pen_ = pen;
        return cairo_->select_pen(pen);
    }
    void round_rect(int left, int top, int right, int bottom, int corner_w, int corner_h) override
    {
        // Every pixel the figure can touch, its antialiased edge included.
        cairo_rectangle_int_t box{left - 1, top - 1, right - left + 2, bottom - top + 2};
        // The memo copies whole rows without clipping, so the box must lie within the image. A
        // figure at left 0 has a box starting at -1 and is drawn directly.
        bool inside = box.x >= 0 && box.y >= 0 && box.x + box.width <= cairo_image_surface_get_width(image_) &&
                      box.y + box.height <= cairo_image_surface_get_height(image_);
        // An 18 by 18 figure has a 20 by 20 box, exactly the 400 pixels allowed, and uses the
        // memo; a 19 by 19 one needs 441 and does not.
        if (!inside || box.width * box.height > FigureMemo::max_pixels) {
            cairo_->round_rect(left, top, right, bottom, corner_w, corner_h);
            return;
        }
        FigureKey key{left, top, right, bottom, corner_w, corner_h, brush_.colour, pen_};
        if (memo_.replay(image_, key, box)) {
            // A replay bypasses the cairo surface that tracks damage, so the box is added here.
            cairo_region_union_rectangle(damage_, &box);
            return;
        }
        // On a miss the order matters: begin must read the pixels before the figure covers them,
        // and end reads the result.
        memo_.begin(image_, key, box);
        cairo_->round_rect(left, top, right, bottom, corner_w, corner_h);
        memo_.end(image_);
    }
    void rectangle(int left, int top, int right, int bottom) override { cairo_->rectangle(left, top, right, bottom); }
    void polygon(const Point* points, int count) override { cairo_->polygon(points, count); }
    void move_to(int x, int y) override { cairo_->move_to(x, y); }
    void line_to(int x, int y) override { cairo_->line_to(x, y); }
    void text_out(int x, int y, const char* text, int length) override { cairo_->text_out(x, y, text, length); }
    unsigned set_text_align(unsigned align) override { return cairo_->set_text_align(align); }
    BkMode set_bk_mode(BkMode mode) override { return cairo_->set_bk_mode(mode); }
    Colour set_bk_color(Colour colour) override { return cairo_->set_bk_color(colour); }

private:
    cairo_surface_t* image_;
    cairo_region_t* damage_;
    FigureMemo& memo_;
    std::unique_ptr<CairoSurface> cairo_;
    // These stand in the key until something is selected, so they must match what a fresh cairo
    // surface draws with.
    BrushRef brush_ = stock_white_brush;
    PenRef pen_ = PenRef::Black;
};

// Keeps the settings a caller may read back, and draws nothing.
class BlindSurface : public Surface {
public:
    // Each setter returns the previous value, so a caller that saves and restores settings works
    // as on a drawing surface.
    BrushRef select_brush(BrushRef brush) override { return std::exchange(brush_, brush); }
    PenRef select_pen(PenRef pen) override { return std::exchange(pen_, pen); }
    void round_rect(int, int, int, int, int, int) override {}
    void rectangle(int, int, int, int) override {}
    void polygon(const Point*, int) override {}
    void move_to(int, int) override {}
    void line_to(int, int) override {}
    void text_out(int, int, const char*, int) override {}
    unsigned set_text_align(unsigned align) override { return std::exchange(align_, align); }
    BkMode set_bk_mode(BkMode mode) override { return std::exchange(bk_mode_, mode); }
    Colour set_bk_color(Colour colour) override { return std::exchange(bk_colour_, colour); }

private:
    BrushRef brush_ = stock_white_brush;
    PenRef pen_ = PenRef::Black;
    unsigned align_ = AlignTopLeft;
    BkMode bk_mode_ = BkMode::Opaque;
    Colour bk_colour_ = 0xFFFFFF;
};

} // namespace

// A fresh device context on the image, as GetDC gives one.
std::unique_ptr<Surface> ClientCanvas::surface_on()
{
    // Decided when a surface is made: one already lent out keeps its kind when set_blind is
    // called.
    if (blind_)
        return std::make_unique<BlindSurface>();
    return std::make_unique<CanvasSurface>(image_, damage_, memo_);
}

// The region is made first because resize adds the whole image to it.
ClientCanvas::ClientCanvas(int width, int height) : damage_(cairo_region_create())
{
    resize(width, height);
}

ClientCanvas::~ClientCanvas()
{
    assert(taken_.empty() && "a surface taken outside paint was not given back");
    cairo_surface_destroy(image_);
    cairo_region_destroy(damage_);
}

void ClientCanvas::resize(int width, int height)
{
    assert(taken_.empty() && "resized while a surface is out");
    if (image_)
        cairo_surface_destroy(image_);
    // At least one pixel each way, so a size of 0 by 0 gives a 1 by 1 image. The memo needs no
    // clearing, since it replays only over pixels equal to those it recorded.
    image_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(width, 1), std::max(height, 1));
    cairo_t* cr = cairo_create(image_);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_rectangle_int_t all{0, 0, this->width(), this->height()};
    cairo_region_union_rectangle(damage_, &all);
}

void ClientCanvas::clear_damage()
{
    // In place: the surfaces still out add to this same region.
    cairo_rectangle_int_t none{0, 0, 0, 0};
    cairo_region_intersect_rectangle(damage_, &none);
}

int ClientCanvas::width() const
{
    return cairo_image_surface_get_width(image_);
}

int ClientCanvas::height() const
{
    return cairo_image_surface_get_height(image_);
}

Surface* ClientCanvas::take_surface()
{
    // The vector may move its pointers as it grows, but the surface itself stays put, so the raw
    // pointer is valid until give_back.
    taken_.push_back(surface_on());
    return taken_.back().get();
}

void ClientCanvas::give_back(Surface* surface)
{
    auto it = std::find_if(taken_.begin(), taken_.end(),
                           [surface](const std::unique_ptr<Surface>& s) { return s.get() == surface; });
    assert(it != taken_.end() && "gave back a surface this canvas did not hand out");
    // With asserts compiled out, a pointer that is not in the list is ignored.
    if (it != taken_.end())
        taken_.erase(it);
    cairo_surface_flush(image_);
}

void ClientCanvas::paint()
{
    if (blind_)
        return;
    // Not entered in taken_, so surfaces_out does not count it. It is destroyed before the flush,
    // which finishes pending drawing for whoever reads the image.
    std::unique_ptr<Surface> surface = surface_on();
    on_paint(*surface);
    surface.reset();
    cairo_surface_flush(image_);
}

bool ClientCanvas::write_png(const char* path) const
{
    return cairo_surface_write_to_png(image_, path) == CAIRO_STATUS_SUCCESS;
}

bool ClientCanvas::png_bytes(std::string& out) const
{
    // The PNG arrives in pieces that are appended, so old content must go first. After a failure,
    // out may hold part of an image.
    out.clear();
    auto append = [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    };
    return cairo_surface_write_to_png_stream(image_, append, &out) == CAIRO_STATUS_SUCCESS;
}
