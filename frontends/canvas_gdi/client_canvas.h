// The main window's client area as a GDI bitmap, for the headless program
// on Windows (there is no cairo for MinGW): the same calls as the cairo
// canvas of the Linux programs, on the GDI surface the Win32 program draws
// its window with, written as PNG through the system's codecs.
#pragma once

#include "client_area.h"
#include "win32/canvas_gdi.h"

class ClientCanvas : public GdiCanvas {
public:
    explicit ClientCanvas(const GdiBrushes& brushes, int width = client_width, int height = client_height)
        : GdiCanvas(brushes, width, height)
    {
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
