// The fault panel below the gauges: twelve lamps lit by the bits of
// error1 and error2, with error3 choosing the wording of some lit lamps.
#pragma once

#include <cstdint>

class Surface;
struct ErrorBytes;

constexpr int fault_lamp_count = 12;

// One lamp: where it stands, the bit that lights it, its texts. The one
// table of the lamps, read by the panel and by the faults in words.
struct FaultLamp {
    int column;
    int row;
    int error_byte; // 1 or 2
    std::uint8_t bit;
    const char* unlit;
    const char* lit;
    // Other wordings of the lit lamp, chosen by bits of error3; the first
    // set bit wins.
    struct {
        std::uint8_t error3_bit;
        const char* text;
    } wordings[2];
};

// In drawing order: column by column, top to bottom.
extern const FaultLamp fault_lamps[fault_lamp_count];

// Lamp `lamp` (0 to 11, in drawing order) as the panel words it when lit
// by `errors`; null while it is not lit.
const char* lit_fault_lamp(int lamp, const ErrorBytes& errors);

// Reads error_bytes; keeps no state. Called by the paint handler only.
void draw_fault_panel(Surface& surface);
