// The fault panel: frame, the twelve lamps in order, lit bars and the
// wordings that error3 chooses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dashboard/fault_panel.h"
#include "ecu16v/live_data.h"
#include "fakes/core_state.h"
#include "fakes/recording_surface.h"

using ::testing::ElementsAreArray;

namespace {

// One wording per lamp, indexed by lamp number, so the lists made from copies below must keep this
// order: entry 1 is the mixture range lamp and entry 11 the SMOT sensor.
const std::vector<std::string> unlit_texts = {
    "VAE open or closed", "Mixture range limit",   "Air temperature sensor", "Knock",
    "Water temperature",  "Lambda sensor",         "Pressure sensor",        "Throttle valve sensor",
    "Cam sensor",         "Signal panel sequence", "Eprom, eeprom, or ram",  "SMOT sensor",
};

// What the panel draws for three error bytes, with `lit` one character a
// lamp in table order.
std::vector<std::string> expected_panel(const char* lit, const std::vector<std::string>& texts)
{
    std::vector<std::string> out{"round_rect 11,431 609,529 20,20 brush=ff80ff"};
    // The twelve lamps fill three columns of four, top to bottom. Lamp 10 falls in column 2, row
    // 2, so its bar starts at 421,476 and its text stands at 431,491.
    for (int lamp = 0; lamp < 12; ++lamp) {
        int left = 21 + 200 * (lamp / 4);
        int top = 436 + 20 * (lamp % 4);
        char line[160];
        if (lit[lamp] == '1') {
            std::snprintf(line, sizeof line, "round_rect %d,%d %d,%d 20,20 brush=0000ff", left, top, left + 180,
                          top + 20);
            // A lit lamp's bar must come before its wording, as the text is drawn transparent on
            // top of it. The result is compared in order, so 13 entries are expected with no lamp
            // lit and 25 with all lit.
            out.push_back(line);
        }
        std::snprintf(line, sizeof line, "text %d,%d '%s' align=24 bk=transparent", left + 10, top + 15,
                      texts[static_cast<std::size_t>(lamp)].c_str());
        out.push_back(line);
    }
    return out;
}

TEST(FaultPanel, LampsAndWordingsFollowTheThreeErrorBytes)
{
    std::vector<std::string> all_lit = {
        "VAE open or closed", "Maximum lean-down",     "Air temp sensor S/C",   "Knock",
        "Water temp sensor S/C", "Lambda sensor",      "Pressure sensor S/C",   "Throttle valve sensor S/C",
        "Cam sensor S/C",     "Signal panel sequence", "Eprom, eeprom, or ram", "Multiple SMOT errors",
    };
    std::vector<std::string> smot_sc = unlit_texts;
    smot_sc[11] = "SMOT sensor S/C";
    std::vector<std::string> smot_multiple = unlit_texts;
    smot_multiple[11] = "Multiple SMOT errors";
    std::vector<std::string> enrichment = unlit_texts;
    enrichment[1] = "Maximum enrichment";
    std::vector<std::string> open_circuits = {
        "VAE open or closed", "Maximum enrichment",    "Air temp sensor O/C",   "Knock",
        "Water temp sensor O/C", "Lambda sensor",      "Pressure sensor O/C",   "Throttle valve sensor O/C",
        "Cam sensor O/C",     "Signal panel sequence", "Eprom, eeprom, or ram", "SMOT sensor O/C",
    };

    // The texts member is a reference, so each case must name a vector that outlives the loop. The
    // last case lights all twelve lamps with error2 at 0x87, which shows that the 0x78 bits are
    // not needed for any of them.
    const struct {
        ErrorBytes bytes;
        const char* lit;
        const std::vector<std::string>& texts;
    } cases[] = {
        {{0x00, 0x00, 0x00}, "000000000000", unlit_texts},
        {{0xFF, 0xFF, 0xFF}, "111111111111", all_lit},
        {{0x00, 0x80, 0x20}, "000000000001", smot_sc},
        {{0x00, 0x80, 0x60}, "000000000001", smot_multiple}, // 0x40 goes first
        {{0x02, 0x00, 0x00}, "010000000000", enrichment},
        {{0x00, 0x78, 0x00}, "000000000000", unlit_texts}, // bits that light nothing
        {{0x00, 0x00, 0xFF}, "000000000000", unlit_texts}, // error3 alone only words lit lamps
        {{0xFF, 0x87, 0x08}, "111111111111", open_circuits},
    };
    for (const auto& c : cases) {
        reset_core_state();
        error_bytes = c.bytes;
        // A new surface for each case keeps the operations of one case out of the next comparison.
        RecordingSurface surface;
        draw_fault_panel(surface);
        // The int{} conversions make the bytes print as hex numbers, where a character type would
        // print as a character.
        SCOPED_TRACE(testing::Message() << std::hex << int{c.bytes.error1} << " " << int{c.bytes.error2} << " "
                                        << int{c.bytes.error3});
        EXPECT_THAT(surface.drawing(), ElementsAreArray(expected_panel(c.lit, c.texts)));
        // The panel must hand back the stock brush even when its last lit lamp was drawn in red.
        EXPECT_EQ(surface.brush, stock_white_brush);
    }
    // This is a plain TEST without a fixture, so it has to clear the global error bytes itself
    // before other tests run.
    reset_core_state();
}

} // namespace
