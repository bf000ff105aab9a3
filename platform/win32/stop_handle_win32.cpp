// The console's Ctrl-C (and Ctrl-Break, its window closed, the session's
// end) is the stop: a manual-reset event that every wait of the headless
// program watches (stop_handle_win32.h). The Win32 program never installs
// it: it ends through its window.
#include <windows.h>

#include "stop_handle.h"
#include "win32/stop_handle_win32.h"

namespace {

HANDLE stop_event_handle = nullptr;
volatile LONG stop_number = 0;

// Runs on a thread of its own. The first event sets the stop; a second
// goes on to the default handler, which ends the program at once.
BOOL WINAPI on_console_event(DWORD type)
{
    LONG number = type == CTRL_C_EVENT ? 2 : 15; // as SIGINT, SIGTERM
    if (InterlockedCompareExchange(&stop_number, number, 0) != 0)
        return FALSE;
    SetEvent(stop_event_handle);
    return TRUE;
}

} // namespace

bool install_stop_signals()
{
    if (!stop_event_handle)
        stop_event_handle = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    return stop_event_handle && SetConsoleCtrlHandler(on_console_event, TRUE);
}

int stop_signal()
{
    return static_cast<int>(stop_number);
}

HANDLE stop_event()
{
    return stop_event_handle;
}

bool sleep_unless_stopped(unsigned ms)
{
    if (!stop_event_handle) {
        SleepEx(ms, FALSE);
        return false;
    }
    return WaitForSingleObject(stop_event_handle, ms) == WAIT_OBJECT_0;
}
