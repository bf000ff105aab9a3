#include "canvas_host.h"

#ifdef _WIN32
BrushRef CanvasHost::create_solid_brush(Colour colour)
{
    return brushes_.create_solid(colour);
}
#endif

Surface* CanvasHost::get_surface()
{
    return canvas_.take_surface();
}

void CanvasHost::release_surface(Surface* surface)
{
    canvas_.give_back(surface);
    surface_released();
}
