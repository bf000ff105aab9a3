/*
 * Makes control characters visible as escapes, going byte by byte with one byte of look-ahead for
 * the controls UTF-8 writes in two.
 */
#include "outside_text.h"

#include <cstdio>

std::string escaped_controls(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    auto escape = [&](unsigned char byte) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02x", byte);
        out += hex;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (byte < 0x20 || byte == 0x7f) {
            escape(byte);
        } else if (byte == 0xc2 && next >= 0x80 && next <= 0x9f) {
            // C2 9B becomes "\xc2\x9b" and both bytes are consumed; C2 A9 is a printable character
            // and passes.
            escape(byte);
            escape(next);
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}
