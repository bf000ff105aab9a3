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

    struct Platform;

private:
    std::unique_ptr<Platform> platform_;
    std::function<void(std::size_t)> received_;
};

// The --port value as the platform names a port: on POSIX the path made
// absolute; on Windows "COM3" or "\\.\COM3" as the path CreateFileA takes.
// Empty `problem` when it can name one, else why not.
std::string port_argument(const std::string& value, std::string& problem);

// The message of a port the program cannot open, after "cannot open PATH: ".
std::string port_open_error_text();
