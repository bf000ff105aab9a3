// The host part of the headless and Linux front ends that draws: the client
// area on the platform's canvas (ClientCanvas: a cairo image, or a GDI
// bitmap).
//   Implements: solid brushes (the canvas's own), the surfaces for drawing
//   outside paint, on the image, and their release; the rest as HostBase.
//   Leaves out: message boxes, repaint, the timer (the toolkit's host).
#pragma once

#include "client_canvas.h"
#include "host_base.h"

class CanvasHost : public HostBase {
public:
    BrushRef create_solid_brush(Colour colour) override;
    Surface* get_surface() override;
    void release_surface(Surface* surface) override;

    ClientCanvas& canvas() { return canvas_; }

protected:
    // Runs after a surface was given back, for a toolkit that shows it.
    virtual void surface_released() {}

    ClientCanvas canvas_;
};
