// The main window's client area as a GDI bitmap, for the headless program
// on Windows (there is no cairo for MinGW): the same calls as the cairo
// canvas of the Linux programs, on the GDI surface the Win32 program draws
// its window with, written as PNG through the system's codecs.
#pragma once

#include "client_area.h"
#include "gdi/canvas_gdi.h"

// The brushes are made before the canvas that draws with them.
struct ClientCanvasBrushes {
    GdiBrushes made;
};

class ClientCanvas : private ClientCanvasBrushes, public GdiCanvas {
public:
    explicit ClientCanvas(int width = client_width, int height = client_height)
        : GdiCanvas(made, width, height)
    {
    }
    ClientCanvas(const ClientCanvas&) = delete;
    ClientCanvas& operator=(const ClientCanvas&) = delete;

    // A GDI brush a colour, which the bitmap's surfaces select.
    BrushRef create_solid_brush(Colour colour)
    {
        return made.create_solid(colour);
    }

    // False when the file cannot be written (the reason in last_error()).
    bool write_png(const char* path)
    {
        return GdiCanvas::write_png(path, error_);
    }
    bool png_bytes(std::string& out) { return GdiCanvas::png_bytes(out, error_); }
    const std::string& last_error() const { return error_; }

private:
    std::string error_;
};
