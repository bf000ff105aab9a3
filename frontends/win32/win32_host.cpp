/*
 * Carries out the core's window requests as direct Win32 calls on the main window and its child
 * combo box. The window handle must be set before those calls, and create_port_list() must run
 * before the other port list calls. A pool of surfaces is kept between calls: get_surface() takes
 * a device context and release_surface() gives it back, so the two go in pairs.
 */
#include "win32_host.h"

#include "shell/shell.h"
#include "host_calls.h"
#include "win32/win32_devices.h"

namespace {

// The port list: child of the main window at the top left, its list
// dropping down to 200 pixels.
constexpr int port_list_left = 20;
constexpr int port_list_top = 6;
constexpr int port_list_width = 190;
constexpr int port_list_height = 200;

constexpr UINT_PTR tick_timer = 1;
constexpr UINT tick_period_ms = 500;

// The Logging popup, found by its place in the menu bar.
constexpr int logging_popup = 2;

} // namespace

int Win32WindowHost::message_box(const char* text, const char* caption, unsigned style, BoxOwner owner)
{
    return MessageBoxA(owner == BoxOwner::MainWindow ? window : nullptr, text, caption, style);
}

void Win32WindowHost::set_title(const char* title)
{
    SetWindowTextA(window, title);
}

BrushRef Win32WindowHost::create_solid_brush(Colour colour)
{
    return brushes.create_solid(colour);
}

Surface* Win32WindowHost::get_surface()
{
    HDC dc = GetDC(window);
    // A surface given back earlier is reused with the new DC; the list grows only when all are
    // out.
    for (Lent& lent : lent_) {
        if (!lent.out) {
            lent.out = true;
            lent.surface->attach(dc);
            return lent.surface.get();
        }
    }
    // The unique_ptr keeps the address of a lent surface valid when the vector reallocates.
    lent_.push_back(Lent{std::make_unique<GdiSurface>(dc, brushes), true});
    return lent_.back().surface.get();
}

void Win32WindowHost::release_surface(Surface* surface)
{
    // Matched by address among those out, so giving a surface back twice changes nothing.
    for (Lent& lent : lent_) {
        if (lent.out && lent.surface.get() == surface) {
            ReleaseDC(window, lent.surface->dc());
            lent.surface->attach(nullptr);
            lent.out = false;
            return;
        }
    }
}

void Win32WindowHost::repaint_now()
{
    // FALSE skips the background erase; UpdateWindow then sends WM_PAINT straight to the window
    // procedure, past the message queue.
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
}

void Win32WindowHost::check_menu_item(unsigned command, bool checked)
{
    CheckMenuItem(GetSubMenu(GetMenu(window), logging_popup), command,
                  MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

void Win32WindowHost::create_port_list()
{
    port_list = CreateWindowExA(0, "COMBOBOX", nullptr,
                                WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | CBS_SORT | CBS_HASSTRINGS,
                                port_list_left, port_list_top, port_list_width, port_list_height, window,
                                reinterpret_cast<HMENU>(static_cast<UINT_PTR>(port_list_id)), instance, nullptr);
    ShowWindow(port_list, SW_SHOW);
}

void Win32WindowHost::port_list_add(const char* text)
{
    // The list is sorted, so an index holds only until the next addition: adding COM1 to a list of
    // COM3 alone moves COM3 from 0 to 1.
    SendMessageA(port_list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}

int Win32WindowHost::port_list_count()
{
    LRESULT count = SendMessageA(port_list, CB_GETCOUNT, 0, 0);
    return count == CB_ERR ? 0 : static_cast<int>(count);
}

void Win32WindowHost::port_list_select(int index)
{
    SendMessageA(port_list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

int Win32WindowHost::port_list_selection()
{
    // With nothing selected this is CB_ERR, which is -1.
    return static_cast<int>(SendMessageA(port_list, CB_GETCURSEL, 0, 0));
}

std::string Win32WindowHost::port_list_text(int index)
{
    // Asked for its length first, so an entry of any length fits.
    LRESULT length = SendMessageA(port_list, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == CB_ERR)
        return std::string();
    // CB_GETLBTEXT also writes a terminating null: "COM3" needs 5 bytes, and the resize below cuts
    // the string back to 4.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    LRESULT got = SendMessageA(port_list, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&text[0]));
    text.resize(got == CB_ERR ? 0 : static_cast<std::size_t>(got));
    return text;
}

void Win32WindowHost::send_command(std::uintptr_t wparam)
{
    SendMessageA(window, WM_COMMAND, wparam, reinterpret_cast<LPARAM>(port_list));
}

void Win32WindowHost::start_timer()
{
    // Starting again with the same id replaces the running timer, so there is still one, its
    // period begun anew.
    SetTimer(window, tick_timer, tick_period_ms, nullptr);
}

void Win32WindowHost::stop_timer()
{
    KillTimer(window, tick_timer);
}

void Win32WindowHost::send_destroy()
{
    SendMessageA(window, WM_DESTROY, 0, 0);
}

void Win32WindowHost::post_quit(int exit_code)
{
    PostQuitMessage(exit_code);
}

void Win32WindowHost::sleep_ms(unsigned ms)
{
    SleepEx(ms, FALSE);
}

std::string Win32WindowHost::last_error_text()
{
    return system_error_text();
}
