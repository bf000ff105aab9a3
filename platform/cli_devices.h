// The line devices of the headless program, one back end per platform:
// only the port named with --port, or every port the platform lists;
// watched for what was listed and why an open failed.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "line_status.h"
#include "serial/line_port.h"

class CliDevices : public LineDevices {
public:
    // `port` as port_argument gave it, empty for every port listed. The
    // ports opened tell `status` of the line lost and back, end their waits
    // on the stop, and hand each read's count of bytes to `received`.
    CliDevices(const std::string& port, LineStatus& status, std::function<void(std::size_t)> received);
    ~CliDevices() override;

    PortListing list_ports(std::vector<std::string>& names) override;
    bool device_path_for(const char* entry, char* path, std::size_t size) override;
    std::unique_ptr<LinePort> open(const char* device_path, std::uint32_t baud) override;

    std::size_t listed = 0;
    std::string opened_path;
    std::string open_error;

    // Looks at the port the core has open, if any (LinePort::watch): for
    // the ticks after a 20V start-up, which send nothing.
    void watch_line()
    {
        if (*in_use_)
            (*in_use_)->watch();
    }

    struct Platform;

private:
    // The port opened, known here until the core closes it (which may be
    // after these devices are gone: the slot is shared).
    class TrackedPort : public ReadWatchingPort {
    public:
        TrackedPort(std::unique_ptr<LinePort> port, OnRead on_read, std::shared_ptr<LinePort*> slot)
            : ReadWatchingPort(std::move(port), std::move(on_read)), slot_(std::move(slot))
        {
            *slot_ = this;
        }
        ~TrackedPort() override
        {
            if (*slot_ == this)
                *slot_ = nullptr;
        }

    private:
        std::shared_ptr<LinePort*> slot_;
    };
    std::unique_ptr<LinePort> tracked(std::unique_ptr<LinePort> port);

    std::unique_ptr<Platform> platform_;
    std::function<void(std::size_t)> received_;
    std::shared_ptr<LinePort*> in_use_ = std::make_shared<LinePort*>(nullptr);
};

inline std::unique_ptr<LinePort> CliDevices::tracked(std::unique_ptr<LinePort> port)
{
    auto received = received_;
    return std::make_unique<TrackedPort>(
        std::move(port), [received](std::size_t, std::size_t got) { received(got); }, in_use_);
}

// The --port value as the platform names a port: on POSIX the path made
// absolute; on Windows "COM3" or "\\.\COM3" as the path CreateFileA takes.
// Empty `problem` when it can name one, else why not.
std::string port_argument(const std::string& value, std::string& problem);

// The message of a port the program cannot open, after "cannot open PATH: ".
std::string port_open_error_text();
