// Fake sysfs and /proc trees in a scratch directory, for the POSIX port
// list, probes and device identity.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

// A scratch directory, removed at the end.
struct Scratch {
    fs::path root;
    Scratch()
    {
        char name[] = "/tmp/dashvane-probe-XXXXXX";
        root = mkdtemp(name);
    }
    ~Scratch() { fs::remove_all(root); }
    void file(const fs::path& path, const std::string& text)
    {
        fs::create_directories((root / path).parent_path());
        std::ofstream(root / path) << text << "\n";
    }
    void link(const fs::path& path, const fs::path& target)
    {
        fs::create_directories((root / path).parent_path());
        fs::create_symlink(target, root / path);
    }
};

// A sysfs tree as the kernel lays it out: class/tty/NAME/device links into
// devices/, each device's driver a link to its driver's directory.
struct FakeSysfs : Scratch {
    FakeSysfs()
    {
        // A usb-serial port, two levels below the USB device.
        fs::create_directories(root / "bus/usb-serial/drivers/ftdi_sio");
        file("devices/usb1/1-1/product", "FT232R USB UART");
        file("devices/usb1/1-1/1-1:1.0/ttyUSB0/latency_timer", "16");
        link("devices/usb1/1-1/1-1:1.0/ttyUSB0/driver", "../../../../../bus/usb-serial/drivers/ftdi_sio");
        link("class/tty/ttyUSB0/device", "../../../devices/usb1/1-1/1-1:1.0/ttyUSB0");
        // An ACM interface, one level below.
        fs::create_directories(root / "bus/usb/drivers/cdc_acm");
        file("devices/usb1/1-2/product", "Nano Every");
        link("devices/usb1/1-2/1-2:1.0/driver", "../../../../bus/usb/drivers/cdc_acm");
        link("class/tty/ttyACM0/device", "../../../devices/usb1/1-2/1-2:1.0");
        // Two legacy ports, one with hardware behind it: serial-core port
        // devices below the 8250 platform device.
        fs::create_directories(root / "bus/serial-base/drivers/port");
        fs::create_directories(root / "bus/platform/drivers/serial8250");
        link("devices/platform/serial8250/driver", "../../../bus/platform/drivers/serial8250");
        for (const char* n : {"0", "1"}) {
            std::string port = std::string("devices/platform/serial8250/serial8250:0.") + n;
            link(port + "/driver", "../../../../bus/serial-base/drivers/port");
            link(std::string("class/tty/ttyS") + n + "/device", "../../../" + port);
            file(std::string("class/tty/ttyS") + n + "/type", n[0] == '0' ? "4" : "0");
        }
        // A UART found by PNP, as kernels before 6.5 show it: no port device.
        fs::create_directories(root / "bus/pnp/drivers/serial");
        link("devices/pnp0/00:04/driver", "../../../bus/pnp/drivers/serial");
        link("class/tty/ttyS4/device", "../../../devices/pnp0/00:04");
        // An ARM board's own UART.
        fs::create_directories(root / "bus/amba/drivers/uart-pl011");
        link("devices/platform/fe201000.serial/driver", "../../../bus/amba/drivers/uart-pl011");
        link("class/tty/ttyAMA0/device", "../../../devices/platform/fe201000.serial");
        // A virtual terminal: no device.
        fs::create_directories(root / "class/tty/tty0");
    }
    std::string tty_root() const { return (root / "class/tty").string(); }
};
