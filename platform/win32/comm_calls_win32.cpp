#include "win32/comm_calls.h"

#include <mmsystem.h>

namespace {

class SystemCommCalls : public CommCalls {
public:
    SystemCommCalls()
    {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f); // never fails from Windows XP on
        frequency_ = f.QuadPart > 0 ? f.QuadPart : 1;
    }

    HANDLE create_file(const char* path, DWORD flags) override
    {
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

    std::int64_t now_us() override
    {
        LARGE_INTEGER c;
        QueryPerformanceCounter(&c);
        // Split so that the product does not overflow at high frequencies.
        return c.QuadPart / frequency_ * 1000000 + c.QuadPart % frequency_ * 1000000 / frequency_;
    }

    // Sleep for all but the last 2 ms (with the 1 ms period it wakes within
    // a millisecond or so), then yield until the counter gets there.
    void sleep_until_us(std::int64_t t) override
    {
        for (;;) {
            std::int64_t left = t - now_us();
            if (left <= 0)
                return;
            Sleep(left > 2000 ? static_cast<DWORD>((left - 2000) / 1000) : 0);
        }
    }

    bool begin_timer_period(UINT ms) override { return timeBeginPeriod(ms) == TIMERR_NOERROR; }
    void end_timer_period(UINT ms) override { timeEndPeriod(ms); }

private:
    std::int64_t frequency_ = 1;
};

SystemCommCalls system_calls;

} // namespace

CommCalls& system_comm_calls()
{
    return system_calls;
}
