#include <windows.h>

#include "host_calls.h"
#include "win32/error_line_win32.h"

std::string system_error_text()
{
    char* text = nullptr;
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
    if (n == 0 || n >= sizeof cwd)
        return {};
    return std::string(cwd, n);
}

bool path_is_absolute(const std::string& path)
{
    bool drive = path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
    return drive || (!path.empty() && (path[0] == '\\' || path[0] == '/'));
}

std::string path_under(const std::string& dir, const std::string& name)
{
    bool ends = !dir.empty() && (dir.back() == '\\' || dir.back() == '/');
    return ends ? dir + name : dir + "\\" + name;
}

void pause_ms(unsigned ms)
{
    SleepEx(ms, FALSE);
}

std::string win32_error_line(DWORD error)
{
    SetLastError(error);
    std::string text = system_error_text();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text.empty() ? "error " + std::to_string(error) : text;
}
