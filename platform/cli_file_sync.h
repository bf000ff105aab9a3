// The log's file calls of the headless program (CliFileSync): one per
// platform.
#pragma once

#ifdef _WIN32
#include "win32/cli_file_sync_win32.h"
#else
#include "posix/cli_file_sync_posix.h"
#endif
