/*
 * Decodes a PNG file through cairo into one 0x00RRGGBB value per pixel, row by row from the top; a
 * file that cannot be read gives an empty vector and leaves width and height untouched.
 */
#include "../png_read.h"

#include <cairo.h>

std::vector<std::uint32_t> read_png(const std::string& path, int& width, int& height)
{
    std::vector<std::uint32_t> pixels;
    cairo_surface_t* image = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(image);
        width = cairo_image_surface_get_width(image);
        height = cairo_image_surface_get_height(image);
        const unsigned char* data = cairo_image_surface_get_data(image);
        int stride = cairo_image_surface_get_stride(image);
        // Rows are found by the stride, which can be more than 4 * width, and the mask drops the
        // top byte.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels.push_back(reinterpret_cast<const std::uint32_t*>(data + y * stride)[x] & 0xFFFFFF);
    }
    // Needed after a failure too, as cairo then returns an error surface and not null.
    cairo_surface_destroy(image);
    return pixels;
}
