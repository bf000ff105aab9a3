// The comm calls the Win32 line port makes, the performance counter it
// times bits on, and the system timer's period. A seam so that the rate
// choice, the wake-up's break toggling and the program's timer period can
// be tested against a double of the driver.
//
// Each call is the Win32 function of that name, with its result; a failure
// leaves its code in GetLastError (the double sets it too).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "win32/port_probe_win32.h"

class CommCalls {
public:
    virtual ~CommCalls() = default;

    // CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, ...,
    // OPEN_EXISTING, `flags`); INVALID_HANDLE_VALUE on failure.
    virtual HANDLE create_file(const char* path, DWORD flags) = 0;
    virtual BOOL close_handle(HANDLE handle) = 0;
    virtual BOOL get_comm_state(HANDLE handle, DCB* dcb) = 0;
    virtual BOOL set_comm_state(HANDLE handle, DCB* dcb) = 0;
    virtual BOOL setup_comm(HANDLE handle, DWORD in_queue, DWORD out_queue) = 0;
    // SETDTR, SETBREAK, CLRBREAK, ...
    virtual BOOL escape_comm_function(HANDLE handle, DWORD function) = 0;
    virtual BOOL get_comm_timeouts(HANDLE handle, COMMTIMEOUTS* timeouts) = 0;
    virtual BOOL set_comm_timeouts(HANDLE handle, COMMTIMEOUTS* timeouts) = 0;
    virtual BOOL purge_comm(HANDLE handle, DWORD flags) = 0;
    // Waits until the bytes written have left (FlushFileBuffers).
    virtual BOOL flush_file_buffers(HANDLE handle) = 0;
    // Synchronous ReadFile and WriteFile.
    virtual BOOL write_file(HANDLE handle, const void* data, DWORD length, DWORD* written) = 0;
    virtual BOOL read_file(HANDLE handle, void* buffer, DWORD length, DWORD* got) = 0;
    // ReadFile and WriteFile on a handle opened with FILE_FLAG_OVERLAPPED,
    // waited for until done or until `stop` (a manual-reset event, or null)
    // is set; then the call is cancelled, keeps the count of what came so
    // far and fails with ERROR_OPERATION_ABORTED. A read ended by the total
    // time-out succeeds with what came (Wine fails it with ERROR_TIMEOUT).
    virtual BOOL read_overlapped(HANDLE handle, void* buffer, DWORD length, DWORD* got, HANDLE stop) = 0;
    virtual BOOL write_overlapped(HANDLE handle, const void* data, DWORD length, DWORD* written, HANDLE stop) = 0;
    virtual BOOL clear_comm_error(HANDLE handle) = 0;

    // Microseconds on the performance counter, and a sleep to a point on
    // it that ends early when `stop` (or null) is set: true then.
    virtual std::int64_t now_us() = 0;
    virtual bool sleep_until_us(std::int64_t t, HANDLE stop = nullptr) = 0;

    // Runs `work` on a thread of its own; null when no thread could be
    // made. join_thread waits for it to end and frees it.
    virtual void* start_thread(void (*work)(void*), void* context) = 0;
    virtual void join_thread(void* thread) = 0;

    // What a COM port is (`com_name` as "COM3"): its device instance ID from
    // SETUPAPI where a present device has that port name, else the name
    // itself (Wine's SETUPAPI lists none; a port of no device).
    virtual std::string device_identity(const std::string& com_name) = 0;
    // What SETUPAPI tells of it (com_port_info): its driver above all.
    virtual ComPortInfo port_info(const std::string& com_name) = 0;
    // Why an opened handle is no serial port, or empty (not_a_serial_port).
    virtual std::string not_a_serial_port(HANDLE handle) = 0;

    // timeBeginPeriod / timeEndPeriod: the resolution of Sleep and of the
    // timers, system-wide while asked for.
    virtual bool begin_timer_period(UINT ms) = 0;
    virtual void end_timer_period(UINT ms) = 0;
};

// The real calls.
CommCalls& system_comm_calls();

// A 1 ms timer period for as long as it lives. At Windows' default
// 15.625 ms a 10 ms pause sleeps 15.6 ms, and break edges 200 ms apart
// would be 8 % off.
class FineTimerPeriod {
public:
    explicit FineTimerPeriod(CommCalls& calls) : calls_(calls), held_(calls.begin_timer_period(1)) {}
    ~FineTimerPeriod()
    {
        if (held_)
            calls_.end_timer_period(1);
    }
    FineTimerPeriod(const FineTimerPeriod&) = delete;
    FineTimerPeriod& operator=(const FineTimerPeriod&) = delete;

private:
    CommCalls& calls_;
    bool held_;
};

// Below this rate a byte may be made by toggling the break condition; at
// and above it the driver's rate is used, whatever it is.
constexpr std::uint32_t win32_slowest_driver_rate = 300;

// How a byte at a rate below win32_slowest_driver_rate goes out, and why
// (for the adapter check: "driver FTSER2K, not the built-in UART: break
// toggling, whatever the driver says of 5 baud").
struct SlowRatePath {
    bool break_toggling = false;
    std::string why;
};

// The one decision, for the line port and the check alike. No USB serial
// driver is known to refuse 5 baud, and one that takes it may make
// another rate: the driver is believed only on the built-in UART
// (SETUPAPI's service `Serial`), where the rate read back decides. Every
// other driver SETUPAPI names gets break toggling whatever it says. A
// port SETUPAPI does not list (Wine's, a virtual port's) has the byte
// written plainly unless the driver refuses the rate: Wine takes 5 baud on
// a pseudo-terminal and reads back 38400, and the peer there takes the
// byte at any rate, so the read-back cannot decide.
// `set`: whether SetCommState took `baud`; `reported`: the rate
// GetCommState read back after it (0: not read).
SlowRatePath slow_rate_path(const ComPortInfo& port, std::uint32_t baud, bool set, std::uint32_t reported);

// Whether the read-back after a set of `baud` changes slow_rate_path's
// answer: on the built-in UART only, where the driver took the rate.
bool slow_rate_needs_read_back(const ComPortInfo& port, std::uint32_t baud, bool set);
