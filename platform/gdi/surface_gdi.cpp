/*
 * Carries the drawing seam's calls to GDI on one device context. Brushes and pens cross the seam
 * as values, not handles: GdiBrushes finds the handle for a BrushRef before SelectObject and turns
 * the handle that comes back into a BrushRef, so a caller can later put back what it replaced. A
 * solid colour has to go through create_solid before select_brush can use it.
 */
#include "gdi/surface_gdi.h"

namespace {

HBRUSH stock_brush(int which) { return static_cast<HBRUSH>(GetStockObject(which)); }
HPEN stock_pen(int which) { return static_cast<HPEN>(GetStockObject(which)); }

} // namespace

BrushRef GdiBrushes::create_solid(Colour colour)
{
    // A second call for the same colour adds another brush; handle() goes on returning the first.
    solid_.emplace_back(colour, CreateSolidBrush(colour));
    return BrushRef{colour, false};
}

HBRUSH GdiBrushes::handle(BrushRef brush) const
{
    if (brush == stock_black_brush)
        return stock_brush(BLACK_BRUSH);
    if (brush == stock_white_brush)
        return stock_brush(WHITE_BRUSH);
    // The stock flag keeps a stock reference from matching a solid brush of the same colour.
    for (const auto& made : solid_)
        if (!brush.stock && made.first == brush.colour)
            return made.second;
    return nullptr;
}

BrushRef GdiBrushes::ref(HBRUSH brush) const
{
    if (brush == stock_brush(BLACK_BRUSH))
        return stock_black_brush;
    for (const auto& made : solid_)
        if (made.second == brush)
            return BrushRef{made.first, false};
    // A fresh device context holds the white stock brush.
    return stock_white_brush;
}

BrushRef GdiSurface::select_brush(BrushRef brush)
{
    HBRUSH wanted = brushes_.handle(brush);
    // The current brush is returned as the previous one, so putting it back later changes nothing.
    if (!wanted) {
        HBRUSH current = static_cast<HBRUSH>(GetCurrentObject(dc_, OBJ_BRUSH));
        return brushes_.ref(current);
    }
    return brushes_.ref(static_cast<HBRUSH>(SelectObject(dc_, wanted)));
}

PenRef GdiSurface::select_pen(PenRef pen)
{
    HPEN previous = static_cast<HPEN>(SelectObject(dc_, stock_pen(pen == PenRef::Null ? NULL_PEN : BLACK_PEN)));
    // Any pen other than the null stock pen is reported as Black.
    return previous == stock_pen(NULL_PEN) ? PenRef::Null : PenRef::Black;
}

void GdiSurface::round_rect(int left, int top, int right, int bottom, int corner_w, int corner_h)
{
    RoundRect(dc_, left, top, right, bottom, corner_w, corner_h);
}

void GdiSurface::rectangle(int left, int top, int right, int bottom)
{
    Rectangle(dc_, left, top, right, bottom);
}

void GdiSurface::polygon(const Point* points, int count)
{
    // The dashboard's figures are triangles and small outlines: a stack
    // buffer keeps the paint free of allocations.
    constexpr int room = 32;
    POINT buffer[room] = {};
    // Declared outside the branch because `out` may point into it until Polygon returns: 32 points
    // still fit the buffer, 33 go here.
    std::vector<POINT> large;
    POINT* out = buffer;
    if (count > room) {
        large.resize(static_cast<std::size_t>(count));
        out = large.data();
    }
    for (int i = 0; i < count; ++i)
        out[i] = POINT{points[i].x, points[i].y};
    Polygon(dc_, out, count);
}

void GdiSurface::move_to(int x, int y)
{
    MoveToEx(dc_, x, y, nullptr);
}

void GdiSurface::line_to(int x, int y)
{
    LineTo(dc_, x, y);
}

void GdiSurface::text_out(int x, int y, const char* text, int length)
{
    TextOutA(dc_, x, y, text, length);
}

unsigned GdiSurface::set_text_align(unsigned align)
{
    return SetTextAlign(dc_, align);
}

BkMode GdiSurface::set_bk_mode(BkMode mode)
{
    // The enum's values go to GDI as they are, so they must equal TRANSPARENT and OPAQUE. What is
    // returned is the mode before the call.
    return SetBkMode(dc_, static_cast<int>(mode)) == TRANSPARENT ? BkMode::Transparent : BkMode::Opaque;
}

Colour GdiSurface::set_bk_color(Colour colour)
{
    return SetBkColor(dc_, colour);
}
