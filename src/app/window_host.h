// The window seam: everything the core asks of the one main window. The
// Win32, GTK and headless front ends implement it; tests use ScriptedHost.
//
// "Runs ... before it returns" marks the calls that re-enter the core
// synchronously, as SendMessageA and UpdateWindow do on Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "draw/surface.h"

// Message box styles and answers, with the values of the platform's MB_ and
// ID constants so the Win32 host passes them straight through.
enum BoxStyle : unsigned {
    BoxOk = 0x00,
    BoxYesNo = 0x04,
    BoxIconError = 0x10,
    BoxIconQuestion = 0x20,
    BoxIconInformation = 0x40,
};

enum BoxAnswer : int {
    AnswerOk = 1,
    AnswerYes = 6,
    AnswerNo = 7,
};

// Who owns a message box: the main window (disabled while the box is up)
// or nobody.
enum class BoxOwner { MainWindow, None };

class WindowHost {
public:
    virtual ~WindowHost() = default;

    // Modal: the box's own loop keeps delivering timer ticks and paints to
    // the core while it is up. Returns the button pressed.
    virtual int message_box(const char* text, const char* caption, unsigned style, BoxOwner owner) = 0;

    virtual void set_title(const char* title) = 0;

    // CreateSolidBrush: called once per palette colour at creation.
    virtual BrushRef create_solid_brush(Colour colour) = 0;

    // A fresh surface on the client area for drawing outside painting
    // (GetDC); every one taken is given back with release_surface.
    virtual Surface* get_surface() = 0;
    virtual void release_surface(Surface* surface) = 0;

    // Invalidate the whole client area without erasing, then update: runs
    // the paint handler before it returns.
    virtual void repaint_now() = 0;

    // Check mark of an item of the Logging popup (the third), by command id.
    virtual void check_menu_item(unsigned command, bool checked) = 0;

    // Creates and shows the port drop-down list, in its place in the
    // creation sequence. Hosts whose list always exists need not.
    virtual void create_port_list() {}
    // The port drop-down list, which keeps its entries sorted as texts.
    virtual void port_list_add(const char* text) = 0;
    virtual int port_list_count() = 0;
    virtual void port_list_select(int index) = 0;
    // The selected index, -1 when nothing is selected.
    virtual int port_list_selection() = 0;
    virtual std::string port_list_text(int index) = 0;

    // SendMessageA(main window, WM_COMMAND, wparam, port list): runs the
    // command handler before it returns.
    virtual void send_command(std::uintptr_t wparam) = 0;

    // Timer 1, 500 ms.
    virtual void start_timer() = 0;
    virtual void stop_timer() = 0;

    // SendMessageA(main window, WM_DESTROY): runs the destroy handler
    // before it returns.
    virtual void send_destroy() = 0;
    // PostQuitMessage: the message loop ends with this exit code.
    virtual void post_quit(int exit_code) = 0;

    // SleepEx(ms, FALSE): blocks, dispatches nothing.
    virtual void sleep_ms(unsigned ms) = 0;
    // Milliseconds on a monotonic clock, for waits bounded in time. The
    // default is the standard library's steady clock; a host on a virtual
    // clock gives its own.
    virtual std::int64_t now_ms();

    // The platform's text for the last error of a failed system call.
    virtual std::string last_error_text() = 0;
};

// The one main window, valid from the start of its creation.
extern WindowHost* main_window;

// The window class name and the title before an engine is chosen.
constexpr const char* window_class_name = "Dashvane V0.3";

// Where a port list that keeps its entries sorted as texts puts `text`:
// case-blind, as the Windows drop-down sorts, and after equal texts, so
// they keep the order they came in. For hosts that keep the list
// themselves.
std::size_t sorted_port_position(const std::vector<std::string>& entries, const std::string& text);
