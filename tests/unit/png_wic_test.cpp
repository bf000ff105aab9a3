// The PNG writer on the system's codecs against a known image: the header
// as the format defines it, and every pixel read back by the system's PNG
// decoder. Windows only (runs under Wine here).
#define COBJMACROS
#include <windows.h>
#include <objbase.h>
#include <wincodec.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "win32/png_wic.h"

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

// The pixels as the system's decoder gives them, 0x00RRGGBB.
std::vector<std::uint32_t> decode(const std::vector<std::uint8_t>& png, UINT& w, UINT& h)
{
    std::vector<std::uint32_t> out;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IWICImagingFactory* factory = nullptr;
    IWICStream* stream = nullptr;
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    IWICFormatConverter* converter = nullptr;
    std::vector<BYTE> copy(png.begin(), png.end());
    if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory1, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                   reinterpret_cast<void**>(&factory))) &&
        SUCCEEDED(factory->CreateStream(&stream)) &&
        SUCCEEDED(stream->InitializeFromMemory(copy.data(), static_cast<DWORD>(copy.size()))) &&
        SUCCEEDED(factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder)) &&
        SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(frame->GetSize(&w, &h)) &&
        SUCCEEDED(factory->CreateFormatConverter(&converter)) &&
        SUCCEEDED(converter->Initialize(frame, GUID_WICPixelFormat32bppBGR, WICBitmapDitherTypeNone, nullptr, 0,
                                        WICBitmapPaletteTypeCustom))) {
        out.resize(std::size_t{w} * h);
        if (FAILED(converter->CopyPixels(nullptr, w * 4, static_cast<UINT>(out.size() * 4),
                                         reinterpret_cast<BYTE*>(out.data()))))
            out.clear();
        for (std::uint32_t& p : out)
            p &= 0xFFFFFF;
    }
    for (IUnknown* p : {static_cast<IUnknown*>(converter), static_cast<IUnknown*>(frame),
                        static_cast<IUnknown*>(decoder), static_cast<IUnknown*>(stream),
                        static_cast<IUnknown*>(factory)})
        if (p)
            p->Release();
    CoUninitialize();
    return out;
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

    UINT w = 0, h = 0;
    std::vector<std::uint32_t> pixels = decode(png, w, h);
    ASSERT_EQ(w, UINT{width});
    ASSERT_EQ(h, UINT{height});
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
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    in.close();
    UINT w = 0, h = 0;
    EXPECT_EQ(decode(file, w, h).size(), std::size_t{width * height});
    DeleteFileA(path.c_str());

    std::string missing = std::string(dir) + "no such folder\\x.png";
    EXPECT_FALSE(write_png_file(missing.c_str(), BgrxImage{known, width, height}, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(GetFileAttributesA(missing.c_str()), INVALID_FILE_ATTRIBUTES);

    EXPECT_FALSE(write_png_file(path.c_str(), BgrxImage{known, 0, height}, error));
    EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

} // namespace
