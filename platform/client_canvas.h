// The main window's client area as an image the headless programs draw
// into and write as PNG (ClientCanvas): a cairo image on Linux, a GDI
// bitmap on Windows.
#pragma once

#ifdef _WIN32
#include "gdi/client_canvas_gdi.h"
#else
#include "cairo/client_canvas_cairo.h"
#endif
