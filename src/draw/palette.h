// The four solid brushes of the dashboard, made once at window creation
// (by the shell, through the window host) and kept for the whole run.
#pragma once

#include "draw/surface.h"

constexpr Colour red_colour = 0x0000FF;
constexpr Colour green_colour = 0x00FF00;
constexpr Colour yellow_colour = 0x00FFFF;
constexpr Colour pink_colour = 0xFF80FF;

extern BrushRef red_brush;
extern BrushRef green_brush;
extern BrushRef yellow_brush;
extern BrushRef pink_brush;

// Back to the program's start: no brush made yet.
void reset_palette();
