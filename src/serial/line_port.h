// The line seam: one open serial device, and the platform's way to list and
// open devices. Win32 and POSIX implement it; tests use FakeLine.
//
// Every operation is synchronous. A port whose device went away keeps
// working "without effect": writes fail and reads return 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The POSIX descriptor or the Win32 HANDLE, as an integer.
struct LineLoan {
    std::intptr_t device = -1;
    std::uint32_t baud = 0;
    std::uint32_t read_timeout_ms = 0;
};

class LinePort {
public:
    // Closes the device.
    virtual ~LinePort() = default;

    // Changes the rate only; framing and flow control stay as opened. A
    // rate the driver refuses is produced another way where possible, and
    // otherwise ignored.
    virtual void set_baud(std::uint32_t baud) = 0;
    virtual void raise_dtr() = 0;
    // Total read time-out: a read with nothing incoming returns 0 after
    // about this long.
    virtual void set_read_timeout(std::uint32_t ms) = 0;
    // Drops every byte that arrived before the call.
    virtual void purge_receive() = 0;
    // The same purge, first handing over what it drops, as far as the
    // platform can tell: up to `n` bytes into `dropped`, their count, or -1
    // where the port cannot tell (the default, which only purges). For a
    // record of the line; the bytes on the line are the same.
    virtual long purge_receive_telling(std::uint8_t* dropped, std::size_t n)
    {
        (void)dropped;
        (void)n;
        purge_receive();
        return -1;
    }
    // Returns when the byte has been handed to the line; true on success.
    virtual bool write_byte(std::uint8_t byte) = 0;
    // Returns as soon as n bytes are in, or at the read time-out with what
    // came so far: 0 to n.
    virtual std::size_t read_bytes(std::uint8_t* buffer, std::size_t n) = 0;
    // The open device lent to a caller that makes driver calls on it beside
    // the port (the adapter check on the line a program holds), with the
    // rate and read time-out in force, which that caller sets again through
    // the port when it is done. The port stays the device's owner. By
    // default, and while the device is lost, none (`device` -1).
    virtual LineLoan lend() { return {}; }
    // Looks at the device without a byte on the line or taken from it, for
    // a front end that keeps the line watched while the core does not use
    // it (after a 20V start-up): a device gone is told as a read would
    // find it, and one lost is opened again when due. By default nothing.
    virtual void watch() {}
};

// How a port listing ended.
enum class PortListing {
    Complete,          // every present port was listed
    StoppedWithError,  // the enumeration broke off; the names so far are listed
    CannotList,        // the platform could not be asked at all
};

class LineDevices {
public:
    virtual ~LineDevices() = default;

    // Appends the display text of each present port, in the platform's order.
    virtual PortListing list_ports(std::vector<std::string>& names) = 0;

    // The device path named by a port list entry, or false when the entry
    // names no port (or one whose path would not fit `size` bytes).
    virtual bool device_path_for(const char* entry, char* path, std::size_t size) = 0;

    // Opens exclusively at `baud`, 8N1, no flow control, DTR and RTS off.
    // Null on failure; WindowHost::last_error_text then tells why.
    virtual std::unique_ptr<LinePort> open(const char* device_path, std::uint32_t baud) = 0;
};

// Another's devices with something put around each port they open: the
// listing and the paths go through unchanged.
class DevicesAround : public LineDevices {
public:
    explicit DevicesAround(LineDevices& inner) : inner_(inner) {}
    PortListing list_ports(std::vector<std::string>& names) override { return inner_.list_ports(names); }
    bool device_path_for(const char* entry, char* path, std::size_t size) override
    {
        return inner_.device_path_for(entry, path, size);
    }

protected:
    LineDevices& inner_;
};

// Entry text to device path, the two platform rules. Both are pure so both
// can be tested everywhere.
//
// Windows: the first "COM" of the upper-cased text and the digits right
// after it give "\\.\ComN". An entry of 1024 characters or more, or a port
// number of more than four digits, names no port.
bool com_entry_to_device_path(const char* entry, char* path, std::size_t size);
// POSIX: the absolute path inside the last "(/...)" of the entry, as in
// "USB serial (/dev/ttyUSB0)".
bool dev_entry_to_device_path(const char* entry, char* path, std::size_t size);
