// The POSIX line devices: present serial devices from sysfs, plus device
// paths the user names (a simulator's pseudo-terminal, say).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "serial/line_port.h"
#include "posix/tty_calls.h"

// Where a port tells the user what the driver could not do (a rate it
// cannot make); one line of text, without the program's name.
using LineNotice = std::function<void(const std::string& text)>;

class PosixLineDevices : public LineDevices {
public:
    explicit PosixLineDevices(std::vector<std::string> extra_paths = {}, std::string sysfs_root = "/sys/class/tty");

    PortListing list_ports(std::vector<std::string>& names) override;
    bool device_path_for(const char* entry, char* path, std::size_t size) override;
    std::unique_ptr<LinePort> open(const char* device_path, std::uint32_t baud) override;

    // Ports opened from now on tell the user through `notice` (stderr
    // until set) and make their driver calls through `calls`.
    void set_notice(LineNotice notice) { notice_ = std::move(notice); }
    void set_tty_calls(TtyCalls& calls) { calls_ = &calls; }

private:
    std::vector<std::string> extra_paths_;
    std::string sysfs_root_;
    LineNotice notice_;
    TtyCalls* calls_ = &system_tty_calls();
};

// The line port on an open tty descriptor, which it then owns; for tests
// that drive it through a double of the driver calls.
std::unique_ptr<LinePort> posix_line_port_on(int fd, TtyCalls& calls, std::string path, LineNotice notice);
// The device opened for exclusive use, as every open makes it; -1 with
// errno set on failure. The adapter check probes the driver on it.
int open_posix_device(const char* device_path);
// Raw 8N1, no flow control, DTR and RTS off, low latency where offered:
// what every open applies. False (errno set) when `fd` is no terminal.
bool configure_posix_line(int fd);

// The text of the last failed system call of this thread (strerror).
std::string posix_last_error_text();
