// The one serial line and the operations every other subsystem performs on
// it. Before the first open, and after a failed one, every operation is
// without effect: writes fail and reads return 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "serial/line_port.h"

enum class LineState { NoLine, Open, Failed };

// The longest device path a port can be opened by, terminator included:
// Linux's PATH_MAX. The front ends refuse longer paths before they reach
// the port list.
constexpr std::size_t device_path_capacity = 4096;

struct SerialLine {
    LineState state = LineState::NoLine;
    std::unique_ptr<LinePort> line_handle;
    // Room for a POSIX device path of PATH_MAX bytes; the Windows rule
    // never fills more than 11 characters.
    char device_path[device_path_capacity] = {};
};

extern SerialLine serial_line;

// The platform's device list and opener, set by the front end (or a test)
// before the window is created.
extern LineDevices* line_devices;

// Opens `device_path` at `baud` with a 500 ms total read time-out. On
// failure shows the platform's error text ("GetLastError") and the
// "Serial port error" box, then ends the program through the destroy
// handling.
void open_serial_port(std::uint32_t baud);
void close_serial_port();
void set_line_baud(std::uint32_t baud);
void raise_dtr();
void set_read_timeout(std::uint32_t ms);
void purge_receive();
bool write_line_byte(std::uint8_t byte);
std::size_t read_line_bytes(std::uint8_t* buffer, std::size_t n);

// Back to the program's start: no line, no device path, no devices handed
// in. Closes a line left open.
void reset_serial_line();
