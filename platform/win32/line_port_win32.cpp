#include <windows.h>

#include <cstdio>
#include <set>
#include <string>

#include "rate_notice.h"
#include "win32/comm_calls.h"
#include "win32/port_probe_win32.h"
#include "win32/stop_handle_win32.h"
#include "win32/win32_devices.h"

namespace {

constexpr std::int64_t reopen_interval_us = 1000000;

// The errors a COM port gives once its device has gone: USB serial drivers
// fail reads, writes and ClearCommError with these when the adapter is
// pulled. Wine on a pseudo-terminal whose other side closed fails reads
// with ERROR_BROKEN_PIPE and ClearCommError with ERROR_NOT_READY.
bool device_gone(DWORD error)
{
    switch (error) {
    case ERROR_BAD_COMMAND:
    case ERROR_ACCESS_DENIED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_GEN_FAILURE:
    case ERROR_OPERATION_ABORTED:
    case ERROR_BROKEN_PIPE:
    case ERROR_NOT_READY:
        return true;
    default:
        return false;
    }
}

std::string error_text(DWORD error)
{
    char* text = nullptr;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, error,
                             LANG_USER_DEFAULT, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string result = n && text ? std::string(text, n) : std::string();
    if (text)
        LocalFree(text);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' ' ||
                               result.back() == '.'))
        result.pop_back();
    if (result.empty())
        result = "error " + std::to_string(error);
    return result;
}

// Without `headless`: the comm calls in the order the program has always
// made them, every call synchronous. A slow byte the driver cannot be
// trusted to make (slow_rate_path) is made by toggling the break condition
// on a thread of its own while the core pauses, joined before anything
// else touches the line, and standing in as its own echo: the echo read
// and its box come as the pause ends, as where the driver makes the rate.
//
// With `headless`, as the POSIX port besides: overlapped reads and writes
// that end at the program's stop; the rate read back after each set, with
// a notice where it is more than 2 % off; a device whose calls fail as a
// vanished one's is closed, told once, and opened again once a second with
// the settings in force, when the same device is back.
class Win32LinePort : public LinePort {
public:
    Win32LinePort(HANDLE handle, CommCalls& calls, const std::string& path, const Win32PortSetup& setup)
        : handle_(handle), calls_(calls), path_(path), name_(com_name_of(path)), setup_(setup),
          driver_(calls_.port_info(name_))
    {
        if (setup_.headless)
            identity_ = calls_.device_identity(name_);
    }

    ~Win32LinePort() override
    {
        join_toggling();
        if (handle_ == INVALID_HANDLE_VALUE)
            return;
        if (setup_.headless)
            calls_.flush_file_buffers(handle_); // the last byte is not cut
        calls_.close_handle(handle_);
    }

    DCB line_settings{};
    COMMTIMEOUTS line_timeouts{};

    void set_baud(std::uint32_t baud) override
    {
        join_toggling();
        line_settings.BaudRate = baud;
        if (!usable())
            return;
        if (setup_.headless)
            calls_.flush_file_buffers(handle_); // bytes queued go out at the rate they were written for
        calls_.setup_comm(handle_, 64, 64);
        apply_settings();
    }

    // A refused rate is otherwise ignored. Below the slowest driver rate
    // slow_rate_path decides; above it a rate taken but read back as
    // another is taken at its word, and the headless program tells it.
    void apply_settings()
    {
        const std::uint32_t baud = line_settings.BaudRate;
        bool set = calls_.set_comm_state(handle_, &line_settings) != 0;
        std::uint32_t reported = 0;
        if (setup_.headless || slow_rate_needs_read_back(driver_, baud, set)) {
            DCB now{};
            now.DCBlength = sizeof now;
            reported = calls_.get_comm_state(handle_, &now) ? now.BaudRate : 0;
        }
        break_toggling_ = slow_rate_path(driver_, baud, set, reported).break_toggling;
        if (!setup_.headless || break_toggling_)
            return;
        bool made = set && rate_close_enough(baud, reported);
        if (!made && setup_.notice && told_.insert(baud).second)
            setup_.notice(off_rate_text(name_, baud, set, reported));
    }

    void raise_dtr() override
    {
        join_toggling();
        dtr_ = true;
        if (usable())
            calls_.escape_comm_function(handle_, SETDTR);
    }

    void set_read_timeout(std::uint32_t ms) override
    {
        join_toggling();
        timeout_ms_ = ms;
        if (usable())
            apply_timeouts();
    }

    LineLoan lend() override
    {
        join_toggling();
        if (!usable())
            return {};
        return {reinterpret_cast<std::intptr_t>(handle_), line_settings.BaudRate, timeout_ms_};
    }

    void apply_timeouts()
    {
        calls_.get_comm_timeouts(handle_, &line_timeouts);
        // A driver default of "return at once" (MAXDWORD interval) would
        // make every read come back empty; only the total constant is to
        // bound a read.
        if (line_timeouts.ReadIntervalTimeout == MAXDWORD)
            line_timeouts.ReadIntervalTimeout = 0;
        line_timeouts.ReadTotalTimeoutMultiplier = 0;
        line_timeouts.ReadTotalTimeoutConstant = timeout_ms_;
        calls_.set_comm_timeouts(handle_, &line_timeouts);
    }

    void purge_receive() override
    {
        join_toggling();
        stand_in_echo_ = false;
        if (usable())
            calls_.purge_comm(handle_, PURGE_RXABORT | PURGE_RXCLEAR);
    }

    bool write_byte(std::uint8_t byte) override
    {
        join_toggling();
        if (stopped() || !usable())
            return false;
        if (break_toggling_) {
            // The write returns once the byte is under way, as a written
            // byte's does, and the core's pause after it covers its 2 s.
            toggled_byte_ = byte;
            toggling_thread_ = calls_.start_thread(run_toggling, this);
            if (!toggling_thread_)
                run_toggling(this);
            return true;
        }
        DWORD written = 0;
        BOOL ok = setup_.headless ? calls_.write_overlapped(handle_, &byte, 1, &written, setup_.stop)
                                  : calls_.write_file(handle_, &byte, 1, &written);
        if (!ok && setup_.headless) {
            DWORD error = GetLastError();
            if (!stopped()) // a write cut short by the stop is no lost device
                check_gone(error);
        }
        return ok != 0 && (!setup_.headless || written == 1);
    }

    std::size_t read_bytes(std::uint8_t* buffer, std::size_t n) override
    {
        join_toggling();
        std::size_t echo = 0;
        if (n && stand_in_echo_) {
            buffer[echo++] = toggled_byte_;
            stand_in_echo_ = false;
            if (echo == n)
                return echo;
        }
        if (!setup_.headless) {
            DWORD got = 0;
            if (!calls_.read_file(handle_, buffer + echo, static_cast<DWORD>(n - echo), &got))
                return echo;
            return echo + got;
        }
        if (stopped() || !usable())
            return echo;
        DWORD got = 0;
        if (!calls_.read_overlapped(handle_, buffer + echo, static_cast<DWORD>(n - echo), &got, setup_.stop)) {
            DWORD error = GetLastError();
            if (!stopped())
                check_gone(error);
            return echo + (handle_ == INVALID_HANDLE_VALUE ? 0 : got);
        }
        // A short read is also how some drivers end once the adapter has
        // gone; ClearCommError then says so.
        if (echo + got < n && !stopped() && !calls_.clear_comm_error(handle_))
            check_gone(GetLastError());
        return echo + got;
    }

private:
    // The line echoes the byte (the 20V link, which the only toggled byte
    // wakes, echoes every byte), but the receiver cannot read it at the old
    // rate: the byte itself stands in as its echo, so the echo read ends at
    // once and the rate changes before the ECU answers, as with a driver
    // that makes the rate.
    static void run_toggling(void* port)
    {
        auto* self = static_cast<Win32LinePort*>(port);
        self->stand_in_echo_ = self->toggle_byte(self->toggled_byte_);
    }

    void join_toggling()
    {
        if (!toggling_thread_)
            return;
        calls_.join_thread(toggling_thread_);
        toggling_thread_ = nullptr;
        if (toggling_error_) {
            DWORD error = toggling_error_;
            toggling_error_ = 0;
            check_gone(error);
        }
    }

    bool stopped() const { return setup_.stop && WaitForSingleObject(setup_.stop, 0) == WAIT_OBJECT_0; }

    // Start bit (break on), eight data bits LSB first (break on for 0),
    // stop bit (break off), each for one bit time, every edge timed from
    // the start bit so that the calls' own time does not add up. What the
    // receiver took meanwhile is our own break seen at the old rate, not
    // the ECU: it is dropped. A stop or a vanished device ends the byte at
    // the next edge with the line left idle.
    bool toggle_byte(std::uint8_t byte)
    {
        const std::int64_t baud = line_settings.BaudRate ? line_settings.BaudRate : 1;
        calls_.flush_file_buffers(handle_); // a byte still going out is not cut
        bool ok = calls_.escape_comm_function(handle_, SETBREAK) != 0;
        DWORD error = ok ? 0 : GetLastError();
        // The first break call can take longer than the others (USB
        // adapters): the bit clock starts once it has returned.
        const std::int64_t start = calls_.now_us();
        for (int bit = 1; bit <= 9; ++bit) {
            bool stop = calls_.sleep_until_us(start + bit * 1000000 / baud, setup_.stop);
            bool ended = stop || (setup_.headless && device_gone(error));
            bool on = bit < 9 && !ended && !((byte >> (bit - 1)) & 1);
            if (!calls_.escape_comm_function(handle_, on ? SETBREAK : CLRBREAK)) {
                ok = false;
                if (!error)
                    error = GetLastError();
            }
            if (ended) {
                toggling_error_ = error;
                return false;
            }
        }
        calls_.sleep_until_us(start + 10 * 1000000 / baud, setup_.stop);
        calls_.purge_comm(handle_, PURGE_RXCLEAR);
        toggling_error_ = ok ? 0 : error;
        return ok;
    }

    void watch() override
    {
        if (!stopped() && usable() && !calls_.clear_comm_error(handle_))
            check_gone(GetLastError());
    }

    void check_gone(DWORD error)
    {
        if (!setup_.headless || handle_ == INVALID_HANDLE_VALUE || !device_gone(error))
            return;
        calls_.close_handle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        next_reopen_us_ = calls_.now_us() + reopen_interval_us;
        if (setup_.watcher)
            setup_.watcher->port_lost(name_, error_text(error));
    }

    // True with a handle to work on; a lost device is looked for again
    // when a second has passed since the last try, and opened only when
    // the same device is back (another adapter may have its COM name now).
    bool usable()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            return true;
        std::int64_t now = calls_.now_us();
        if (now < next_reopen_us_ || stopped())
            return false;
        next_reopen_us_ = now + reopen_interval_us;
        if (calls_.device_identity(name_) != identity_)
            return false;
        HANDLE handle = calls_.create_file(path_.c_str(), FILE_FLAG_OVERLAPPED);
        if (handle == INVALID_HANDLE_VALUE)
            return false;
        handle_ = handle;
        calls_.setup_comm(handle_, 64, 64);
        apply_settings();
        apply_timeouts();
        if (dtr_)
            calls_.escape_comm_function(handle_, SETDTR);
        if (setup_.watcher)
            setup_.watcher->port_back(name_);
        return true;
    }

    HANDLE handle_;
    CommCalls& calls_;
    std::string path_;
    std::string name_;
    Win32PortSetup setup_;
    ComPortInfo driver_; // SETUPAPI's word at the open: the same device is all that is opened again
    std::string identity_;
    std::set<std::uint32_t> told_;
    bool break_toggling_ = false;
    bool dtr_ = false;
    std::uint32_t timeout_ms_ = 500;
    std::int64_t next_reopen_us_ = 0;
    void* toggling_thread_ = nullptr;
    std::uint8_t toggled_byte_ = 0;
    DWORD toggling_error_ = 0;
    bool stand_in_echo_ = false; // the next read starts with toggled_byte_
};

} // namespace

std::unique_ptr<LinePort> open_win32_line(const char* device_path, std::uint32_t baud, CommCalls& calls,
                                          const Win32PortSetup& setup)
{
    HANDLE handle =
        calls.create_file(device_path, setup.headless ? FILE_FLAG_OVERLAPPED : FILE_ATTRIBUTE_NORMAL);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    auto port = std::make_unique<Win32LinePort>(handle, calls, device_path, setup);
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

void Win32LineDevices::set_headless(const PortOptions& options, LineNotice notice)
{
    setup_.headless = true;
    setup_.watcher = options.watcher;
    ends_on_stop_ = options.ends_on_stop;
    if (!notice)
        notice = [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); };
    setup_.notice = std::move(notice);
}

std::unique_ptr<LinePort> Win32LineDevices::open(const char* device_path, std::uint32_t baud)
{
    Win32PortSetup setup = setup_;
    // Made by install_stop_signals, which may come after set_headless.
    if (ends_on_stop_)
        setup.stop = stop_event();
    return open_win32_line(device_path, baud, *calls_, setup);
}

std::string win32_port_error_text()
{
    // What ERROR_ACCESS_DENIED means for a COM port that exists.
    if (GetLastError() == ERROR_ACCESS_DENIED)
        return "in use by another program";
    // No such COM port, or a path that names nothing.
    if (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND)
        return "no such device";
    return error_text(GetLastError());
}
