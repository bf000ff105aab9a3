// The POSIX line devices: present serial devices from sysfs, plus device
// paths the user names (a simulator's pseudo-terminal, say).
#pragma once

#include <string>
#include <vector>

#include "serial/line_port.h"

class PosixLineDevices : public LineDevices {
public:
    explicit PosixLineDevices(std::vector<std::string> extra_paths = {}, std::string sysfs_root = "/sys/class/tty");

    // Once `fd` is readable (a stop asked for from a signal handler), every
    // wait of the ports opened afterwards ends at once: reads return what
    // came so far, a slow-rate byte stops between bits, writes fail. -1:
    // none.
    void set_stop_fd(int fd) { stop_fd_ = fd; }

    PortListing list_ports(std::vector<std::string>& names) override;
    bool device_path_for(const char* entry, char* path, std::size_t size) override;
    std::unique_ptr<LinePort> open(const char* device_path, std::uint32_t baud) override;

private:
    std::vector<std::string> extra_paths_;
    std::string sysfs_root_;
    int stop_fd_ = -1;
};

// The text of the last failed system call of this thread (strerror); a
// port that another program holds (EBUSY) reads "in use by another program".
std::string posix_last_error_text();
