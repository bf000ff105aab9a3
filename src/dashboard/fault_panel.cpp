/*
 * Turns the error bytes into lamps, on screen or as words for a caller. Both ways go through the
 * same table and the same two helpers, so a fault is worded alike in each. The first two bytes
 * decide whether a lamp is lit; only then does the third refine its text.
 */
#include "dashboard/fault_panel.h"

#include <cstdint>
#include <cstring>

#include "draw/palette.h"
#include "draw/surface.h"
#include "ecu16v/live_data.h"

// The third row, for example, is lit by bit 0x04 of error1 and reads "Air temp sensor O/C", or
// "Air temp sensor S/C" when error3 has 0x02. Wordings left out have bit 0 and so never match.
const FaultLamp fault_lamps[fault_lamp_count] = {
    {0, 0, 1, 0x01, "VAE open or closed", "VAE open or closed", {}},
    {0, 1, 1, 0x02, "Mixture range limit", "Maximum enrichment", {{0x01, "Maximum lean-down"}}},
    {0, 2, 1, 0x04, "Air temperature sensor", "Air temp sensor O/C", {{0x02, "Air temp sensor S/C"}}},
    {0, 3, 1, 0x08, "Knock", "Knock", {}},
    {1, 0, 1, 0x10, "Water temperature", "Water temp sensor O/C", {{0x04, "Water temp sensor S/C"}}},
    {1, 1, 1, 0x20, "Lambda sensor", "Lambda sensor", {}},
    {1, 2, 1, 0x40, "Pressure sensor", "Pressure sensor O/C", {{0x80, "Pressure sensor S/C"}}},
    {1, 3, 1, 0x80, "Throttle valve sensor", "Throttle valve sensor O/C", {{0x10, "Throttle valve sensor S/C"}}},
    {2, 0, 2, 0x01, "Cam sensor", "Cam sensor O/C", {{0x40, "Cam sensor S/C"}}},
    {2, 1, 2, 0x02, "Signal panel sequence", "Signal panel sequence", {}},
    {2, 2, 2, 0x04, "Eprom, eeprom, or ram", "Eprom, eeprom, or ram", {}},
    {2, 3, 2, 0x80, "SMOT sensor", "SMOT sensor O/C", {{0x40, "Multiple SMOT errors"}, {0x20, "SMOT sensor S/C"}}},
};

namespace {

const char* lit_text(const FaultLamp& lamp, std::uint8_t error3)
{
    // Table order sets the priority: for the SMOT sensor an error3 of 0x60 gives "Multiple SMOT
    // errors", since 0x40 stands before 0x20.
    for (const auto& w : lamp.wordings)
        if (error3 & w.error3_bit)
            return w.text;
    return lamp.lit;
}

bool is_lit(const FaultLamp& lamp, const ErrorBytes& errors)
{
    std::uint8_t byte = lamp.error_byte == 1 ? errors.error1 : errors.error2;
    return (byte & lamp.bit) != 0;
}

} // namespace

const char* lit_fault_lamp(int lamp, const ErrorBytes& errors)
{
    // The range is tested first, so a bad index never reaches the table.
    if (lamp < 0 || lamp >= fault_lamp_count || !is_lit(fault_lamps[lamp], errors))
        return nullptr;
    return lit_text(fault_lamps[lamp], errors.error3);
}

void draw_fault_panel(Surface& surface)
{
    BrushRef previous = surface.select_brush(pink_brush);
    surface.round_rect(11, 431, 609, 529, 20, 20);
    surface.select_brush(previous);

    surface.set_text_align(AlignBaseline);
    surface.set_bk_mode(BkMode::Transparent);

    // One copy serves the whole paint, so all lamps and their wordings come from the same
    // readings.
    const ErrorBytes errors = error_bytes;
    for (const FaultLamp& lamp : fault_lamps) {
        // Columns start at 21, 221 and 421, rows at 436 to 496; the last lamp ends at 601, 516,
        // inside the panel's 609, 529.
        int left = 21 + 200 * lamp.column;
        int top = 436 + 20 * lamp.row;
        bool lit = is_lit(lamp, errors);
        if (lit) {
            BrushRef before = surface.select_brush(red_brush);
            surface.round_rect(left, top, left + 180, top + 20, 20, 20);
            surface.select_brush(before);
        }
        const char* text = lit ? lit_text(lamp, errors.error3) : lamp.unlit;
        // Drawn after the red shape, or the shape would cover it. With baseline alignment, top +
        // 15 is the line the letters stand on.
        surface.text_out(left + 10, top + 15, text, static_cast<int>(std::strlen(text)));
    }
}
