// The main window's client area as a cairo image. Drawing outside paint
// (the ticks, the activity lamp) lands in it as on a window DC, and the
// desktop window shows it or the headless program writes it as PNG.
#pragma once

#include <cairo.h>

#include <memory>
#include <string>
#include <vector>

#include "client_area.h"
#include "draw/surface.h"
#include "cairo/figure_memo_cairo.h"

class ClientCanvas {
public:
    ClientCanvas(int width = client_width, int height = client_height);
    ~ClientCanvas();
    ClientCanvas(const ClientCanvas&) = delete;
    ClientCanvas& operator=(const ClientCanvas&) = delete;

    // A brush is its colour: cairo fills with the colour itself.
    BrushRef create_solid_brush(Colour colour) const { return BrushRef{colour, false}; }

    // A new black image (the window background); what was drawn is gone.
    void resize(int width, int height);
    int width() const;
    int height() const;
    cairo_surface_t* image() const { return image_; }

    // A fresh surface on the image; every one taken is given back.
    Surface* take_surface();
    void give_back(Surface* surface);
    bool surfaces_out() const { return !taken_.empty(); }

    // The core's paint handler on a fresh surface.
    void paint();

    // For a run whose image nobody will look at: the surfaces draw
    // nothing and paints do not run, so the image stays as it is.
    void set_blind(bool blind) { blind_ = blind; }

    // False when the file cannot be written.
    bool write_png(const char* path) const;
    // The same PNG in memory; false when it cannot be made.
    bool png_bytes(std::string& out) const;

    // What was drawn since the damage was last cleared: a region of the
    // image, for a host that shows only what changed.
    const cairo_region_t* damage() const { return damage_; }
    void clear_damage();

    const FigureMemo& memo() const { return memo_; }

private:
    std::unique_ptr<Surface> surface_on();

    cairo_surface_t* image_ = nullptr;
    FigureMemo memo_;
    bool blind_ = false;
    cairo_region_t* damage_ = nullptr;
    std::vector<std::unique_ptr<Surface>> taken_;
};
