// Text from outside on a terminal: controls escaped, the rest as it is.
#include <gtest/gtest.h>

#include "outside_text.h"

namespace {

TEST(OutsideText, ControlsAreEscapedAndEverythingElseKept)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"FT232R USB UART", "FT232R USB UART"},
        {"\033[2J\033[31mEVIL", "\\x1b[2J\\x1b[31mEVIL"},
        {"a\tb\nc\rd\x7f", "a\\x09b\\x0ac\\x0dd\\x7f"},
        {"\xc2\x9b" "2J", "\\xc2\\x9b2J"},                 // CSI as a C1 control in UTF-8
        {"Ger\xc3\xa4t \xc2\xa0x", "Ger\xc3\xa4t \xc2\xa0x"}, // letters and a no-break space stay
        {"C:\\path", "C:\\path"},
        {"\xc2", "\xc2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(escaped_controls(c.in), c.out) << c.in;
}

} // namespace
