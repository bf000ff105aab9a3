/*
 * Gives the command-line program its serial ports through the Win32 line devices. A port named at
 * construction replaces the listing and serves as its own path; without one, listing and path
 * lookup go to those devices. Opening first probes a path that is not in COM port form, then
 * leaves the outcome in opened_path and open_error. Failure texts are built from the thread's last
 * error, so they are fetched right after the call that failed.
 */
#include "cli_devices.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "serial/port_selection.h"
#include "win32/port_probe_win32.h"
#include "win32/win32_devices.h"

struct CliDevices::Platform {
    Win32LineDevices devices;
    std::string named; // the --port path, or empty
};

CliDevices::CliDevices(const std::string& port, LineStatus& status, std::function<void(std::size_t)> received)
    : platform_(new Platform{Win32LineDevices(), port}), received_(std::move(received))
{
    // Ports opened later keep this pointer and report a lost or returned device through it, so
    // status must outlive them.
    platform_->devices.set_headless(
        {&status, true}, [](const std::string& text) { std::fprintf(stderr, "dashvane-cli: %s\n", text.c_str()); });
}

CliDevices::~CliDevices() = default;

PortListing CliDevices::list_ports(std::vector<std::string>& names)
{
    if (!platform_->named.empty()) {
        names.push_back(platform_->named);
        listed += 1;
        return PortListing::Complete;
    }
    PortListing listing = platform_->devices.list_ports(names);
    listed += names.size();
    return listing;
}

bool CliDevices::device_path_for(const char* entry, char* path, std::size_t size)
{
    // The named port is its own path; the listed ones are named as the
    // Win32 program names them ("Communications Port (COM1)").
    if (!platform_->named.empty() && platform_->named == entry) {
        std::size_t n = std::strlen(entry);
        // One more for the closing NUL: "COM3" needs a size of at least 5.
        if (n + 1 > size)
            return false;
        std::memcpy(path, entry, n + 1);
        return true;
    }
    return platform_->devices.device_path_for(entry, path, size);
}

std::unique_ptr<LinePort> CliDevices::open(const char* device_path, std::uint32_t baud)
{
    opened_path = device_path;
    // A path that is not a COM port's opens as whatever it names: a file
    // would take the bytes meant for the ECU.
    if (com_name_of(device_path) == device_path && std::strncmp(device_path, "\\\\.\\", 4) != 0) {
        HANDLE probe = CreateFileA(device_path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (probe == INVALID_HANDLE_VALUE) {
            open_error = port_open_error_text();
            return nullptr;
        }
        std::string why = not_a_serial_port(probe);
        // The probe is opened without sharing, so it must be closed before the devices open the
        // same path.
        CloseHandle(probe);
        if (!why.empty()) {
            open_error = why;
            return nullptr;
        }
    }
    std::unique_ptr<LinePort> port = platform_->devices.open(device_path, baud);
    if (!port) {
        open_error = port_open_error_text();
        return nullptr;
    }
    open_error.clear();
    return tracked(std::move(port));
}

std::string port_argument(const std::string& value, std::string& problem)
{
    problem.clear();
    // When no path comes back the value itself is returned, so a caller cannot tell that case by
    // an empty result.
    std::string path = win32_port_path(value, problem);
    return path.empty() ? value : path;
}

std::string port_open_error_text()
{
    return win32_port_error_text();
}
