// The Win32 line devices: SETUPAPI's present COM ports, or the registry's
// serial device map where SETUPAPI lists none.
#pragma once

#include <string>

#include "serial/line_port.h"

class Win32LineDevices : public LineDevices {
public:
    PortListing list_ports(std::vector<std::string>& names) override;
    bool device_path_for(const char* entry, char* path, std::size_t size) override;
    std::unique_ptr<LinePort> open(const char* device_path, std::uint32_t baud) override;
};
