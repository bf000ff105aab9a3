/*
 * Keeps the drawing state a device context would hold and, for each drawing call, selection or
 * setting, appends an entry to ops with the arguments and a copy of that state. Later state
 * changes therefore leave earlier entries untouched. Tests either read ops directly or compare the
 * strings that describe, drawing and texts make from it.
 */
#include "fakes/recording_surface.h"

#include <cstdio>

namespace {

std::string brush_name(BrushRef b)
{
    char s[24];
    // The prefix keeps a stock brush apart from a created brush of the same colour.
    if (b.stock)
        std::snprintf(s, sizeof s, "stock%06x", b.colour);
    else
        std::snprintf(s, sizeof s, "%06x", b.colour);
    return s;
}

std::string points(const std::vector<int>& a, std::size_t from)
{
    std::string s;
    // Takes the values two at a time, so 19, 206, 29, 216 gives " 19,206 29,216". A last value
    // without a partner is left out, and an empty list gives an empty string.
    for (std::size_t i = from; i + 1 < a.size(); i += 2)
        s += " " + std::to_string(a[i]) + "," + std::to_string(a[i + 1]);
    return s;
}

} // namespace

std::string SurfaceOp::describe() const
{
    switch (kind) {
    case SelectBrush:
        return "select_brush " + brush_name(brush);
    case SelectPen:
        return std::string("select_pen ") + (pen == PenRef::Black ? "black" : "null");
    case RoundRect:
        // The corner width and height follow the two corners as a third pair. The pen is named
        // only when it is null, so a black outline goes unmentioned.
        return "round_rect" + points(args, 0) + " brush=" + brush_name(brush) +
               (pen == PenRef::Null ? " pen=null" : "");
    case Rectangle:
        return "rectangle" + points(args, 0) + " brush=" + brush_name(brush);
    case Polygon:
        return "polygon" + points(args, 0) + " brush=" + brush_name(brush);
    case MoveTo:
        return "move_to" + points(args, 0);
    case LineTo:
        return "line_to" + points(args, 0);
    // Shows the background mode but not the background colour; a test that cares about the colour
    // reads bk_colour from the entry.
    case TextOut: {
        char s[32];
        std::snprintf(s, sizeof s, " align=%u bk=%s", align,
                      bk_mode == BkMode::Transparent ? "transparent" : "opaque");
        return "text" + points(args, 0) + " '" + text + "'" + s;
    }
    case SetTextAlign:
        return "set_text_align " + std::to_string(align);
    case SetBkMode:
        return std::string("set_bk_mode ") + (bk_mode == BkMode::Transparent ? "transparent" : "opaque");
    case SetBkColor: {
        char s[32];
        std::snprintf(s, sizeof s, "set_bk_color %06x", bk_colour);
        return s;
    }
    }
    // Reached only by a value outside the enum, since each kind returns above.
    return "?";
}

void RecordingSurface::reset_state()
{
    // The same values as the member initialisers in the class; the two must change together.
    brush = stock_white_brush;
    pen = PenRef::Black;
    align = AlignTopLeft;
    bk_mode = BkMode::Opaque;
    bk_colour = 0xFFFFFF;
}

void RecordingSurface::add(SurfaceOp::Kind kind, std::vector<int> args, std::string text)
{
    // Filled by position, so the order here must match the order of SurfaceOp's members.
    ops.push_back({kind, std::move(args), std::move(text), brush, pen, align, bk_mode, bk_colour});
}

BrushRef RecordingSurface::select_brush(BrushRef b)
{
    BrushRef previous = brush;
    // The new brush is stored before add copies the state, so the entry shows the brush just
    // selected. The old one is returned so that the caller can put it back; the other setters work
    // the same way.
    brush = b;
    add(SurfaceOp::SelectBrush, {});
    return previous;
}

PenRef RecordingSurface::select_pen(PenRef p)
{
    PenRef previous = pen;
    pen = p;
    add(SurfaceOp::SelectPen, {});
    return previous;
}

void RecordingSurface::round_rect(int left, int top, int right, int bottom, int corner_w, int corner_h)
{
    add(SurfaceOp::RoundRect, {left, top, right, bottom, corner_w, corner_h});
}

void RecordingSurface::rectangle(int left, int top, int right, int bottom)
{
    add(SurfaceOp::Rectangle, {left, top, right, bottom});
}

void RecordingSurface::polygon(const Point* pts, int count)
{
    // Flattened to x0, y0, x1, y1, the layout that points reads back in pairs. A count of zero
    // records a polygon without points.
    std::vector<int> a;
    for (int i = 0; i < count; ++i) {
        a.push_back(pts[i].x);
        a.push_back(pts[i].y);
    }
    add(SurfaceOp::Polygon, std::move(a));
}

void RecordingSurface::move_to(int x, int y) { add(SurfaceOp::MoveTo, {x, y}); }

void RecordingSurface::line_to(int x, int y) { add(SurfaceOp::LineTo, {x, y}); }

void RecordingSurface::text_out(int x, int y, const char* text, int length)
{
    // The length decides, not a terminator: "4321 rpm" with length 4 is recorded as "4321". The
    // text is copied, so the caller may reuse its buffer afterwards.
    add(SurfaceOp::TextOut, {x, y}, std::string(text, static_cast<std::size_t>(length)));
}

unsigned RecordingSurface::set_text_align(unsigned a)
{
    unsigned previous = align;
    align = a;
    add(SurfaceOp::SetTextAlign, {});
    return previous;
}

BkMode RecordingSurface::set_bk_mode(BkMode mode)
{
    BkMode previous = bk_mode;
    bk_mode = mode;
    add(SurfaceOp::SetBkMode, {});
    return previous;
}

Colour RecordingSurface::set_bk_color(Colour colour)
{
    Colour previous = bk_colour;
    bk_colour = colour;
    add(SurfaceOp::SetBkColor, {});
    return previous;
}

std::vector<std::string> RecordingSurface::drawing() const
{
    std::vector<std::string> out;
    for (const SurfaceOp& op : ops) {
        // Selections and settings get no line of their own, yet their effect can still show,
        // because each drawing entry carries the state it was drawn in.
        switch (op.kind) {
        case SurfaceOp::RoundRect:
        case SurfaceOp::Rectangle:
        case SurfaceOp::Polygon:
        case SurfaceOp::MoveTo:
        case SurfaceOp::LineTo:
        case SurfaceOp::TextOut:
            out.push_back(op.describe());
            break;
        default:
            break;
        }
    }
    return out;
}

std::vector<std::string> RecordingSurface::texts() const
{
    // The bare strings in drawing order, without position or alignment, for tests that check only
    // the wording.
    std::vector<std::string> out;
    for (const SurfaceOp& op : ops)
        if (op.kind == SurfaceOp::TextOut)
            out.push_back(op.text);
    return out;
}
