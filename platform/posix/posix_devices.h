// The POSIX line devices: present serial devices from sysfs, plus device
// paths the user names (a simulator's pseudo-terminal, say).
#pragma once

#include <string>
#include <vector>

#include "serial/line_port.h"

class PosixLineDevices : public LineDevices {
public:
    explicit PosixLineDevices(std::vector<std::string> extra_paths = {}, std::string sysfs_root = "/sys/class/tty");

    PortListing list_ports(std::vector<std::string>& names) override;
    bool device_path_for(const char* entry, char* path, std::size_t size) override;
    std::unique_ptr<LinePort> open(const char* device_path, std::uint32_t baud) override;

private:
    std::vector<std::string> extra_paths_;
    std::string sysfs_root_;
};

// The text of the last failed system call of this thread (strerror).
std::string posix_last_error_text();
