// Which device a path opened as the line was, so that a port whose device
// went away opens that device again and nothing else that appears at the
// path:
//
// - a USB adapter by its vendor, product and serial number (or, without a
//   serial number, its USB port path) from sysfs: another device at
//   /dev/ttyUSB0 (a GPS receiver, a modem) is not taken;
// - through a symbolic link only once the link itself was made anew (udev
//   does so for /dev/serial/by-id/... on a replug, dashvane-ecusim --link
//   on a restart): the old link may now lead to a name something else
//   holds, as a pseudo-terminal's number is given to the next one opened;
// - a plain pseudo-terminal path never: a pseudo-terminal that went does
//   not come back, and its number is the next one's;
// - any other device (a built-in port) by its path, as it cannot go.
#pragma once

#include <ctime>
#include <string>
#include <sys/types.h>

// Where the ports look the identity up: "/sys/class/tty"; tests point it
// at a fake tree.
extern std::string port_identity_sysfs_root;

struct UsbIdentity {
    std::string vendor, product, serial; // idVendor, idProduct, serial; serial may be empty
    std::string port_path;               // the USB device's sysfs name: "1-1.2"
    std::string name;                    // its product string, for messages
};

struct DeviceIdentity {
    std::string path;
    bool through_link = false; // the path was a symbolic link
    ino_t link_inode = 0;      // the link itself, to tell a new one
    timespec link_changed{};
    bool pseudo_terminal = false;
    bool usb = false;
    UsbIdentity usb_identity;
};

// What `fd`, opened by `path`, is. `tty_sysfs_root`: "/sys/class/tty", or
// a fake tree.
DeviceIdentity identify_device(const std::string& path, int fd, const std::string& tty_sysfs_root);

// The USB device behind the tty that `path` names now ("/dev/ttyUSB0", or
// a link to it); false when it is no USB device or not there.
bool usb_identity_of(const std::string& path, const std::string& tty_sysfs_root, UsbIdentity& out);

enum class Reopen {
    Open,  // the same device (or one that cannot be told apart)
    Wait,  // not now: nothing there, the old link, a plain pty path
    Other, // another device is at the path
};

// Whether the path of `identity` may be opened again now. With Other,
// `what` says what is there: "GPS receiver, USB 1546:01a7 serial 0001".
Reopen check_reopen(const DeviceIdentity& identity, const std::string& tty_sysfs_root, std::string& what);

// "FT232R USB UART, USB 0403:6001 serial A12345" (or "at USB port 1-2").
std::string usb_description(const UsbIdentity& usb);
