#include "kept_log.h"

#include <windows.h>

#include "win32/error_line_win32.h"

std::string output_file_problem(const std::string& path, bool force, const char* other)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return std::string(); // nothing there (or unreadable: the open says why)
    if (!force)
        return path + " exists; give --force to replace it, or another file with " + other;
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT))
        return path + " is not a regular file; --force replaces only one, name another file with " + other;
    return std::string();
}

bool claim_log_file(const std::string& path, bool force, std::string& error)
{
    if (force) {
        error = output_file_problem(path, force, "--output");
        if (!error.empty())
            return false;
    }
    // Created here, exclusively (CREATE_NEW), so that no file that appeared
    // meanwhile is replaced either; the log then opens the empty file.
    // With --force nothing is emptied before the log itself opens it.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, force ? OPEN_ALWAYS : CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_FILE_EXISTS)
            error = path + " exists; give --force to replace it, or another file with --output";
        else
            error = "cannot write " + path + ": " + win32_error_line(GetLastError());
        return false;
    }
    // A name that is a device (NUL, COM1) opens as one.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        error = path + " is not a regular file; --force replaces only one, name another file with --output";
        return false;
    }
    CloseHandle(file);
    return true;
}
