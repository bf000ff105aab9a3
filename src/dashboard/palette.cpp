/*
 * Holds the four shared brushes, which carry a plain colour until create_palette replaces them
 * with the window's own; code that selects one afterwards gets the new brush.
 */
#include "dashboard/palette.h"

#include "shell/window_host.h"

BrushRef red_brush{red_colour, false};
BrushRef green_brush{green_colour, false};
BrushRef yellow_brush{yellow_colour, false};
BrushRef pink_brush{pink_colour, false};

void create_palette(WindowHost& window)
{
    red_brush = window.create_solid_brush(red_colour);
    green_brush = window.create_solid_brush(green_colour);
    yellow_brush = window.create_solid_brush(yellow_colour);
    pink_brush = window.create_solid_brush(pink_colour);
}
