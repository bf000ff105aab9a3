// The PNG writer on the system's codecs against a known image: the header
// as the format defines it, and every pixel read back by the system's PNG
// decoder. Windows only (runs under Wine here).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>

#include "png_read.h"
#include "gdi/png_wic.h"

namespace {

// Red, green, blue, white / black, grey, a dark orange, and the DIB's
// unused top byte set, which must not reach the file.
constexpr int width = 3, height = 2;
constexpr std::uint32_t known[width * height] = {
    0x00FF0000, 0x0000FF00, 0xFF0000FF, //
    0x00000000, 0x00808080, 0x7FC06010,
};

std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

TEST(PngWic, AnOpaqueRgbPngOfTheKnownPixels)
{
    std::string error;
    std::vector<std::uint8_t> png = encode_png(BgrxImage{known, width, height}, error);
    ASSERT_FALSE(png.empty()) << error;

    const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    ASSERT_GT(png.size(), 33u);
    EXPECT_TRUE(std::equal(std::begin(signature), std::end(signature), png.begin()));
    EXPECT_EQ(be32(png, 8), 13u); // the IHDR chunk's length
    EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
    EXPECT_EQ(be32(png, 16), std::uint32_t{width});
    EXPECT_EQ(be32(png, 20), std::uint32_t{height});
    EXPECT_EQ(png[24], 8); // bits per sample
    EXPECT_EQ(png[25], 2); // colour type: RGB, no alpha
    EXPECT_EQ(png[28], 0); // not interlaced

    char dir[MAX_PATH];
    ASSERT_NE(GetTempPathA(MAX_PATH, dir), 0u);
    std::string path = std::string(dir) + "png_wic_known.png";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(file);
    std::fwrite(png.data(), 1, png.size(), file);
    std::fclose(file);
    int w = 0, h = 0;
    std::vector<std::uint32_t> pixels = read_png(path, w, h);
    DeleteFileA(path.c_str());
    ASSERT_EQ(w, width);
    ASSERT_EQ(h, height);
    for (int i = 0; i < width * height; ++i)
        EXPECT_EQ(pixels[static_cast<std::size_t>(i)], known[i] & 0xFFFFFF) << "pixel " << i;
}

TEST(PngWic, TheFileHoldsThePngAndAFailedWriteLeavesNothing)
{
    char dir[MAX_PATH];
    ASSERT_NE(GetTempPathA(MAX_PATH, dir), 0u);
    std::string path = std::string(dir) + "png_wic_test.png";
    std::string error;
    ASSERT_TRUE(write_png_file(path.c_str(), BgrxImage{known, width, height}, error)) << error;
    int w = 0, h = 0;
    EXPECT_EQ(read_png(path, w, h).size(), std::size_t{width * height});
    DeleteFileA(path.c_str());

    std::string missing = std::string(dir) + "no such folder\\x.png";
    EXPECT_FALSE(write_png_file(missing.c_str(), BgrxImage{known, width, height}, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(GetFileAttributesA(missing.c_str()), INVALID_FILE_ATTRIBUTES);

    EXPECT_FALSE(write_png_file(path.c_str(), BgrxImage{known, 0, height}, error));
    EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

} // namespace
