// The Win32 line devices: SETUPAPI's present COM ports, or the registry's
// serial device map where SETUPAPI lists none.
#pragma once

#include <windows.h>

#include <string>

#include "serial/line_port.h"

#include "line_watch.h"

class CommCalls;

// How the ports a Win32LineDevices opens behave. The Win32 program's are
// as specified (the default); the headless program's add what the POSIX
// port does. In both, a slow byte made on the break line (slow_rate_path
// in comm_calls.h) is toggled on a thread of its own while the core
// pauses, and stands in as its own echo.
struct Win32PortSetup {
    // Overlapped I/O that ends at `stop`; the rate read back after each
    // set and a notice where it is more than 2 % off; a device that
    // vanishes (its calls fail with
    // ERROR_BAD_COMMAND, ERROR_ACCESS_DENIED, ERROR_DEVICE_REMOVED,
    // ERROR_GEN_FAILURE or ERROR_OPERATION_ABORTED; Wine's pty with
    // ERROR_BROKEN_PIPE or ERROR_NOT_READY) closed, told, and opened again
    // once a second with the settings in force when the same device is
    // back (CommCalls::device_identity). Until then reads return 0 and writes
    // fail at once.
    bool headless = false;
    // A manual-reset event: once set, every wait of the port ends at once:
    // reads return what came so far, a slow byte stops at its next bit,
    // writes fail. Null: none.
    HANDLE stop = nullptr;
    PortWatcher* watcher = nullptr;
    LineNotice notice;
};

class Win32LineDevices : public LineDevices {
public:
    Win32LineDevices();

    PortListing list_ports(std::vector<std::string>& names) override;
    bool device_path_for(const char* entry, char* path, std::size_t size) override;
    std::unique_ptr<LinePort> open(const char* device_path, std::uint32_t baud) override;

    // Ports opened from now on make their comm calls through `calls`.
    void set_comm_calls(CommCalls& calls) { calls_ = &calls; }
    // Ports opened from now on are the headless program's (see
    // Win32PortSetup::headless), with the watcher of `options`, the stop
    // of stop_handle.h where `options.ends_on_stop`, and `notice` for what
    // the driver cannot make (stderr where empty). The Win32 program never
    // calls it: its ports are as specified.
    void set_headless(const PortOptions& options, LineNotice notice = {});

private:
    CommCalls* calls_;
    Win32PortSetup setup_;
    bool ends_on_stop_ = false;
};

// Opens as every Win32LineDevices does, through `calls`; for tests that
// drive the port through a double of the driver.
std::unique_ptr<LinePort> open_win32_line(const char* device_path, std::uint32_t baud, CommCalls& calls,
                                          const Win32PortSetup& setup = {});

// The text of a port's failed open for the headless program:
// ERROR_ACCESS_DENIED (the port exists, another program holds it) reads
// "in use by another program", a port or path that is not there "no such
// device"; otherwise the system's text. The Win32
// program shows the system's text as it is.
std::string win32_port_error_text();

