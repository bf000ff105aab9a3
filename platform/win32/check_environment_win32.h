// Where the adapter check looks on Windows, and where it writes: SETUPAPI,
// the device's registry parameters and the comm calls of the port itself,
// all through the comm calls, replaceable by a test's double.
#pragma once

#include <cstdio>

// win32/comm_calls.h, not included here: it brings <windows.h>.
class CommCalls;
CommCalls& system_comm_calls();

struct CheckEnvironment {
    CommCalls* calls = &system_comm_calls();
    std::FILE* out = stdout; // the tables
    std::FILE* err = stderr; // one-line reasons for a port that is no port
};
