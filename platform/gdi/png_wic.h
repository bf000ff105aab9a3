// PNG through the imaging codecs Windows has had since Vista (WIC), so the
// Windows programs need no image library of their own.
//
// Implemented: opaque 8-bit RGB PNG (as the cairo back end writes its
// RGB24 images) from the rows of a 32-bit DIB section.
// Missing: alpha, palettes, reading.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An image as a 32-bit top-down DIB section holds it: `height` rows of
// `width` pixels, each 0x00RRGGBB (bytes B, G, R, unused); the unused byte
// is ignored.
struct BgrxImage {
    const std::uint32_t* pixels;
    int width;
    int height;
};

// The PNG file's bytes; empty on failure, with `error` saying what failed
// (the codec's call and its HRESULT in hex).
std::vector<std::uint8_t> encode_png(const BgrxImage& image, std::string& error);

// The PNG written to `path` (a name in the ANSI code page, as argv has
// it). On failure nothing is left at `path`: no half-written file.
bool write_png_file(const char* path, const BgrxImage& image, std::string& error);
