// The Win32 program: registers the window class, creates the main window
// and runs the message loop. The window procedure only hands each message
// to the core's handler for it.
#include <windows.h>

#include "serial/serial_line.h"
#include "shell/shell.h"
#include "win32/comm_calls.h"
#include "win32/file_sync_win32.h"
#include "win32/win32_devices.h"
#include "win32_host.h"

namespace {

// Outer size: frame, caption and menu bar included.
constexpr int window_width = 630;
constexpr int window_height = 585;

constexpr WORD menu_resource = 101;

Win32WindowHost host;
Win32LineDevices devices;
Win32FileSync file_sync;

} // namespace

LRESULT CALLBACK main_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_CREATE:
        host.window = window;
        on_create(host);
        return 0;
    case WM_DESTROY:
        on_destroy();
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        GdiSurface surface(dc, host.brushes);
        on_paint(surface);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_TIMER:
        on_timer();
        return 0;
    case WM_COMMAND:
        on_command(wparam);
        return 0;
    default:
        return DefWindowProcA(window, message, wparam, lparam);
    }
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show)
{
    // For the program's life: the 10 ms pause of each exchange is to sleep
    // 10 ms, not a 15.6 ms tick of the default period.
    FineTimerPeriod fine_timer(system_comm_calls());
    line_devices = &devices;
    log_file_sync = &file_sync;

    WNDCLASSA window_class{};
    window_class.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    window_class.lpfnWndProc = main_window_proc;
    window_class.hInstance = instance;
    // The resources hold no such icon: the class gets none, and the
    // system shows its default.
    window_class.hIcon = LoadIconA(instance, "IDI_ICON1");
    window_class.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    window_class.lpszMenuName = MAKEINTRESOURCEA(menu_resource);
    window_class.lpszClassName = window_class_name;
    if (!RegisterClassA(&window_class))
        return 0;

    host.instance = instance;
    HWND window = CreateWindowExA(0, window_class_name, window_class_name, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, window_width, window_height, nullptr, nullptr, instance, nullptr);
    // No window means no way to end through the destroy handling: a loop
    // now would wait for a quit that never comes.
    if (!window)
        return 1;
    ShowWindow(window, show);
    UpdateWindow(window);

    MSG message;
    BOOL got;
    while ((got = GetMessageA(&message, nullptr, 0, 0)) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return got < 0 ? 1 : static_cast<int>(message.wParam);
}
