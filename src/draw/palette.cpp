/*
 * Holds the four shared brushes as plain colours with the stock flag clear, set at program start
 * and put back to that state by reset_palette.
 */
#include "draw/palette.h"

namespace {

// Before creation each brush only carries its colour.
constexpr BrushRef unmade(Colour colour) { return BrushRef{colour, false}; }

} // namespace

BrushRef red_brush = unmade(red_colour);
BrushRef green_brush = unmade(green_colour);
BrushRef yellow_brush = unmade(yellow_colour);
BrushRef pink_brush = unmade(pink_colour);

void reset_palette()
{
    red_brush = unmade(red_colour);
    green_brush = unmade(green_colour);
    yellow_brush = unmade(yellow_colour);
    pink_brush = unmade(pink_colour);
}
