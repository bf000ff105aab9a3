// What sysfs and /proc tell about a serial device: its driver and USB
// product string, its latency timer, whether a fixed legacy port has
// hardware behind it, and which other programs hold it open. Each takes
// its root ("/sys/class/tty", "/proc") so it can run against a fake tree.
#pragma once

#include <string>
#include <vector>

struct TtySysfsInfo {
    bool present = false;       // the tty has a sysfs entry with a device
    std::string driver;         // "ftdi_sio", "cdc_acm", "port", ...
    std::string product;        // the USB product string; empty when none
    int latency_timer_ms = -1;  // -1 when sysfs shows no latency timer
    bool no_hardware = false;   // a serial-core port of type 0: nothing behind it
    // The driver of the device or of the first parent with a driver other
    // than the serial core's own ("port", "ctrl"): "serial8250" for a
    // built-in UART, "serial" for one found by PNP, "ftdi_sio", ...
    std::string uart_driver;
    bool under_usb = false;     // the device sits below a USB bus
};

// The first line of a sysfs attribute without its trailing CR and
// spaces; empty when it cannot be read.
std::string read_line_of(const std::string& path);
// What follows the last '/': "ttyUSB0" of "/dev/ttyUSB0".
std::string last_part(const std::string& path);

// `name` as in /dev: "ttyUSB0".
TtySysfsInfo tty_sysfs_info(const std::string& sysfs_root, const std::string& name);

// The port list's entry: "FT232R USB UART (/dev/ttyUSB0)", "ttyS0 (/dev/ttyS0)".
std::string port_entry_text(const TtySysfsInfo& info, const std::string& name, const std::string& device);

struct PortHolder {
    int pid;
    std::string command; // from /proc/PID/comm: "ModemManager", "brltty"
};

// The other processes that have `device` open, by the descriptor links
// under proc_root; this process is left out. `hidden` is set when some
// process's descriptors could not be read (another user's, without root).
std::vector<PortHolder> port_holders(const std::string& proc_root, const std::string& device, bool& hidden);

// "ModemManager (pid 612), brltty (pid 700)".
std::string holder_names(const std::vector<PortHolder>& holders);

// Why `device` did not open (`error` is the open's errno), with what an
// owner can do about it, after "cannot open PATH: ": "permission denied:
// add yourself to the dialout group (...)", "in use by another program
// (PID 612, ModemManager)", "no such device"; otherwise the system's text.
std::string port_open_failure(const std::string& proc_root, const std::string& device, int error);
