// The main window's client area as a GDI bitmap (a 32-bit DIB section in a
// memory device context), for a Windows program with no window: the
// dashboard is drawn by the same GDI calls as on the window, and written
// as PNG.
//
// Implemented: surfaces as GetDC hands them out (each with the settings of
// a fresh context, several out at once), the paint handler, PNG, a blind
// mode that draws nothing.
// Missing: damage tracking (nobody shows this bitmap).
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "draw/surface.h"
#include "gdi/surface_gdi.h"

class GdiCanvas {
public:
    // `brushes`: the host's, outliving the canvas.
    GdiCanvas(const GdiBrushes& brushes, int width, int height);
    ~GdiCanvas();
    GdiCanvas(const GdiCanvas&) = delete;
    GdiCanvas& operator=(const GdiCanvas&) = delete;

    // A new black bitmap (the window class's background); what was drawn
    // is gone.
    void resize(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }

    // A fresh surface on the bitmap; every one taken is given back.
    Surface* take_surface();
    void give_back(Surface* surface);
    bool surfaces_out() const { return !taken_.empty(); }

    // The core's paint handler on a fresh surface.
    void paint();

    // For a run whose picture nobody will look at: the surfaces draw
    // nothing and paints do not run.
    void set_blind(bool blind) { blind_ = blind; }

    // One pixel as a colour of the surface seam (0x00BBGGRR).
    Colour pixel(int x, int y) const;
    // False when the file cannot be written; nothing is left half-written.
    bool write_png(const char* path, std::string& error) const;
    // The same PNG in memory; false with the reason.
    bool png_bytes(std::string& out, std::string& error) const;

    // The surfaces share the one device context: the one drawing last has
    // its settings in it.
    class Lent;

private:
    void make_bitmap();
    void free_bitmap();
    std::unique_ptr<Lent> lend();

    const GdiBrushes& brushes_;
    int width_, height_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ first_bitmap_ = nullptr;
    std::uint32_t* bits_ = nullptr;
    bool blind_ = false;
    Lent* active_ = nullptr;
    std::vector<std::unique_ptr<Lent>> taken_;
};
