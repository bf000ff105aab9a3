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

// A device that hangs up or vanishes (POLLHUP, EIO, ENXIO, ENODEV) is
// closed at once and reopened by the same path, tried once a second, with
// the rate, read time-out and DTR in force; until then reads return 0 and
// writes fail at once.
struct PosixPortOptions {
    // Once readable (a stop asked for from a signal handler), every wait of
    // the port ends at once: reads return what came so far, a slow-rate
    // byte stops at its next bit, writes fail. -1: none.
    int stop_fd = -1;
    // Told when the device is lost and when it is back; may be null.
    PortWatcher* watcher = nullptr;
};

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
    void set_port_options(const PosixPortOptions& options) { options_ = options; }

private:
    std::vector<std::string> extra_paths_;
    std::string sysfs_root_;
    LineNotice notice_;
    TtyCalls* calls_ = &system_tty_calls();
    PosixPortOptions options_;
};

// The line port on an open tty descriptor, which it then owns; for tests
// that drive it through a double of the driver calls.
std::unique_ptr<LinePort> posix_line_port_on(int fd, TtyCalls& calls, std::string path, LineNotice notice,
                                             const PosixPortOptions& options = {});
// The device opened for exclusive use, as every open makes it: under an
// advisory lock (which refuses a cooperating program that opened it
// before) and TIOCEXCL (which refuses those after, root excepted); -1 with
// errno set on failure, EBUSY when another program holds it. The adapter
// check probes the driver on it.
int open_posix_device(const char* device_path);
// Raw 8N1, no flow control, DTR and RTS off, low latency where offered:
// what every open applies. False (errno set) when `fd` is no terminal.
bool configure_posix_line(int fd);

// The text of the last failed system call of this thread (strerror); a
// port that another program holds (EBUSY) reads "in use by another program".
std::string posix_last_error_text();
