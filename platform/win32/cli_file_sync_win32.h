// The log's file calls of the headless program on Windows.
#pragma once

#include "win32/file_sync_win32.h"

using CliFileSync = Win32FileSync;
