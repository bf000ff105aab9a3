/*
 * Remembers what small figures did to the pixels under them, so that a repeat can be copied.
 * replay needs an entry with the same key, box and underlying pixels; on a miss the caller runs
 * begin, draws, then runs end, which fills the next entry of a ring. The caller must keep the box
 * within the image, as rows are copied unchecked.
 */
#include "cairo/figure_memo_cairo.h"

#include <cstring>

namespace {

std::uint32_t* row(cairo_surface_t* image, int y)
{
    // The stride counts bytes, so the offset is added before the cast to pixels.
    return reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(image) +
                                            static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(image));
}

void read(cairo_surface_t* image, const cairo_rectangle_int_t& box, std::vector<std::uint32_t>& out)
{
    cairo_surface_flush(image);
    out.resize(static_cast<std::size_t>(box.width * box.height));
    for (int y = 0; y < box.height; ++y)
        std::memcpy(&out[static_cast<std::size_t>(y * box.width)], row(image, box.y + y) + box.x,
                    static_cast<std::size_t>(box.width) * sizeof(std::uint32_t));
}

// Does not flush, so the caller must have done so before the pixels are compared.
bool same(cairo_surface_t* image, const cairo_rectangle_int_t& box, const std::vector<std::uint32_t>& px)
{
    for (int y = 0; y < box.height; ++y)
        if (std::memcmp(&px[static_cast<std::size_t>(y * box.width)], row(image, box.y + y) + box.x,
                        static_cast<std::size_t>(box.width) * sizeof(std::uint32_t)) != 0)
            return false;
    return true;
}

bool same_box(const cairo_rectangle_int_t& a, const cairo_rectangle_int_t& b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

} // namespace

bool FigureKey::operator==(const FigureKey& o) const
{
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom && corner_w == o.corner_w &&
           corner_h == o.corner_h && brush == o.brush && pen == o.pen;
}

bool FigureMemo::replay(cairo_surface_t* image, const FigureKey& key, const cairo_rectangle_int_t& box)
{
    cairo_surface_flush(image);
    for (const Entry& e : entries_) {
        if (!e.used || !(e.key == key) || !same_box(e.box, box) || !same(image, box, e.before))
            continue;
        for (int y = 0; y < box.height; ++y)
            std::memcpy(row(image, box.y + y) + box.x, &e.after[static_cast<std::size_t>(y * box.width)],
                        static_cast<std::size_t>(box.width) * sizeof(std::uint32_t));
        // Cairo must be told of pixels written behind its back, or it may go on using what it held
        // for them.
        cairo_surface_mark_dirty_rectangle(image, box.x, box.y, box.width, box.height);
        ++replays_;
        return true;
    }
    return false;
}

void FigureMemo::begin(cairo_surface_t* image, const FigureKey& key, const cairo_rectangle_int_t& box)
{
    drawing_ = &entries_[next_];
    // The oldest entry is overwritten in turn: after index 3 comes 0.
    next_ = (next_ + 1) % entries_.size();
    // An entry whose drawing never reaches end is thus not replayed.
    drawing_->used = false; // until its result is in
    drawing_->key = key;
    drawing_->box = box;
    read(image, box, drawing_->before);
}

void FigureMemo::end(cairo_surface_t* image)
{
    if (!drawing_)
        return;
    read(image, drawing_->box, drawing_->after);
    drawing_->used = true;
    drawing_ = nullptr;
}
