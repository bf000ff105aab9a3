// A console program that holds a port as the headless program does (the
// stop handle, Win32LineDevices::set_headless) and says what the port
// tells it, one line each: "open", "notice TEXT", "lost COM1: REASON",
// "back COM1", "read N", "stopped 2" (the stop's number). Ctrl-C (SIGINT
// under Wine) sets the stop; a read waits up to 60 s, so only the stop
// ends it in time.
//
//   lineport.exe PORT
//   lineport.exe PORT --ready   exit 0 once PORT opens as a comm port
#include <windows.h>

#include <cstdio>
#include <string>

#include "stop_handle.h"
#include "win32/win32_devices.h"

namespace {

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
    if (argc == 3 && std::string(argv[2]) == "--ready") {
        // Wine maps a COM port anew in each session, a moment after its
        // first process starts; until then the name opens as nothing.
        std::string path = std::string("\\\\.\\") + argv[1];
        HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        bool ready = handle != INVALID_HANDLE_VALUE && GetCommState(handle, &dcb);
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
        return ready ? 0 : 1;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: lineport.exe PORT [--ready]\n");
        return 2;
    }
    if (!install_stop_signals()) {
        std::fprintf(stderr, "no stop handle\n");
        return 1;
    }
    SayingWatcher watcher;
    PortOptions options;
    options.watcher = &watcher;
    options.ends_on_stop = true;
    Win32LineDevices devices;
    devices.set_headless(options, [](const std::string& text) { say("notice " + text); });
    std::string path = std::string("\\\\.\\") + argv[1];
    std::unique_ptr<LinePort> port = devices.open(path.c_str(), 4800);
    if (!port) {
        say("cannot open: " + win32_port_error_text());
        return 4;
    }
    say("open");
    port->set_read_timeout(60000);
    while (!stop_signal()) {
        std::uint8_t buffer[16];
        std::size_t got = port->read_bytes(buffer, sizeof buffer);
        if (got)
            say("read " + std::to_string(got));
        else
            sleep_unless_stopped(100); // a lost port returns at once
    }
    say("stopped " + std::to_string(stop_signal()));
    return 0;
}
