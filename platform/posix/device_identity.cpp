#include "posix/device_identity.h"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

std::string port_identity_sysfs_root = "/sys/class/tty";

namespace {

// The major numbers of Unix 98 pseudo-terminal slaves.
constexpr unsigned pty_slave_first_major = 136, pty_slave_last_major = 143;

std::string read_line_of(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

std::string last_part(const std::string& path)
{
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The tty's name as /dev and sysfs call it: through a link, its target's.
std::string tty_name_of(const std::string& path)
{
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved))
        return last_part(resolved);
    return last_part(path);
}

} // namespace

bool usb_identity_of(const std::string& path, const std::string& tty_sysfs_root, UsbIdentity& out)
{
    // The tty's device is a USB interface (or a usb-serial port below
    // one); the USB device above it has the ids.
    char resolved[PATH_MAX];
    std::string device = tty_sysfs_root + "/" + tty_name_of(path) + "/device";
    if (!realpath(device.c_str(), resolved))
        return false;
    std::string dir = resolved;
    for (int up = 0; up < 4 && dir.size() > 1; ++up) {
        std::string vendor = read_line_of(dir + "/idVendor");
        if (!vendor.empty()) {
            out.vendor = vendor;
            out.product = read_line_of(dir + "/idProduct");
            out.serial = read_line_of(dir + "/serial");
            out.name = read_line_of(dir + "/product");
            out.port_path = last_part(dir);
            return true;
        }
        dir = dir.substr(0, dir.rfind('/'));
    }
    return false;
}

DeviceIdentity identify_device(const std::string& path, int fd, const std::string& tty_sysfs_root)
{
    DeviceIdentity id;
    id.path = path;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        id.through_link = true;
        id.link_inode = st.st_ino;
        id.link_changed = st.st_ctim;
    }
    if (fstat(fd, &st) == 0 && S_ISCHR(st.st_mode)) {
        unsigned m = major(st.st_rdev);
        id.pseudo_terminal = m >= pty_slave_first_major && m <= pty_slave_last_major;
    }
    // A pseudo-terminal has no device in sysfs, so no USB identity either
    // (but in a fake tree that gives it one).
    id.usb = usb_identity_of(path, tty_sysfs_root, id.usb_identity);
    return id;
}

Reopen check_reopen(const DeviceIdentity& identity, const std::string& tty_sysfs_root, std::string& what)
{
    if (identity.through_link) {
        struct stat st;
        if (lstat(identity.path.c_str(), &st) != 0)
            return Reopen::Wait;
        bool same_link = S_ISLNK(st.st_mode) && st.st_ino == identity.link_inode &&
                         st.st_ctim.tv_sec == identity.link_changed.tv_sec &&
                         st.st_ctim.tv_nsec == identity.link_changed.tv_nsec;
        if (same_link)
            return Reopen::Wait;
    } else if (identity.pseudo_terminal) {
        return Reopen::Wait;
    }
    if (!identity.usb)
        return Reopen::Open;
    UsbIdentity now;
    if (!usb_identity_of(identity.path, tty_sysfs_root, now))
        return Reopen::Wait; // not back yet (or back as no USB device, which is not ours either)
    const UsbIdentity& was = identity.usb_identity;
    bool same = now.vendor == was.vendor && now.product == was.product &&
                (was.serial.empty() ? now.serial.empty() && now.port_path == was.port_path : now.serial == was.serial);
    if (same)
        return Reopen::Open;
    what = usb_description(now);
    return Reopen::Other;
}

std::string usb_description(const UsbIdentity& usb)
{
    std::string text = (usb.name.empty() ? "" : usb.name + ", ") + "USB " + usb.vendor + ":" + usb.product;
    return text + (usb.serial.empty() ? " at USB port " + usb.port_path : " serial " + usb.serial);
}
