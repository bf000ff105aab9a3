// The activity lamp is one small figure drawn over the same pixels twice
// per exchange, and rasterising it (an antialiased disc and its outline)
// was most of the headless program's CPU. A figure drawn again over pixels
// that are as they were the last time gives what it gave then, so the
// memo copies those pixels back instead: the image is the same to the bit.
#pragma once

#include <cairo.h>

#include <array>
#include <cstdint>
#include <vector>

#include "draw/surface.h"

// What a rounded rectangle's pixels depend on besides the pixels under
// it: its box, its corners, the brush and the pen. Every other setting of
// a surface from the canvas is that of a fresh one.
struct FigureKey {
    int left, top, right, bottom, corner_w, corner_h;
    Colour brush;
    PenRef pen;
    bool operator==(const FigureKey& o) const;
};

class FigureMemo {
public:
    // Larger figures are drawn as they come: the gauges' erasing boxes
    // never find the pixels under them as they were.
    static constexpr int max_pixels = 20 * 20;

    // True when the pixels in `box` (every pixel the figure can touch) are
    // as they were before the figure was drawn there last: they now hold
    // what it drew.
    bool replay(cairo_surface_t* image, const FigureKey& key, const cairo_rectangle_int_t& box);
    // Around drawing it: the pixels before, then after.
    void begin(cairo_surface_t* image, const FigureKey& key, const cairo_rectangle_int_t& box);
    void end(cairo_surface_t* image);

    // How many figures were copied rather than drawn.
    unsigned long replays() const { return replays_; }

private:
    struct Entry {
        bool used = false;
        FigureKey key{};
        cairo_rectangle_int_t box{};
        std::vector<std::uint32_t> before, after;
    };
    // Red over rest, black over red: once the fringe has settled, two
    // entries hold the lamp's cycle; the others cover the pixels settling.
    std::array<Entry, 4> entries_;
    std::size_t next_ = 0;
    Entry* drawing_ = nullptr;
    unsigned long replays_ = 0;
};
