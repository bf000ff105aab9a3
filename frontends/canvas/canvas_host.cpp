/*
 * Lends the canvas's surfaces to callers and runs the surface_released hook only after the canvas
 * has taken one back.
 */
#include "canvas_host.h"

Surface* CanvasHost::get_surface()
{
    return canvas_.take_surface();
}

void CanvasHost::release_surface(Surface* surface)
{
    canvas_.give_back(surface);
    surface_released();
}
