#include <windows.h>

#include "win32/comm_calls.h"
#include "win32/win32_devices.h"

namespace {

// The comm calls in the order the program has always made them. A slow
// rate the driver refuses (USB adapters cannot make 5 baud) is made by
// toggling the break condition, inside the write.
class Win32LinePort : public LinePort {
public:
    Win32LinePort(HANDLE handle, CommCalls& calls) : handle_(handle), calls_(calls) {}

    ~Win32LinePort() override { calls_.close_handle(handle_); }

    DCB line_settings{};
    COMMTIMEOUTS line_timeouts{};

    void set_baud(std::uint32_t baud) override
    {
        line_settings.BaudRate = baud;
        calls_.setup_comm(handle_, 64, 64);
        apply_settings();
    }

    // A refused rate is otherwise ignored. A rate taken but read back as
    // another is taken at its word: Wine on a pseudo-terminal takes 5
    // baud, reads back 38400, and the simulator behind it reads the byte
    // as a byte.
    void apply_settings()
    {
        bool set = calls_.set_comm_state(handle_, &line_settings) != 0;
        break_toggling_ = !set && line_settings.BaudRate < win32_slowest_driver_rate;
    }

    void raise_dtr() override { calls_.escape_comm_function(handle_, SETDTR); }

    void set_read_timeout(std::uint32_t ms) override
    {
        calls_.get_comm_timeouts(handle_, &line_timeouts);
        // A driver default of "return at once" (MAXDWORD interval) would
        // make every read come back empty; only the total constant is to
        // bound a read.
        if (line_timeouts.ReadIntervalTimeout == MAXDWORD)
            line_timeouts.ReadIntervalTimeout = 0;
        line_timeouts.ReadTotalTimeoutMultiplier = 0;
        line_timeouts.ReadTotalTimeoutConstant = ms;
        calls_.set_comm_timeouts(handle_, &line_timeouts);
    }

    void purge_receive() override { calls_.purge_comm(handle_, PURGE_RXABORT | PURGE_RXCLEAR); }

    bool write_byte(std::uint8_t byte) override
    {
        if (break_toggling_)
            return toggle_byte(byte);
        DWORD written = 0;
        return calls_.write_file(handle_, &byte, 1, &written) != 0;
    }

    std::size_t read_bytes(std::uint8_t* buffer, std::size_t n) override
    {
        DWORD got = 0;
        if (!calls_.read_file(handle_, buffer, static_cast<DWORD>(n), &got))
            return 0;
        return got;
    }

private:
    // Start bit (break on), eight data bits LSB first (break on for 0),
    // stop bit (break off), each for one bit time, every edge timed from
    // the start bit so that the calls' own time does not add up. What the
    // receiver took meanwhile is our own break seen at the old rate, not
    // the ECU: it is dropped.
    bool toggle_byte(std::uint8_t byte)
    {
        const std::int64_t baud = line_settings.BaudRate ? line_settings.BaudRate : 1;
        calls_.flush_file_buffers(handle_); // a byte still going out is not cut
        bool ok = calls_.escape_comm_function(handle_, SETBREAK) != 0;
        // The first break call can take longer than the others (USB
        // adapters): the bit clock starts once it has returned.
        const std::int64_t start = calls_.now_us();
        for (int bit = 1; bit <= 9; ++bit) {
            calls_.sleep_until_us(start + bit * 1000000 / baud);
            bool on = bit < 9 && !((byte >> (bit - 1)) & 1);
            ok = calls_.escape_comm_function(handle_, on ? SETBREAK : CLRBREAK) != 0 && ok;
        }
        calls_.sleep_until_us(start + 10 * 1000000 / baud);
        calls_.purge_comm(handle_, PURGE_RXCLEAR);
        return ok;
    }

    HANDLE handle_;
    CommCalls& calls_;
    bool break_toggling_ = false;
};

} // namespace

std::unique_ptr<LinePort> open_win32_line(const char* device_path, std::uint32_t baud, CommCalls& calls)
{
    HANDLE handle = calls.create_file(device_path, FILE_ATTRIBUTE_NORMAL);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    auto port = std::make_unique<Win32LinePort>(handle, calls);
    DCB& dcb = port->line_settings;
    dcb.DCBlength = sizeof dcb;
    calls.get_comm_state(handle, &dcb);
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
    port->apply_settings();
    return port;
}

Win32LineDevices::Win32LineDevices() : calls_(&system_comm_calls()) {}

std::unique_ptr<LinePort> Win32LineDevices::open(const char* device_path, std::uint32_t baud)
{
    return open_win32_line(device_path, baud, *calls_);
}

bool Win32LineDevices::device_path_for(const char* entry, char* path, std::size_t size)
{
    return com_entry_to_device_path(entry, path, size);
}

std::string win32_last_error_text()
{
    char* text = nullptr;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, GetLastError(),
                             LANG_USER_DEFAULT, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string result = n && text ? std::string(text, n) : std::string();
    if (text)
        LocalFree(text);
    return result;
}
