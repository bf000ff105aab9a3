// winctl: looks at and drives dashvane.exe from another Wine process, for
// what keys cannot reach (grayed popups) or show (message box texts).
//
//   winctl title               the main window's title
//   winctl post ID             posts WM_COMMAND ID to the main window
//   winctl boxes               each open message box: caption, text, owner
//   winctl press CAPTION [ok|yes|no]   presses a button of that box
//   winctl ports               the port list, the selected entry marked "*"
//   winctl menu                the menu resource: popups, items, ids, states
//   winctl layout              window size, class, port list geometry
//   winctl client              the main window's client area: WIDTHxHEIGHT
//   winctl controls TITLE      the visible controls of the window TITLE (an
//                              installer's page): class, text, a check box's state
//   winctl click TITLE LABEL   clicks the enabled button LABEL of that window
//
// Exit code 0 when done, 2 when the window or box is not there, 1 on a
// wrong command line.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const main_class = "Dashvane V0.3";
constexpr int port_list_id = 30001;
constexpr WORD menu_resource = 101;
constexpr UINT reply_ms = 5000; // a hung program must not hang the tests

HWND main_window() { return FindWindowA(main_class, nullptr); }

std::string text_of(HWND window)
{
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, reply_ms, &length))
        return std::string();
    std::string text(length + 1, '\0');
    DWORD_PTR got = 0;
    SendMessageTimeoutA(window, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(&text[0]), SMTO_ABORTIFHUNG,
                        reply_ms, &got);
    text.resize(got);
    return text;
}

// One line per item: control characters shown as C escapes.
std::string escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
    return out;
}

std::string class_of(HWND window)
{
    char name[256] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

// Callbacks are named CALLBACK functions, not lambdas: a lambda's
// conversion gives the default calling convention, which on 32-bit
// Windows is not the one the system calls back with.
BOOL CALLBACK add_if_box(HWND window, LPARAM found)
{
    if (IsWindowVisible(window) && class_of(window) == "#32770")
        reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
    return TRUE;
}

std::vector<HWND> message_boxes()
{
    std::vector<HWND> found;
    EnumWindows(add_if_box, reinterpret_cast<LPARAM>(&found));
    return found;
}

BOOL CALLBACK take_static_text(HWND child, LPARAM result)
{
    auto* out = reinterpret_cast<std::string*>(result);
    if (class_of(child) == "Static") {
        *out = text_of(child);
        if (!out->empty())
            return FALSE;
    }
    return TRUE;
}

// The box's text is its static control with text; the icon's static has none.
std::string box_text(HWND box)
{
    HWND text = GetDlgItem(box, 0xFFFF);
    if (text)
        return text_of(text);
    std::string result;
    EnumChildWindows(box, take_static_text, reinterpret_cast<LPARAM>(&result));
    return result;
}

int list_boxes()
{
    HWND main = main_window();
    for (HWND box : message_boxes()) {
        HWND owner = GetWindow(box, GW_OWNER);
        std::printf("%s\t%s\t%s\n", escaped(text_of(box)).c_str(), escaped(box_text(box)).c_str(),
                    !owner ? "unowned" : owner == main ? "owned" : "other owner");
    }
    return 0;
}

int press(const char* caption, const char* button)
{
    int id = IDOK;
    if (!std::strcmp(button, "yes"))
        id = IDYES;
    else if (!std::strcmp(button, "no"))
        id = IDNO;
    else if (std::strcmp(button, "ok"))
        return 1;
    for (HWND box : message_boxes()) {
        if (text_of(box) != caption)
            continue;
        HWND control = GetDlgItem(box, id);
        if (!control)
            return 2;
        DWORD_PTR ignored;
        SendMessageTimeoutA(control, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, reply_ms, &ignored);
        return 0;
    }
    return 2;
}

// The list's text crosses processes in UTF-16: Wine does not convert an
// ANSI CB_GETLBTEXT sent from another process.
std::string entry_text(HWND list, WPARAM index)
{
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(list, CB_GETLBTEXTLEN, index, 0, SMTO_ABORTIFHUNG, reply_ms, &length) ||
        static_cast<LONG_PTR>(length) < 0)
        return std::string();
    std::wstring wide(length + 1, L'\0');
    DWORD_PTR got = 0;
    SendMessageTimeoutW(list, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(&wide[0]), SMTO_ABORTIFHUNG, reply_ms,
                        &got);
    wide.resize(static_cast<LONG_PTR>(got) < 0 ? 0 : got);
    std::string text(wide.size() * 2 + 1, '\0');
    int n = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), static_cast<int>(wide.size()), &text[0],
                                static_cast<int>(text.size()), nullptr, nullptr);
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return text;
}

int list_ports()
{
    HWND list = GetDlgItem(main_window(), port_list_id);
    if (!list)
        return 2;
    DWORD_PTR count = 0;
    DWORD_PTR selected = 0;
    SendMessageTimeoutA(list, CB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, reply_ms, &count);
    SendMessageTimeoutA(list, CB_GETCURSEL, 0, 0, SMTO_ABORTIFHUNG, reply_ms, &selected);
    for (DWORD_PTR i = 0; i < count; ++i)
        std::printf("%s %s\n", i == selected ? "*" : "-", entry_text(list, i).c_str());
    return 0;
}

std::string states(UINT state)
{
    std::string out = (state & MF_GRAYED) ? "grayed" : (state & MF_DISABLED) ? "disabled" : "enabled";
    if (state & MF_CHECKED)
        out += " checked";
    return out;
}

void dump_menu(HMENU menu, int depth)
{
    int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        char text[256] = {};
        MENUITEMINFOA info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING;
        info.dwTypeData = text;
        info.cch = sizeof text - 1;
        GetMenuItemInfoA(menu, static_cast<UINT>(i), TRUE, &info);
        std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
        UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
        if (info.fType & MFT_SEPARATOR)
            std::printf("%sseparator\n", indent.c_str());
        else if (info.hSubMenu)
            std::printf("%spopup \"%s\" %s\n", indent.c_str(), text, states(state).c_str());
        else
            std::printf("%s%u \"%s\" %s\n", indent.c_str(), info.wID, text, states(state).c_str());
        if (info.hSubMenu)
            dump_menu(info.hSubMenu, depth + 1);
    }
}

// Another process's menu cannot be read under Wine (its items live in that
// process), so the menu is loaded from the same program file: the resource
// the window class names. The window must carry a menu bar all the same.
int list_menu()
{
    HWND main = main_window();
    if (!main || !GetMenu(main))
        return 2;
    DWORD process_id = 0;
    GetWindowThreadProcessId(main, &process_id);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
    char path[MAX_PATH] = {};
    DWORD size = sizeof path;
    BOOL named = process && QueryFullProcessImageNameA(process, 0, path, &size);
    if (process)
        CloseHandle(process);
    HMODULE program = named ? LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE) : nullptr;
    HMENU menu = program ? LoadMenuA(program, MAKEINTRESOURCEA(menu_resource)) : nullptr;
    if (!menu)
        return 2;
    dump_menu(menu, 0);
    return 0;
}

int show_layout()
{
    HWND main = main_window();
    HWND list = GetDlgItem(main, port_list_id);
    if (!main || !list)
        return 2;
    RECT outer;
    GetWindowRect(main, &outer);
    std::printf("window %ldx%ld style 0x%08lx exstyle 0x%08lx\n", outer.right - outer.left,
                outer.bottom - outer.top, static_cast<unsigned long>(GetWindowLongA(main, GWL_STYLE)),
                static_cast<unsigned long>(GetWindowLongA(main, GWL_EXSTYLE)));
    std::printf("class \"%s\" style 0x%04lx\n", class_of(main).c_str(),
                static_cast<unsigned long>(GetClassLongA(main, GCL_STYLE)));
    RECT box;
    GetWindowRect(list, &box);
    POINT at{box.left, box.top};
    ScreenToClient(main, &at);
    // The height given at creation covers the field and its dropped list;
    // Wine reports the dropped list's height alone.
    RECT dropped{};
    DWORD_PTR ignored;
    SendMessageTimeoutA(list, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped), SMTO_ABORTIFHUNG,
                        reply_ms, &ignored);
    std::printf("port list \"%s\" at %ld,%ld size %ldx%ld style 0x%08lx\n", class_of(list).c_str(), at.x, at.y,
                box.right - box.left, (box.bottom - box.top) + (dropped.bottom - dropped.top),
                static_cast<unsigned long>(GetWindowLongA(list, GWL_STYLE)));
    return 0;
}

BOOL CALLBACK add_if_visible(HWND child, LPARAM found)
{
    if (IsWindowVisible(child))
        reinterpret_cast<std::vector<HWND>*>(found)->push_back(child);
    return TRUE;
}

struct TitleSearch {
    std::string title;
    HWND found;
};

// NSIS ends its caption with a space: titles compare without trailing ones.
BOOL CALLBACK take_if_titled(HWND window, LPARAM search)
{
    auto* wanted = reinterpret_cast<TitleSearch*>(search);
    std::string title = text_of(window);
    title.erase(title.find_last_not_of(' ') + 1);
    if (IsWindowVisible(window) && title == wanted->title) {
        wanted->found = window;
        return FALSE;
    }
    return TRUE;
}

// The visible top-level window with that title, or none.
HWND window_titled(const char* title)
{
    TitleSearch search{title, nullptr};
    EnumWindows(take_if_titled, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::vector<HWND> visible_controls(HWND window)
{
    std::vector<HWND> found;
    EnumChildWindows(window, add_if_visible, reinterpret_cast<LPARAM>(&found));
    return found;
}

// A control's text as it reads, without the "&" before its access key.
std::string label_of(HWND control)
{
    std::string label;
    for (char c : text_of(control))
        if (c != '&')
            label += c;
    return label;
}

bool is_check_box(HWND control)
{
    LONG type = GetWindowLongA(control, GWL_STYLE) & BS_TYPEMASK;
    return class_of(control) == "Button" && (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX);
}

int list_controls(const char* title)
{
    HWND window = window_titled(title);
    if (!window)
        return 2;
    for (HWND control : visible_controls(window)) {
        std::string line = class_of(control) + "\t" + escaped(label_of(control));
        if (is_check_box(control)) {
            DWORD_PTR state = BST_UNCHECKED;
            SendMessageTimeoutA(control, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, reply_ms, &state);
            line += state == BST_CHECKED ? "\tticked" : "\tunticked";
        }
        std::printf("%s\n", line.c_str());
    }
    return 0;
}

int click(const char* title, const char* label)
{
    HWND window = window_titled(title);
    if (!window)
        return 2;
    for (HWND control : visible_controls(window)) {
        if (class_of(control) == "Button" && IsWindowEnabled(control) && label_of(control) == label)
            return PostMessageA(control, BM_CLICK, 0, 0) ? 0 : 2;
    }
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    std::string command = argv[1];
    int result = 1;
    if (command == "title" && argc == 2) {
        HWND main = main_window();
        if (!main)
            return 2;
        std::printf("%s\n", text_of(main).c_str());
        result = 0;
    } else if (command == "post" && argc == 3) {
        HWND main = main_window();
        if (!main)
            return 2;
        result = PostMessageA(main, WM_COMMAND, std::strtoul(argv[2], nullptr, 0), 0) ? 0 : 2;
    } else if (command == "boxes" && argc == 2) {
        result = list_boxes();
    } else if (command == "press" && (argc == 3 || argc == 4)) {
        result = press(argv[2], argc == 4 ? argv[3] : "ok");
    } else if (command == "ports" && argc == 2) {
        result = list_ports();
    } else if (command == "menu" && argc == 2) {
        result = list_menu();
    } else if (command == "controls" && argc == 3) {
        result = list_controls(argv[2]);
    } else if (command == "click" && argc == 4) {
        result = click(argv[2], argv[3]);
    } else if (command == "layout" && argc == 2) {
        result = show_layout();
    } else if (command == "client" && argc == 2) {
        RECT client;
        HWND main = main_window();
        if (!main || !GetClientRect(main, &client))
            return 2;
        std::printf("%ldx%ld\n", client.right - client.left, client.bottom - client.top);
        result = 0;
    }
    std::fflush(stdout);
    return result;
}
