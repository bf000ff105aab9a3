/*
 * Passes brushes and surfaces through from the canvas, calling surface_released once a surface is
 * back.
 */
#include "canvas_host.h"

BrushRef CanvasHost::create_solid_brush(Colour colour)
{
    return canvas_.create_solid_brush(colour);
}

Surface* CanvasHost::get_surface()
{
    return canvas_.take_surface();
}

void CanvasHost::release_surface(Surface* surface)
{
    canvas_.give_back(surface);
    surface_released();
}
