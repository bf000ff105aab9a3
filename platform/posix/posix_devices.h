// The POSIX line devices: present serial devices from sysfs, plus device
// paths the user names (a simulator's pseudo-terminal, say).
#pragma once

#include <string>
#include <vector>

#include "serial/line_port.h"

// What a POSIX port tells of the device behind it. Both run inside the
// line operation that noticed.
class PortWatcher {
public:
    virtual ~PortWatcher() = default;
    // The device hung up or vanished (`reason`: "hung up", or the system's
    // text); its descriptor is closed. Told once per loss.
    virtual void port_lost(const std::string& path, const std::string& reason) = 0;
    // Opened again by the same path, with the settings in force before.
    virtual void port_back(const std::string& path) = 0;
};

struct PosixPortOptions {
    // Once readable (a stop asked for from a signal handler), every wait of
    // the port ends at once: reads return what came so far, a slow-rate
    // byte stops between bits, writes fail. -1: none.
    int stop_fd = -1;
    // Told when the device is lost and when it is back; may be null.
    PortWatcher* watcher = nullptr;
};

// Opens one port. A device that hangs up or vanishes (POLLHUP, EIO,
// ENXIO, ENODEV) is closed at once and reopened by the same path, tried
// once a second, with the rate, read time-out and DTR in force; until
// then reads return 0 and writes fail at once. Null on failure, with errno
// set.
std::unique_ptr<LinePort> open_posix_line(const char* device_path, std::uint32_t baud,
                                          const PosixPortOptions& options = {});

class PosixLineDevices : public LineDevices {
public:
    explicit PosixLineDevices(std::vector<std::string> extra_paths = {}, std::string sysfs_root = "/sys/class/tty");

    // For every port opened from now on.
    void set_port_options(const PosixPortOptions& options) { options_ = options; }

    PortListing list_ports(std::vector<std::string>& names) override;
    bool device_path_for(const char* entry, char* path, std::size_t size) override;
    std::unique_ptr<LinePort> open(const char* device_path, std::uint32_t baud) override;

private:
    std::vector<std::string> extra_paths_;
    std::string sysfs_root_;
    PosixPortOptions options_;
};

// The text of the last failed system call of this thread (strerror); a
// port that another program holds (EBUSY) reads "in use by another program".
std::string posix_last_error_text();
