// The output files on Windows: a regular file only is written over; a
// folder, a device name (NUL, CON, COM1) or a reparse point (a symbolic
// link, a junction) at the name is refused with its kind. The picture is
// made beside the name (CREATE_NEW, so no other file is taken) and moved
// over it; Ctrl-C, a closed console or the session's end remove it first.
#include "output_file.h"

#include <windows.h>

#include <cstdio>

#include "win32/error_line_win32.h"

namespace {

// The temporary being written, for the console's handler, which runs on a
// thread of its own.
char pending_temporary[MAX_PATH + 32];
volatile LONG temporary_pending = 0;

BOOL WINAPI remove_temporary(DWORD)
{
    if (InterlockedCompareExchange(&temporary_pending, 0, 1) == 1)
        DeleteFileA(pending_temporary);
    return FALSE; // the next handler, or the default one, ends the program
}

class TemporaryGuard {
public:
    explicit TemporaryGuard(const std::string& temporary)
    {
        std::snprintf(pending_temporary, sizeof pending_temporary, "%s", temporary.c_str());
        InterlockedExchange(&temporary_pending, temporary.size() < sizeof pending_temporary ? 1 : 0);
        hooked_ = SetConsoleCtrlHandler(remove_temporary, TRUE) != 0;
    }
    ~TemporaryGuard()
    {
        if (hooked_)
            SetConsoleCtrlHandler(remove_temporary, FALSE);
        InterlockedExchange(&temporary_pending, 0);
    }
    TemporaryGuard(const TemporaryGuard&) = delete;
    TemporaryGuard& operator=(const TemporaryGuard&) = delete;

private:
    bool hooked_ = false;
};

} // namespace

std::string not_a_regular_file(const std::string& path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
            return "a symbolic link, not a regular file";
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            return "a directory, not a regular file";
    }
    // A device's name (NUL, CON, COM1, \\.\COM3) opens the device itself.
    HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {}; // nothing there (or unreadable: the open says why)
    DWORD type = GetFileType(file);
    CloseHandle(file);
    if (type == FILE_TYPE_CHAR)
        return "a character device, not a regular file";
    if (type == FILE_TYPE_PIPE)
        return "a pipe, not a regular file";
    return {};
}

bool may_replace(const std::string& path, std::string& error)
{
    std::string problem = not_a_regular_file(path);
    if (!problem.empty())
        error = "cannot write " + path + ": " + problem;
    return problem.empty();
}

std::string existing_output_problem(const std::string& path, bool force, const char* other)
{
    std::string error;
    if (!may_replace(path, error))
        return error;
    if (!force && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES)
        return path + " exists; give --force to replace it, or another file with " + other;
    return std::string();
}

namespace {

// A new, empty file of its own name beside `path`; false with `error`.
bool make_temporary_beside(const std::string& path, std::string& temporary, std::string& error)
{
    for (unsigned n = 0; n < 100; ++n) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%lu-%u.tmp", GetCurrentProcessId(), n);
        temporary = path + suffix;
        HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            return true;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) {
            error = "cannot write " + path + ": " + win32_error_line(GetLastError());
            return false;
        }
    }
    error = "cannot write " + path + ": no free name beside it";
    return false;
}

} // namespace

bool can_write_beside(const std::string& path, std::string& error)
{
    std::string temporary;
    if (!make_temporary_beside(path, temporary, error))
        return false;
    DeleteFileA(temporary.c_str());
    return true;
}

bool replace_file(const std::string& path,
                  const std::function<bool(const std::string& temporary, std::string& error)>& write,
                  std::string& error)
{
    if (!may_replace(path, error))
        return false;
    std::string temporary;
    if (!make_temporary_beside(path, temporary, error))
        return false;
    TemporaryGuard guard(temporary);
    std::string reason;
    if (!write(temporary, reason)) {
        DeleteFileA(temporary.c_str());
        error = "cannot write " + path + ": " + reason;
        return false;
    }
    // Checked again just before: what came to the name meanwhile is not
    // replaced either.
    std::string problem = not_a_regular_file(path);
    if (!problem.empty() || !MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        error = "cannot write " + path + ": " + (problem.empty() ? win32_error_line(GetLastError()) : problem);
        DeleteFileA(temporary.c_str());
        return false;
    }
    return true;
}
