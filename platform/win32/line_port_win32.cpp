#include <windows.h>

#include "win32/win32_devices.h"

namespace {

class Win32LinePort : public LinePort {
public:
    explicit Win32LinePort(HANDLE handle) : handle_(handle) {}

    ~Win32LinePort() override { CloseHandle(handle_); }

    DCB line_settings{};
    COMMTIMEOUTS line_timeouts{};

    void set_baud(std::uint32_t baud) override
    {
        line_settings.BaudRate = baud;
        SetupComm(handle_, 64, 64);
        SetCommState(handle_, &line_settings); // a refused rate is ignored
    }

    void raise_dtr() override { EscapeCommFunction(handle_, SETDTR); }

    void set_read_timeout(std::uint32_t ms) override
    {
        GetCommTimeouts(handle_, &line_timeouts);
        // A driver default of "return at once" (MAXDWORD interval) would
        // make every read come back empty; only the total constant is to
        // bound a read.
        if (line_timeouts.ReadIntervalTimeout == MAXDWORD)
            line_timeouts.ReadIntervalTimeout = 0;
        line_timeouts.ReadTotalTimeoutMultiplier = 0;
        line_timeouts.ReadTotalTimeoutConstant = ms;
        SetCommTimeouts(handle_, &line_timeouts);
    }

    void purge_receive() override { PurgeComm(handle_, PURGE_RXABORT | PURGE_RXCLEAR); }

    bool write_byte(std::uint8_t byte) override
    {
        DWORD written = 0;
        return WriteFile(handle_, &byte, 1, &written, nullptr) != 0;
    }

    std::size_t read_bytes(std::uint8_t* buffer, std::size_t n) override
    {
        DWORD got = 0;
        if (!ReadFile(handle_, buffer, static_cast<DWORD>(n), &got, nullptr))
            return 0;
        return got;
    }

private:
    HANDLE handle_;
};

} // namespace

std::unique_ptr<LinePort> Win32LineDevices::open(const char* device_path, std::uint32_t baud)
{
    HANDLE handle = CreateFileA(device_path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    auto port = std::make_unique<Win32LinePort>(handle);
    DCB& dcb = port->line_settings;
    dcb.DCBlength = sizeof dcb;
    GetCommState(handle, &dcb);
    dcb.BaudRate = baud;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fAbortOnError = FALSE;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    SetCommState(handle, &dcb);
    return port;
}
