/*
 * Supplies the host's system calls: error texts, path handling, file comparison and a pause. The
 * path functions work on the text alone and accept both slashes, while comparing files opens them.
 * Error texts start from the thread's last error, which win32_error_line sets first so that it can
 * share the same lookup.
 */
#include <windows.h>

#include "host_calls.h"
#include "win32/error_line_win32.h"

std::string system_error_text()
{
    char* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in the pointer,
    // hence the cast and the LocalFree below.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, GetLastError(),
                             LANG_USER_DEFAULT, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string result = n && text ? std::string(text, n) : std::string();
    if (text)
        LocalFree(text);
    return result;
}

std::string current_directory()
{
    char cwd[MAX_PATH + 1];
    DWORD n = GetCurrentDirectoryA(sizeof cwd, cwd);
    // A directory too long for the buffer returns the size needed, so it ends as an empty string,
    // like a failure.
    if (n == 0 || n >= sizeof cwd)
        return {};
    return std::string(cwd, n);
}

bool path_is_absolute(const std::string& path)
{
    // "C:\logs" passes, but "C:logs" does not: it depends on the current directory of that drive.
    bool drive = path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
    return drive || (!path.empty() && (path[0] == '\\' || path[0] == '/'));
}

std::string path_under(const std::string& dir, const std::string& name)
{
    bool ends = !dir.empty() && (dir.back() == '\\' || dir.back() == '/');
    return ends ? dir + name : dir + "\\" + name;
}

std::string::size_type file_name_start(const std::string& path)
{
    // "C:\logs\a.csv" gives 8; a path ending in a separator gives its full length, an empty name.
    std::string::size_type separator = path.find_last_of("/\\");
    if (separator == std::string::npos && path.size() >= 2 && path[1] == ':')
        return 2; // "C:drive.csv"
    return separator == std::string::npos ? 0 : separator + 1;
}

namespace {

// The volume and the file's index: msvcrt's stat gives every file inode 0.
bool file_identity(const std::string& path, BY_HANDLE_FILE_INFORMATION& info)
{
    // Access 0 asks for attributes only, so a file another program holds open can still be
    // identified; the backup flag lets directories be opened too.
    HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool known = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    return known;
}

} // namespace

bool same_file(const std::string& a, const std::string& b)
{
    BY_HANDLE_FILE_INFORMATION ia{}, ib{};
    // A path that cannot be opened, such as a file not made yet, equals nothing, not even itself.
    return file_identity(a, ia) && file_identity(b, ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

void pause_ms(unsigned ms)
{
    SleepEx(ms, FALSE);
}

std::string win32_error_line(DWORD error)
{
    SetLastError(error);
    std::string text = system_error_text();
    // "File not found.\r\n" loses its line end first, then the full stop.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text.empty() ? "error " + std::to_string(error) : text;
}

std::string terminal_not_a_line(const std::string&)
{
    // Nothing to refuse by its path: the console (CON) has no comm state,
    // and the opened port is refused as "a device, but not a serial port".
    return {};
}
