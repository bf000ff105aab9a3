/*
 * Finds a free name by trying up to 100 suffixes built from the process id and a counter, and
 * later moves the finished file over the target.
 */
#include "temporary_file.h"

#include <windows.h>

#include <cstdio>

#include "win32/error_line_win32.h"

bool make_temporary_beside(const std::string& path, std::string& temporary, std::string& reason)
{
    // CREATE_NEW: a name another file already has is never taken.
    for (unsigned n = 0; n < 100; ++n) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%lu-%u.tmp", GetCurrentProcessId(), n);
        temporary = path + suffix;
        HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            return true;
        }
        // Only a name already in use leads to the next number; another error, such as a missing
        // directory, would come back for the other names too, so it ends the search at once.
        if (GetLastError() != ERROR_FILE_EXISTS) {
            reason = win32_error_line(GetLastError());
            return false;
        }
    }
    reason = "no free name beside it";
    return false;
}

bool replace_by(const std::string& temporary, const std::string& path, std::string& reason)
{
    if (MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING))
        return true;
    reason = win32_error_line(GetLastError());
    return false;
}
