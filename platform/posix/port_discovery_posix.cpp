#include <dirent.h>

#include <algorithm>

#include "posix/port_probe_posix.h"
#include "posix/posix_devices.h"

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
            TtySysfsInfo info = tty_sysfs_info(sysfs_root_, name);
            if (!info.present || info.no_hardware)
                continue; // virtual terminals have no device; absent legacy ports no hardware
            found.push_back(port_entry_text(info, name, "/dev/" + name));
        }
        closedir(dir);
        std::sort(found.begin(), found.end());
        names.insert(names.end(), found.begin(), found.end());
    }
    // The path alone, which also sorts before every described device: the
    // start-up opens the first entry, and a port the user names is the one
    // meant.
    for (const std::string& path : extra_paths_)
        names.push_back("(" + path + ")");
    return PortListing::Complete;
}

bool PosixLineDevices::device_path_for(const char* entry, char* path, std::size_t size)
{
    return dev_entry_to_device_path(entry, path, size);
}
