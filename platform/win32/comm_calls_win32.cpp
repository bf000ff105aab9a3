/*
 * Carries out the line port's comm calls on the real system and decides how a byte at a very low
 * rate is sent. One shared object forwards to Win32 and adds what the plain calls lack: overlapped
 * transfers that a stop event can end, waits timed on the performance counter, and threads that
 * own their start data. The timer functions are loaded on first use, and a failed load only means
 * that no finer period is granted. The rate decision at the end touches no device: it works from
 * the port's driver data and the results passed in.
 */
#include "win32/comm_calls.h"

#include <mmsystem.h>

#include <string>

#include "rate_notice.h"
#include "win32/port_probe_win32.h"

namespace {

// winmm.dll is no KnownDLL: loaded by name, as an import is, it would be
// looked for in the program's folder first, where a planted one would run.
// From System32 only, and its two timer calls looked up there.
struct SystemWinmm {
    using Period = MMRESULT(WINAPI*)(UINT);
    // Both stay null when the library or its entry is not found; the callers test for that. The
    // library is not unloaded, so the pointers stay good.
    Period begin = nullptr, end = nullptr;

    SystemWinmm()
    {
        HMODULE winmm = LoadLibraryExA("winmm.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!winmm) {
            // Windows 7 without its loader update refuses the flag.
            char folder[MAX_PATH];
            // On success this is the length without the NUL; for a buffer too small it is the size
            // needed, hence the upper bound.
            UINT n = GetSystemDirectoryA(folder, MAX_PATH);
            if (n > 0 && n < MAX_PATH)
                winmm = LoadLibraryA((std::string(folder, n) + "\\winmm.dll").c_str());
        }
        if (winmm) {
            begin = reinterpret_cast<Period>(reinterpret_cast<void*>(GetProcAddress(winmm, "timeBeginPeriod")));
            end = reinterpret_cast<Period>(reinterpret_cast<void*>(GetProcAddress(winmm, "timeEndPeriod")));
        }
    }
};

const SystemWinmm& system_winmm()
{
    static const SystemWinmm winmm;
    return winmm;
}

// One overlapped call and its event.
struct Pending {
    OVERLAPPED overlapped{};
    HANDLE event;

    // Manual reset, because finish may wait on the event and GetOverlappedResult then relies on it
    // too: an auto-reset event would be used up by the first wait.
    Pending() : event(CreateEventA(nullptr, TRUE, FALSE, nullptr)) { overlapped.hEvent = event; }
    ~Pending()
    {
        if (event)
            CloseHandle(event);
    }

    // `started`: what ReadFile or WriteFile returned.
    BOOL finish(HANDLE handle, BOOL started, DWORD* count, HANDLE stop)
    {
        // A real failure leaves nothing pending, so there is nothing to wait for or cancel, and
        // the caller's count stays 0.
        if (!started && GetLastError() != ERROR_IO_PENDING)
            return FALSE;
        if (!started) {
            HANDLE events[2] = {event, stop};
            // A null stop is left out of the wait. With both events set the lower index wins, so a
            // transfer that is already done is not cancelled. CancelIo reaches only requests of
            // the calling thread, which is the one that started this transfer.
            if (WaitForMultipleObjects(stop ? 2 : 1, events, FALSE, INFINITE) == WAIT_OBJECT_0 + 1)
                CancelIo(handle);
        }
        // Waits even after a cancel: the driver may use the OVERLAPPED and the caller's buffer
        // until the request has ended, and both may be gone once this returns. The count then
        // holds what was moved before the cancel.
        BOOL done = GetOverlappedResult(handle, &overlapped, count, TRUE);
        if (!done && GetLastError() == ERROR_TIMEOUT)
            return TRUE;
        return done;
    }
};

// CreateThread passes a single pointer, so the function and its context travel together in a heap
// block that the new thread frees.
struct Job {
    void (*work)(void*);
    void* context;
};

DWORD WINAPI run_job(void* parameter)
{
    Job job = *static_cast<Job*>(parameter);
    delete static_cast<Job*>(parameter);
    job.work(job.context);
    return 0;
}

class SystemCommCalls : public CommCalls {
public:
    SystemCommCalls()
    {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f); // never fails from Windows XP on
        // Used as a divisor in now_us, so it must not be 0.
        frequency_ = f.QuadPart > 0 ? f.QuadPart : 1;
    }

    HANDLE create_file(const char* path, DWORD flags) override
    {
        // Share mode 0 makes the open exclusive: a second open of the port fails while this handle
        // lives.
        return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags, nullptr);
    }
    BOOL close_handle(HANDLE handle) override { return CloseHandle(handle); }
    BOOL get_comm_state(HANDLE handle, DCB* dcb) override { return GetCommState(handle, dcb); }
    BOOL set_comm_state(HANDLE handle, DCB* dcb) override { return SetCommState(handle, dcb); }
    BOOL setup_comm(HANDLE handle, DWORD in_queue, DWORD out_queue) override
    {
        return SetupComm(handle, in_queue, out_queue);
    }
    BOOL escape_comm_function(HANDLE handle, DWORD function) override
    {
        return EscapeCommFunction(handle, function);
    }
    BOOL get_comm_timeouts(HANDLE handle, COMMTIMEOUTS* timeouts) override
    {
        return GetCommTimeouts(handle, timeouts);
    }
    BOOL set_comm_timeouts(HANDLE handle, COMMTIMEOUTS* timeouts) override
    {
        return SetCommTimeouts(handle, timeouts);
    }
    BOOL purge_comm(HANDLE handle, DWORD flags) override { return PurgeComm(handle, flags); }
    BOOL flush_file_buffers(HANDLE handle) override { return FlushFileBuffers(handle); }
    BOOL write_file(HANDLE handle, const void* data, DWORD length, DWORD* written) override
    {
        return WriteFile(handle, data, length, written, nullptr);
    }
    BOOL read_file(HANDLE handle, void* buffer, DWORD length, DWORD* got) override
    {
        return ReadFile(handle, buffer, length, got, nullptr);
    }
    BOOL read_overlapped(HANDLE handle, void* buffer, DWORD length, DWORD* got, HANDLE stop) override
    {
        Pending io;
        *got = 0;
        if (!io.event)
            return FALSE;
        return io.finish(handle, ReadFile(handle, buffer, length, nullptr, &io.overlapped), got, stop);
    }
    BOOL write_overlapped(HANDLE handle, const void* data, DWORD length, DWORD* written, HANDLE stop) override
    {
        Pending io;
        *written = 0;
        if (!io.event)
            return FALSE;
        return io.finish(handle, WriteFile(handle, data, length, nullptr, &io.overlapped), written, stop);
    }
    BOOL clear_comm_error(HANDLE handle) override
    {
        DWORD errors = 0;
        COMSTAT status{};
        // Only success or failure is passed on; the line port takes a failure as a hint that the
        // device has gone.
        return ClearCommError(handle, &errors, &status);
    }

    std::int64_t now_us() override
    {
        // At 10,000,000 ticks a second, a count of 25,000,003 gives 2 whole seconds, or 2,000,000
        // us, plus 5,000,003 * 1,000,000 / 10,000,000 = 500,000 us.
        LARGE_INTEGER c;
        QueryPerformanceCounter(&c);
        // Split so that the product does not overflow at high frequencies.
        return c.QuadPart / frequency_ * 1000000 + c.QuadPart % frequency_ * 1000000 / frequency_;
    }

    // Sleep for all but the last 2 ms (with the 1 ms period it wakes within
    // a millisecond or so), then yield until the counter gets there.
    bool sleep_until_us(std::int64_t t, HANDLE stop) override
    {
        for (;;) {
            std::int64_t left = t - now_us();
            // A time already past returns false at once, without a look at stop.
            if (left <= 0)
                return false;
            // With 10,000 us left this sleeps 8 ms and measures again; below 3,000 us it comes to
            // 0, which yields or just polls stop.
            DWORD ms = left > 2000 ? static_cast<DWORD>((left - 2000) / 1000) : 0;
            if (!stop)
                Sleep(ms);
            else if (WaitForSingleObject(stop, ms) == WAIT_OBJECT_0)
                return true;
        }
    }

    void* start_thread(void (*work)(void*), void* context) override
    {
        auto* job = new Job{work, context};
        HANDLE thread = CreateThread(nullptr, 0, run_job, job, 0, nullptr);
        // run_job will not run, so the block it would have freed is freed here.
        if (!thread)
            delete job;
        return thread;
    }
    void join_thread(void* thread) override
    {
        // Closes the handle as well, so each thread may be joined just once.
        WaitForSingleObject(static_cast<HANDLE>(thread), INFINITE);
        CloseHandle(static_cast<HANDLE>(thread));
    }

    std::string device_identity(const std::string& com_name) override
    {
        ComPortInfo info = com_port_info(com_name);
        return info.present && !info.instance_id.empty() ? info.instance_id : com_name;
    }
    ComPortInfo port_info(const std::string& com_name) override { return com_port_info(com_name); }
    // Without the leading :: the member would call itself.
    std::string not_a_serial_port(HANDLE handle) override { return ::not_a_serial_port(handle); }

    bool begin_timer_period(UINT ms) override
    {
        // True only when the period was really taken, since each success must be matched by one
        // end call with the same ms.
        return system_winmm().begin && system_winmm().begin(ms) == TIMERR_NOERROR;
    }
    void end_timer_period(UINT ms) override
    {
        if (system_winmm().end)
            system_winmm().end(ms);
    }

private:
    std::int64_t frequency_ = 1;
};

SystemCommCalls system_calls;

} // namespace

CommCalls& system_comm_calls()
{
    return system_calls;
}

namespace {

bool builtin_uart(const ComPortInfo& port)
{
    return port.present && port.service == "Serial";
}

} // namespace

bool slow_rate_needs_read_back(const ComPortInfo& port, std::uint32_t baud, bool set)
{
    return baud < win32_slowest_driver_rate && set && builtin_uart(port);
}

SlowRatePath slow_rate_path(const ComPortInfo& port, std::uint32_t baud, bool set, std::uint32_t reported)
{
    if (baud >= win32_slowest_driver_rate)
        return {};
    const std::string rate = std::to_string(baud) + " baud";
    if (builtin_uart(port)) {
        const std::string why = "the built-in UART (driver Serial)";
        // At 5 baud, a reported 5 means a plain write, while a reported 38400 falls through to
        // break toggling.
        if (set && rate_close_enough(baud, reported))
            return {false, why + " and the driver makes " + rate + ": the address byte is written plainly"};
        if (set)
            return {true, why + ", but the driver reports " + std::to_string(reported) + " baud for " +
                              std::to_string(baud) + ": break toggling"};
        return {true, why + ", but the driver refuses " + rate + ": break toggling"};
    }
    if (port.present) {
        const std::string driver = port.service.empty() ? "unknown" : port.service;
        return {true, "driver " + driver + ", not the built-in UART: break toggling, whatever the driver says of " + rate};
    }
    const std::string why = "not listed by SETUPAPI";
    if (!set)
        return {true, why + ", and the driver refuses " + rate + ": break toggling"};
    std::string taken = why + ", and the driver takes " + rate;
    // Here the reported rate only adds to the text; a 0, meaning not read, is left out.
    if (reported && reported != baud)
        taken += " (it reports " + std::to_string(reported) + " baud)";
    return {false, taken + ": the address byte is written plainly"};
}
