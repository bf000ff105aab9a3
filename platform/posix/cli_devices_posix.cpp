#include "cli_devices.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "command_line.h"
#include "host_calls.h"
#include "posix/port_probe_posix.h"
#include "posix/posix_devices.h"

struct CliDevices::Platform {
    PosixLineDevices devices;
};

namespace {

// For tests, which have pseudo-terminals and no serial device: the paths
// of DASHVANE_TEST_PORTS (separated by ':') are listed beside the present
// devices, as Wine's registry mapping lists a pty as a COM port.
std::vector<std::string> test_ports()
{
    std::vector<std::string> paths;
    const char* list = std::getenv("DASHVANE_TEST_PORTS");
    std::string rest = list ? list : "";
    while (!rest.empty()) {
        std::size_t colon = rest.find(':');
        std::string path = rest.substr(0, colon);
        if (!path.empty())
            paths.push_back(path);
        rest = colon == std::string::npos ? std::string() : rest.substr(colon + 1);
    }
    return paths;
}

} // namespace

// With a named port only that one is offered: an empty sysfs root lists
// no present device.
CliDevices::CliDevices(const std::string& port, LineStatus& status, std::function<void(std::size_t)> received)
    : platform_(new Platform{PosixLineDevices(port.empty() ? test_ports() : std::vector<std::string>{port},
                                              port.empty() ? std::string("/sys/class/tty") : std::string())}),
      received_(std::move(received))
{
    platform_->devices.set_notice(
        [](const std::string& text) { std::fprintf(stderr, "dashvane-cli: %s\n", text.c_str()); });
    platform_->devices.set_port_options({&status, true});
}

CliDevices::~CliDevices() = default;

PortListing CliDevices::list_ports(std::vector<std::string>& names)
{
    PortListing listing = platform_->devices.list_ports(names);
    listed += names.size();
    return listing;
}

bool CliDevices::device_path_for(const char* entry, char* path, std::size_t size)
{
    return platform_->devices.device_path_for(entry, path, size);
}

std::unique_ptr<LinePort> CliDevices::open(const char* device_path, std::uint32_t baud)
{
    opened_path = device_path;
    std::unique_ptr<LinePort> port = platform_->devices.open(device_path, baud);
    if (!port) {
        open_error = port_open_failure("/proc", device_path, errno);
        return nullptr;
    }
    open_error.clear();
    return tracked(std::move(port));
}

std::string port_argument(const std::string& value, std::string& problem)
{
    std::string path = absolute_path(value);
    problem = port_path_problem(path);
    return path;
}

std::string port_open_error_text()
{
    return system_error_text();
}
