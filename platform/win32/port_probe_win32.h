// What SETUPAPI and the device's registry parameters tell about a COM
// port: its device instance, its driver (the service name) and friendly
// name, and an FTDI adapter's latency timer. Read only: nothing here
// writes to the registry.
#pragma once

#include <string>

struct ComPortInfo {
    bool present = false;      // SETUPAPI lists a present port of that name
    std::string instance_id;   // "FTDIBUS\VID_0403+PID_6001+A50285BIA\0000"
    std::string service;       // "FTSER2K", "Ser2pl", "CH341SER_A64", "usbser", "Serial"
    std::string friendly_name; // "USB Serial Port (COM3)"
    int latency_timer_ms = -1; // "LatencyTimer" of the device parameters; -1 when there is none
};

// `port`: "COM3" or "\\.\COM3", any case. Under Wine, whose SETUPAPI
// lists no port, the result is not present.
ComPortInfo com_port_info(const std::string& port);

// "COM3" for "\\.\com3"; the text as it is when it names no COM port.
std::string com_name_of(const std::string& port);

// The path CreateFileA opens for a port named on the command line: COM1
// to COM256 in any case, with or without "\\.\", become "\\.\COMn" (the
// only form CreateFileA takes from COM10 on); any other text is a path and
// stays as it is. Empty, with `why` set, for a name too long for any path.
std::string win32_port_path(const std::string& name, std::string& why);

// Why an opened handle is no serial port ("a regular file, not a serial
// port"), or empty when it is one: a character device that has a comm state.
std::string not_a_serial_port(void* handle);
