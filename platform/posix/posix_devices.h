// The POSIX line devices: present serial devices from sysfs, plus device
// paths the user names (a simulator's pseudo-terminal, say).
#pragma once

#include <string>
#include <vector>

#include "line_watch.h"
#include "serial/line_port.h"
#include "posix/tty_calls.h"

struct termios;

// A device that hangs up or vanishes (POLLHUP, EIO, ENXIO, ENODEV) is
// closed at once and reopened by the same path, tried once a second, with
// the rate, read time-out and DTR in force; until then reads return 0 and
// writes fail at once. The watcher of the options hears of both.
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
    void set_port_options(const PortOptions& options) { options_ = options; }

private:
    std::vector<std::string> extra_paths_;
    std::string sysfs_root_;
    LineNotice notice_;
    TtyCalls* calls_ = &system_tty_calls();
    PortOptions options_;
};

// The line port on an open tty descriptor, which it then owns; for tests
// that drive it through a double of the driver calls.
// With `found` (what configure_posix_line found) the port puts those
// settings back when it closes the device.
std::unique_ptr<LinePort> posix_line_port_on(int fd, TtyCalls& calls, std::string path, LineNotice notice,
                                             const PortOptions& options = {}, const termios* found = nullptr);
// The device opened for exclusive use, as every open makes it: under an
// advisory lock (which refuses a cooperating program that opened it
// before) and TIOCEXCL (which refuses those after, root excepted); -1 with
// errno set on failure, EBUSY when another program holds it. The adapter
// check probes the driver on it.
int open_posix_device(const char* device_path);
// Raw 8N1, no flow control, DTR and RTS off, low latency where offered:
// what every open applies. False (errno set) when `fd` is no terminal.
// `found`, if given, gets the settings as they were.
bool configure_posix_line(int fd, termios* found = nullptr);

