// The Win32 stop as an event, for the waits that watch it beside others
// (the line port's overlapped reads and writes, the slow byte's bit times).
#pragma once

#include <windows.h>

// Set from the stop on (manual reset); null before install_stop_signals.
HANDLE stop_event();
