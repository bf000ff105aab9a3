// Nothing raises the stop yet: the Win32 program ends through its window,
// and the headless program on Windows will hook the console's Ctrl-C here.
#include <windows.h>

#include "stop_handle.h"

bool install_stop_signals()
{
    return true;
}

int stop_signal()
{
    return 0;
}

bool sleep_unless_stopped(unsigned ms)
{
    SleepEx(ms, FALSE);
    return false;
}
