// A console handle signals on every key and mouse event and a pipe's
// handle is never waited on, so stdin is read on a thread of its own, a
// byte at a time, and the host waits on its event beside the stop's.
#include "console.h"

#include <windows.h>

#include <deque>

#include "win32/stop_handle_win32.h"

namespace {

struct InputReader {
    CRITICAL_SECTION lock;
    HANDLE have = nullptr; // manual reset: set while bytes (or the end) wait
    std::deque<char> bytes;
    bool ended = false;

    InputReader()
    {
        InitializeCriticalSection(&lock);
        have = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        HANDLE thread = CreateThread(nullptr, 0, &InputReader::run, this, 0, nullptr);
        if (thread)
            CloseHandle(thread);
        else
            end();
    }

    void end()
    {
        EnterCriticalSection(&lock);
        ended = true;
        SetEvent(have);
        LeaveCriticalSection(&lock);
    }

    static DWORD WINAPI run(void* self)
    {
        auto* reader = static_cast<InputReader*>(self);
        HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
        for (;;) {
            char c;
            DWORD got = 0;
            if (!in || in == INVALID_HANDLE_VALUE || !ReadFile(in, &c, 1, &got, nullptr) || got == 0) {
                reader->end();
                return 0;
            }
            if (c == '\r') // a console's Enter gives CR LF
                continue;
            EnterCriticalSection(&reader->lock);
            reader->bytes.push_back(c);
            SetEvent(reader->have);
            LeaveCriticalSection(&reader->lock);
        }
    }
};

// Started at the first question only: a program that asks nothing leaves
// stdin to whoever else reads it.
InputReader& reader()
{
    static InputReader* r = new InputReader; // its thread may outlive main
    return *r;
}

} // namespace

namespace {

// A console, not NUL nor another character device (_isatty says yes to
// those too).
bool is_console(DWORD which)
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

} // namespace

bool stderr_is_terminal()
{
    return is_console(STD_ERROR_HANDLE);
}

bool stdin_is_terminal()
{
    return is_console(STD_INPUT_HANDLE);
}

ConsoleWait wait_input_or_stop(int ms, bool watch_input)
{
    HANDLE handles[2];
    DWORD count = 0;
    HANDLE stop = stop_event();
    if (stop)
        handles[count++] = stop;
    DWORD input_index = count;
    if (watch_input)
        handles[count++] = reader().have;
    if (count == 0) {
        Sleep(static_cast<DWORD>(ms));
        return ConsoleWait::TimedOut;
    }
    DWORD r = WaitForMultipleObjects(count, handles, FALSE, static_cast<DWORD>(ms));
    if (r == WAIT_TIMEOUT)
        return ConsoleWait::TimedOut;
    if (watch_input && r == WAIT_OBJECT_0 + input_index)
        return ConsoleWait::Input;
    return ConsoleWait::Stopped;
}

int read_input_byte(char& c)
{
    InputReader& r = reader();
    for (;;) {
        EnterCriticalSection(&r.lock);
        if (!r.bytes.empty()) {
            c = r.bytes.front();
            r.bytes.pop_front();
            if (r.bytes.empty() && !r.ended)
                ResetEvent(r.have);
            LeaveCriticalSection(&r.lock);
            return 1;
        }
        bool ended = r.ended;
        LeaveCriticalSection(&r.lock);
        if (ended)
            return 0;
        if (wait_input_or_stop(-1, true) == ConsoleWait::Stopped)
            return -1;
    }
}
