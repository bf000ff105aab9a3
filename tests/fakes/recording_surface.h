// A surface that records every operation with its arguments and the state
// it was drawn in (brush, pen, alignment, background mode and colour).
#pragma once

#include <string>
#include <vector>

#include "draw/surface.h"

struct SurfaceOp {
    enum Kind { SelectBrush, SelectPen, RoundRect, Rectangle, Polygon, MoveTo, LineTo, TextOut, SetTextAlign,
                SetBkMode, SetBkColor };
    Kind kind;
    std::vector<int> args;  // coordinates; for a polygon x0, y0, x1, y1, ...
    std::string text;       // TextOut
    BrushRef brush;         // selected when drawn (the new one for SelectBrush)
    PenRef pen;
    unsigned align;
    BkMode bk_mode;
    Colour bk_colour;

    // "polygon 19,206 29,216 19,226 brush=00ff00", "text 60,425 '4321 rpm'
    // align=30 bk=transparent", ...
    std::string describe() const;
};

class RecordingSurface : public Surface {
public:
    // Back to the state of a fresh device context; the record stays.
    void reset_state();

    BrushRef select_brush(BrushRef brush) override;
    PenRef select_pen(PenRef pen) override;
    void round_rect(int left, int top, int right, int bottom, int corner_w, int corner_h) override;
    void rectangle(int left, int top, int right, int bottom) override;
    void polygon(const Point* points, int count) override;
    void move_to(int x, int y) override;
    void line_to(int x, int y) override;
    void text_out(int x, int y, const char* text, int length) override;
    unsigned set_text_align(unsigned align) override;
    BkMode set_bk_mode(BkMode mode) override;
    Colour set_bk_color(Colour colour) override;

    std::vector<SurfaceOp> ops;
    BrushRef brush = stock_white_brush;
    PenRef pen = PenRef::Black;
    unsigned align = AlignTopLeft;
    BkMode bk_mode = BkMode::Opaque;
    Colour bk_colour = 0xFFFFFF;

    // The drawing operations only (no selects or settings), described.
    std::vector<std::string> drawing() const;
    std::vector<std::string> texts() const;

private:
    void add(SurfaceOp::Kind kind, std::vector<int> args, std::string text = {});
};
