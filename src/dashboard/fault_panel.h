// The fault panel below the gauges: twelve lamps lit by the bits of
// error1 and error2, with error3 choosing the wording of some lit lamps.
#pragma once

class Surface;

// Reads error_bytes; keeps no state. Called by the paint handler only.
void draw_fault_panel(Surface& surface);
