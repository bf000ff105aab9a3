// What the Linux programs tell of the line beside the dashboard: the
// adapter lost and back (told by the POSIX port), and how many of the last
// 15 requests of the 16V dialogue the ECU answered (one poll's worth).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "line_watch.h"
#include "serial/line_port.h"

class LineStatus : public PortWatcher {
public:
    // What the status line shows now: "adapter lost", "no reply from the
    // ECU", "answering N of 15", or empty (no 16V poll's worth of requests
    // yet); then, after "; ", the last notice of the line, if any.
    std::string text() const;
    // What the line could not do (a rate the driver cannot make); kept
    // until the next port is opened.
    void set_notice(const std::string& notice);
    bool lost() const { return lost_; }

    // Runs whenever text() changes.
    std::function<void()> on_change;
    // Run once per loss and per return, for the program's own message.
    std::function<void(const std::string& path, const std::string& reason)> on_lost;
    std::function<void(const std::string& path)> on_back;

    void port_lost(const std::string& path, const std::string& reason) override;
    void port_back(const std::string& path) override;

    // A port was opened: nothing is known of its replies yet.
    void port_opened();
    // One read of `wanted` bytes that got `got`. Only the 16V dialogue's
    // single-byte replies count, while a 16V engine is chosen.
    void read_done(std::size_t wanted, std::size_t got);

private:
    void changed(const std::string& before);

    std::string state() const;

    bool lost_ = false;
    std::string notice_;
    // The last requests' replies, a bit each, newest lowest.
    std::uint32_t answered_ = 0;
    int requests_ = 0;
};

// A line port that hands every call on to another and tells `on_read` of
// each read: how many bytes were wanted and how many came.
class ReadWatchingPort : public LinePort {
public:
    using OnRead = std::function<void(std::size_t wanted, std::size_t got)>;
    ReadWatchingPort(std::unique_ptr<LinePort> port, OnRead on_read)
        : port_(std::move(port)), on_read_(std::move(on_read))
    {
    }
    void set_baud(std::uint32_t baud) override { port_->set_baud(baud); }
    void raise_dtr() override { port_->raise_dtr(); }
    void set_read_timeout(std::uint32_t ms) override { port_->set_read_timeout(ms); }
    void purge_receive() override { port_->purge_receive(); }
    long purge_receive_telling(std::uint8_t* dropped, std::size_t n) override
    {
        return port_->purge_receive_telling(dropped, n);
    }
    bool write_byte(std::uint8_t byte) override { return port_->write_byte(byte); }
    std::size_t read_bytes(std::uint8_t* buffer, std::size_t n) override
    {
        std::size_t got = port_->read_bytes(buffer, n);
        on_read_(n, got);
        return got;
    }
    void watch() override { port_->watch(); }
    LineLoan lend() override { return port_->lend(); }

private:
    std::unique_ptr<LinePort> port_;
    OnRead on_read_;
};

// The devices, with every port they open telling `status` of its reads.
class WatchedDevices : public DevicesAround {
public:
    WatchedDevices(LineDevices& devices, LineStatus& status) : DevicesAround(devices), status_(status) {}

    std::unique_ptr<LinePort> open(const char* device_path, std::uint32_t baud) override;

private:
    LineStatus& status_;
};
