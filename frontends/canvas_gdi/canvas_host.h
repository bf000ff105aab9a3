// The host part of the headless program on Windows that draws: the client
// area on a GDI bitmap (ClientCanvas), with the brushes made by GDI.
//   Implements: solid brushes (a GDI brush each), the surfaces for drawing
//   outside paint, on the bitmap, and their release; the rest as HostBase.
//   Leaves out: message boxes, repaint, the timer (the toolkit's host).
#pragma once

#include "client_canvas.h"
#include "host_base.h"
#include "win32/surface_gdi.h"

class CanvasHost : public HostBase {
public:
    BrushRef create_solid_brush(Colour colour) override;
    Surface* get_surface() override;
    void release_surface(Surface* surface) override;

    ClientCanvas& canvas() { return canvas_; }

protected:
    virtual void surface_released() {}

    GdiBrushes brushes_;
    ClientCanvas canvas_{brushes_};
};
