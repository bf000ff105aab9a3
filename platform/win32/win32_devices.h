// The Win32 line devices: SETUPAPI's present COM ports, or the registry's
// serial device map where SETUPAPI lists none.
#pragma once

#include <string>

#include "serial/line_port.h"

class CommCalls;

class Win32LineDevices : public LineDevices {
public:
    Win32LineDevices();

    PortListing list_ports(std::vector<std::string>& names) override;
    bool device_path_for(const char* entry, char* path, std::size_t size) override;
    std::unique_ptr<LinePort> open(const char* device_path, std::uint32_t baud) override;

    // Ports opened from now on make their comm calls through `calls`.
    void set_comm_calls(CommCalls& calls) { calls_ = &calls; }

private:
    CommCalls* calls_;
};

// Opens as every Win32LineDevices does, through `calls`; for tests that
// drive the port through a double of the driver.
std::unique_ptr<LinePort> open_win32_line(const char* device_path, std::uint32_t baud, CommCalls& calls);

// FormatMessageA's text for GetLastError().
std::string win32_last_error_text();
