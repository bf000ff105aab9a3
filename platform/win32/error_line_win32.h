// The system's text of a Win32 error as one line of a message: without the
// CR LF and the full stop FormatMessage ends it with ("File not found").
#pragma once

#include <windows.h>

#include <string>

std::string win32_error_line(DWORD error);
