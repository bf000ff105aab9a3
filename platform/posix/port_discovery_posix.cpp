#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

#include "posix/posix_devices.h"

std::unique_ptr<LinePort> open_posix_line(const char* device_path, std::uint32_t baud);

namespace {

std::string read_line_of(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string link_name(const std::string& path)
{
    char target[512];
    ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0)
        return {};
    target[n] = '\0';
    const char* slash = std::strrchr(target, '/');
    return slash ? slash + 1 : target;
}

// The serial8250 driver registers a fixed number of ports whether or not
// they exist; only an ioctl on the opened device tells.
bool legacy_port_present(const std::string& device)
{
    int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    serial_struct serial;
    bool present = ioctl(fd, TIOCGSERIAL, &serial) == 0 && serial.type != PORT_UNKNOWN;
    close(fd);
    return present;
}

std::string describe(const std::string& sysfs_dir, const std::string& driver)
{
    // USB adapters: the product string of the USB device two levels up.
    for (const char* up : {"/device/../product", "/device/../../product"}) {
        std::string product = read_line_of(sysfs_dir + up);
        if (!product.empty())
            return product;
    }
    return driver.empty() ? "Serial port" : driver;
}

} // namespace

std::string posix_last_error_text()
{
    return std::strerror(errno);
}

PosixLineDevices::PosixLineDevices(std::vector<std::string> extra_paths, std::string sysfs_root)
    : extra_paths_(std::move(extra_paths)), sysfs_root_(std::move(sysfs_root))
{
}

PortListing PosixLineDevices::list_ports(std::vector<std::string>& names)
{
    DIR* dir = opendir(sysfs_root_.c_str());
    if (dir) {
        std::vector<std::string> found;
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            std::string sysfs_dir = sysfs_root_ + "/" + name;
            std::string driver = link_name(sysfs_dir + "/device/driver");
            if (driver.empty())
                continue; // virtual terminals and the like have no device
            std::string device = "/dev/" + name;
            if (driver == "serial8250" && !legacy_port_present(device))
                continue;
            found.push_back(describe(sysfs_dir, driver) + " (" + device + ")");
        }
        closedir(dir);
        std::sort(found.begin(), found.end());
        names.insert(names.end(), found.begin(), found.end());
    }
    // Named after the option that named them, which also sorts them before
    // every described device: the start-up opens the first entry, and a
    // port the user names is the one meant.
    for (const std::string& path : extra_paths_)
        names.push_back("--port (" + path + ")");
    return PortListing::Complete;
}

bool PosixLineDevices::device_path_for(const char* entry, char* path, std::size_t size)
{
    return dev_entry_to_device_path(entry, path, size);
}

std::unique_ptr<LinePort> PosixLineDevices::open(const char* device_path, std::uint32_t baud)
{
    return open_posix_line(device_path, baud);
}
