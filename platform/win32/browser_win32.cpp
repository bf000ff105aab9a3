// The browser on Windows.
//   Implements: the page file in the user's temporary folder (GetTempPathA,
//   which is the user's own), owner-only, opened with ShellExecuteA.
//   Leaves out: nothing.
#include "browser.h"

#include <windows.h>
#include <shellapi.h>

#include "private_file.h"
#include "win32/error_line_win32.h"

bool open_in_browser(const std::string& url, std::string& file, std::string& error)
{
    char dir[MAX_PATH + 1];
    DWORD n = GetTempPathA(sizeof dir, dir);
    if (n == 0 || n > MAX_PATH) {
        error = "no temporary folder: " + win32_error_line(GetLastError());
        return false;
    }
    file = std::string(dir) + "dashvane-workshop-" + std::to_string(GetCurrentProcessId()) + ".html";
    if (!write_private_file(file, redirect_page(url), error)) {
        file.clear();
        return false;
    }
    // Above 32 is success; the value is no error code otherwise.
    auto result = reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result <= 32) {
        error = "the browser could not be started (ShellExecute: " + std::to_string(result) + ")";
        return false;
    }
    return true;
}

void remove_page_file(const std::string& file)
{
    if (!file.empty())
        DeleteFileA(file.c_str());
}
