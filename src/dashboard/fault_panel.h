// The fault panel below the gauges: twelve lamps lit by the bits of
// error1 and error2, with error3 choosing the wording of some lit lamps.
#pragma once

class Surface;
struct ErrorBytes;

constexpr int fault_lamp_count = 12;

// Lamp `lamp` (0 to 11, in drawing order) as the panel words it when lit
// by `errors`; null while it is not lit.
const char* lit_fault_lamp(int lamp, const ErrorBytes& errors);

// Reads error_bytes; keeps no state. Called by the paint handler only.
void draw_fault_panel(Surface& surface);
