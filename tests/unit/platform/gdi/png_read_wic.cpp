/*
 * Decodes a PNG with WIC into packed 32-bit pixels. The whole file is read into memory first, then
 * one chain of COM calls wraps the bytes in a stream, decodes the first frame and converts it to
 * 32-bit BGR. Each step runs after the one before it succeeded, and whatever the chain made is
 * released in one place at the end.
 */
#include "../png_read.h"

#define COBJMACROS
#include <windows.h>
#include <objbase.h>
#include <wincodec.h>

#include <fstream>
#include <iterator>

std::vector<std::uint32_t> read_png(const std::string& path, int& width, int& height)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<BYTE> png{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::uint32_t> out;
    // Leaves before COM is initialised, so nothing has to be undone here; width and height keep
    // the caller's values.
    if (png.empty())
        return out;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IWICImagingFactory* factory = nullptr;
    IWICStream* stream = nullptr;
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    IWICFormatConverter* converter = nullptr;
    UINT w = 0, h = 0;
    if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory1, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                   reinterpret_cast<void**>(&factory))) &&
        SUCCEEDED(factory->CreateStream(&stream)) &&
        SUCCEEDED(stream->InitializeFromMemory(png.data(), static_cast<DWORD>(png.size()))) &&
        SUCCEEDED(factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder)) &&
        SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(frame->GetSize(&w, &h)) &&
        SUCCEEDED(factory->CreateFormatConverter(&converter)) &&
        SUCCEEDED(converter->Initialize(frame, GUID_WICPixelFormat32bppBGR, WICBitmapDitherTypeNone, nullptr, 0,
                                        WICBitmapPaletteTypeCustom))) {
        out.resize(std::size_t{w} * h);
        if (FAILED(converter->CopyPixels(nullptr, w * 4, static_cast<UINT>(out.size() * 4),
                                         reinterpret_cast<BYTE*>(out.data()))))
            out.clear();
        // The format's fourth byte has no defined value; clearing it lets a pixel compare equal to
        // a plain 0xRRGGBB.
        for (std::uint32_t& p : out)
            p &= 0xFFFFFF;
        width = static_cast<int>(w);
        height = static_cast<int>(h);
    }
    // The interfaces must go before CoUninitialize, and the stream before png, whose bytes it
    // reads without a copy.
    for (IUnknown* p : {static_cast<IUnknown*>(converter), static_cast<IUnknown*>(frame),
                        static_cast<IUnknown*>(decoder), static_cast<IUnknown*>(stream),
                        static_cast<IUnknown*>(factory)})
        if (p)
            p->Release();
    CoUninitialize();
    return out;
}
