// The main window as the core sees it: the Win32 WindowHost.
//   Implements: everything the core asks: message boxes, the title, GDI
//   surfaces (GetDC), repaint, menu check marks, the port list (a sorted
//   combo box), the timer (SetTimer), sent messages, the quit, sleep, the
//   last error's text (host_calls.h).
//   Leaves out: the status line, the stop handle (the window's close ends
//   the program), the port watcher.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "app/window_host.h"
#include "gdi/surface_gdi.h"

class Win32WindowHost : public WindowHost {
public:
    // Set by WinMain before the window exists; the port list is its child.
    HINSTANCE instance = nullptr;
    // Set at the start of WM_CREATE, so the core can use the host from
    // the first step of its creation sequence.
    HWND window = nullptr;
    HWND port_list = nullptr;
    GdiBrushes brushes;

    int message_box(const char* text, const char* caption, unsigned style, BoxOwner owner) override;
    void set_title(const char* title) override;
    BrushRef create_solid_brush(Colour colour) override;
    Surface* get_surface() override;
    void release_surface(Surface* surface) override;
    void repaint_now() override;
    void check_menu_item(unsigned command, bool checked) override;
    void create_port_list() override;
    void port_list_add(const char* text) override;
    int port_list_count() override;
    void port_list_select(int index) override;
    int port_list_selection() override;
    std::string port_list_text(int index) override;
    void send_command(std::uintptr_t wparam) override;
    void start_timer() override;
    void stop_timer() override;
    void send_destroy() override;
    void post_quit(int exit_code) override;
    void sleep_ms(unsigned ms) override;
    std::string last_error_text() override;

private:
    // GetDC surfaces, reused: a tick takes and gives back the same ones.
    struct Lent {
        std::unique_ptr<GdiSurface> surface;
        bool out = false;
    };
    std::vector<Lent> lent_;
};
