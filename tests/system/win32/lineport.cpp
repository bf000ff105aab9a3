// A console program that holds COM1 as the headless program does and says
// what the port tells it, one line each: "open", "notice TEXT",
// "lost COM1: REASON", "back COM1", "read N", "stopped". Ctrl-C (SIGINT
// under Wine) sets the stop; a read waits up to 60 s, so only the stop
// ends it in time.
//
//   lineport.exe PORT
#include <windows.h>

#include <cstdio>
#include <string>

#include "win32/comm_calls.h"
#include "win32/win32_devices.h"

namespace {

HANDLE stop_event;

BOOL WINAPI on_console_event(DWORD)
{
    SetEvent(stop_event);
    return TRUE;
}

void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

struct SayingWatcher : PortWatcher {
    void port_lost(const std::string& path, const std::string& reason) override { say("lost " + path + ": " + reason); }
    void port_back(const std::string& path) override { say("back " + path); }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: lineport.exe PORT\n");
        return 2;
    }
    stop_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(on_console_event, TRUE);
    SayingWatcher watcher;
    Win32PortSetup setup;
    setup.headless = true;
    setup.stop = stop_event;
    setup.watcher = &watcher;
    setup.notice = [](const std::string& text) { say("notice " + text); };
    std::string path = std::string("\\\\.\\") + argv[1];
    std::unique_ptr<LinePort> port = open_win32_line(path.c_str(), 4800, system_comm_calls(), setup);
    if (!port) {
        say("cannot open: " + win32_port_error_text());
        return 4;
    }
    say("open");
    port->set_read_timeout(60000);
    while (WaitForSingleObject(stop_event, 0) != WAIT_OBJECT_0) {
        std::uint8_t buffer[16];
        std::size_t got = port->read_bytes(buffer, sizeof buffer);
        if (got)
            say("read " + std::to_string(got));
        else
            WaitForSingleObject(stop_event, 100); // a lost port returns at once
    }
    say("stopped");
    return 0;
}
