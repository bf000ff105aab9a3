/*
 * Holds one cairo image that the program draws into and can write out as PNG. paint lends a
 * surface to the core for a single on_paint call, while take_surface hands out one that stays in
 * taken_ until give_back. resize replaces the image, so no taken surface may be out then.
 */
#include "client_canvas.h"

#include <algorithm>
#include <cassert>

#include "cairo/surface_cairo.h"
#include "shell/shell.h"

namespace {

// A fresh device context on the image, as GetDC gives one.
std::unique_ptr<Surface> surface_on(cairo_surface_t* image)
{
    cairo_t* cr = cairo_create(image);
    auto surface = std::make_unique<CairoSurface>(cr); // keeps its own reference
    cairo_destroy(cr);
    return surface;
}

} // namespace

ClientCanvas::ClientCanvas(int width, int height)
{
    resize(width, height);
}

ClientCanvas::~ClientCanvas()
{
    assert(taken_.empty() && "a surface taken outside paint was not given back");
    cairo_surface_destroy(image_);
}

void ClientCanvas::resize(int width, int height)
{
    assert(taken_.empty() && "resized while a surface is out");
    if (image_)
        cairo_surface_destroy(image_);
    // At least 1 x 1, so a zero or negative size still gives an image that can be drawn on.
    image_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(width, 1), std::max(height, 1));
    cairo_t* cr = cairo_create(image_);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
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
    taken_.push_back(surface_on(image_));
    return taken_.back().get();
}

void ClientCanvas::give_back(Surface* surface)
{
    auto it = std::find_if(taken_.begin(), taken_.end(),
                           [surface](const std::unique_ptr<Surface>& s) { return s.get() == surface; });
    assert(it != taken_.end() && "gave back a surface this canvas did not hand out");
    // Tested again because the assert is gone when NDEBUG is defined, and erasing end() is
    // undefined.
    if (it != taken_.end())
        taken_.erase(it);
    cairo_surface_flush(image_);
}

void ClientCanvas::paint()
{
    std::unique_ptr<Surface> surface = surface_on(image_);
    on_paint(*surface);
    // The surface lets go of its cairo context first; the flush then completes pending drawing
    // before the pixels are read directly.
    surface.reset();
    cairo_surface_flush(image_);
}

bool ClientCanvas::write_png(const char* path) const
{
    return cairo_surface_write_to_png(image_, path) == CAIRO_STATUS_SUCCESS;
}
