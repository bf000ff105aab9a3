/*
 * Turns a 32-bit pixel image into PNG bytes through WIC and, on request, puts them in a file.
 * encode_png joins COM, makes the factory, a memory stream, the encoder and one frame in that
 * order, hands the frame a buffer of packed 24-bit rows, commits the frame and then the encoder,
 * and reads the stream back from its start. write_png_file encodes first and touches the disk only
 * when bytes came back. Failure travels as an empty vector or false, with the reason in `error`.
 */
#include "gdi/png_wic.h"

#define COBJMACROS
#include <windows.h>
#include <objbase.h>
#include <wincodec.h>

#include <cstdio>

namespace {

// Releases a COM interface at the end of its scope.
template <typename T>
struct ComRef {
    // Null until a creating call fills it through out(), so an early return releases just what was
    // made by then.
    T* p = nullptr;
    ~ComRef()
    {
        if (p)
            p->Release();
    }
    // Overwrites the pointer without releasing an old one, so each ComRef is filled once.
    T** out() { return &p; }
    T* operator->() const { return p; }
};

// Leaves `error` alone on success, so calls can be chained with ||: the first failure ends the
// chain and its own name is in the text.
bool failed(HRESULT hr, const char* call, std::string& error)
{
    if (SUCCEEDED(hr))
        return false;
    char text[96];
    std::snprintf(text, sizeof text, "%s failed: HRESULT 0x%08lX", call, static_cast<unsigned long>(hr));
    error = text;
    return true;
}

// COM for this thread while the encoder runs, unless the caller has it
// already (in whatever mode).
class ComScope {
public:
    ComScope() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComScope()
    {
        // S_FALSE (COM was already set up in this mode) counts as success and needs its own
        // CoUninitialize. RPC_E_CHANGED_MODE took no reference, so it must not be balanced by one.
        if (SUCCEEDED(hr_))
            CoUninitialize();
    }
    bool usable() const { return SUCCEEDED(hr_) || hr_ == RPC_E_CHANGED_MODE; }
    HRESULT result() const { return hr_; }

private:
    HRESULT hr_;
};

// The 24-bit BGR rows the PNG encoder takes as they are: RGB in the file,
// as cairo writes an RGB24 image.
std::vector<BYTE> bgr_rows(const BgrxImage& image, UINT stride)
{
    std::vector<BYTE> rows(static_cast<std::size_t>(stride) * static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
        BYTE* out = rows.data() + static_cast<std::size_t>(y) * stride;
        const std::uint32_t* in = image.pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width);
        for (int x = 0; x < image.width; ++x) {
            // The casts keep the low eight bits: 0x00112233 is written as 33, 22, 11. The padding
            // at a row's end keeps the zeros the vector was made with.
            out[3 * x] = static_cast<BYTE>(in[x]);
            out[3 * x + 1] = static_cast<BYTE>(in[x] >> 8);
            out[3 * x + 2] = static_cast<BYTE>(in[x] >> 16);
        }
    }
    return rows;
}

} // namespace

std::vector<std::uint8_t> encode_png(const BgrxImage& image, std::string& error)
{
    if (image.width <= 0 || image.height <= 0 || !image.pixels) {
        error = "an empty image";
        return {};
    }
    // Declared before the interfaces and so destroyed after them: their Release calls must run
    // before CoUninitialize.
    ComScope com;
    if (!com.usable()) {
        failed(com.result(), "CoInitializeEx", error);
        return {};
    }
    ComRef<IWICImagingFactory> factory;
    // The factory of Windows 7: the "2" of Windows 8 is not there.
    if (failed(CoCreateInstance(CLSID_WICImagingFactory1, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(factory.out())),
               "CoCreateInstance(WICImagingFactory)", error))
        return {};

    // Encoded in memory, so a file is only begun once the whole PNG exists.
    ComRef<IStream> memory;
    // TRUE ties the memory block to the stream: the last Release frees it.
    if (failed(CreateStreamOnHGlobal(nullptr, TRUE, memory.out()), "CreateStreamOnHGlobal", error))
        return {};
    ComRef<IWICBitmapEncoder> encoder;
    if (failed(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.out()), "CreateEncoder(PNG)", error) ||
        failed(encoder->Initialize(memory.p, WICBitmapEncoderNoCache), "IWICBitmapEncoder::Initialize", error))
        return {};
    ComRef<IWICBitmapFrameEncode> frame;
    ComRef<IPropertyBag2> options;
    if (failed(encoder->CreateNewFrame(frame.out(), options.out()), "CreateNewFrame", error) ||
        failed(frame->Initialize(options.p), "IWICBitmapFrameEncode::Initialize", error) ||
        failed(frame->SetSize(static_cast<UINT>(image.width), static_cast<UINT>(image.height)), "SetSize", error))
        return {};
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    if (failed(frame->SetPixelFormat(&format), "SetPixelFormat", error))
        return {};
    // SetPixelFormat may succeed and still put the nearest format it supports into `format`; rows
    // in BGR order would then be misread, hence the comparison.
    if (!IsEqualGUID(format, GUID_WICPixelFormat24bppBGR)) {
        error = "the PNG encoder does not take 24-bit BGR pixels";
        return {};
    }
    // Rounded up to a multiple of four bytes: width 5 gives 15 + 3 = 18, cut to 16, one byte of
    // padding; width 4 stays at 12.
    UINT stride = (3 * static_cast<UINT>(image.width) + 3) & ~3u;
    std::vector<BYTE> rows = bgr_rows(image, stride);
    if (failed(frame->WritePixels(static_cast<UINT>(image.height), stride, static_cast<UINT>(rows.size()), rows.data()),
               "WritePixels", error) ||
        failed(frame->Commit(), "IWICBitmapFrameEncode::Commit", error) ||
        failed(encoder->Commit(), "IWICBitmapEncoder::Commit", error))
        return {};

    STATSTG stat{};
    if (failed(memory->Stat(&stat, STATFLAG_NONAME), "IStream::Stat", error))
        return {};
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stat.cbSize.QuadPart));
    LARGE_INTEGER start{};
    ULONG read = 0;
    // The encoder has moved the stream's position, so the read needs the rewind first.
    if (failed(memory->Seek(start, STREAM_SEEK_SET, nullptr), "IStream::Seek", error) ||
        failed(memory->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read), "IStream::Read", error))
        return {};
    // An empty result must be an error here, since callers know failure by the empty vector.
    if (read != bytes.size() || bytes.empty()) {
        error = "the PNG encoder gave no whole file";
        return {};
    }
    return bytes;
}

bool write_png_file(const char* path, const BgrxImage& image, std::string& error)
{
    std::vector<std::uint8_t> bytes = encode_png(image, error);
    if (bytes.empty())
        return false;
    // CREATE_ALWAYS empties an existing file at once, and share mode 0 keeps others from opening
    // it until the handle is closed.
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = "CreateFileA failed: error " + std::to_string(GetLastError());
        return false;
    }
    DWORD written = 0;
    BOOL wrote = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    // Taken before CloseHandle, which may set another error code.
    DWORD write_error = GetLastError();
    BOOL closed = CloseHandle(file);
    if (!wrote || written != bytes.size() || !closed) {
        // A full disk: the part written is no picture.
        DeleteFileA(path);
        error = "WriteFile failed: error " + std::to_string(wrote ? ERROR_HANDLE_DISK_FULL : write_error);
        return false;
    }
    return true;
}
