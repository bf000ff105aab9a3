// Where the adapter check looks and writes (CheckEnvironment): one per
// platform.
#pragma once

#ifdef _WIN32
#include "win32/check_environment_win32.h"
#else
#include "posix/check_environment_posix.h"
#endif
