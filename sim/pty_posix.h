// The master side of a fresh pseudo-terminal. The program under test opens
// the slave side by its path as it would a serial device.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

class PtyMaster {
public:
    PtyMaster() = default;
    PtyMaster(const PtyMaster&) = delete;
    PtyMaster& operator=(const PtyMaster&) = delete;
    ~PtyMaster();

    // A raw 8-bit line, non-blocking; false with `error` set on failure.
    bool open(std::string& error);

    int fd() const { return fd_; }
    const std::string& slave_path() const { return slave_path_; }

    // The rate the program last set on its side, read through the master
    // (a pty carries no real rate, but keeps the one asked for); 0 when it
    // cannot be read.
    std::uint32_t program_rate() const;

private:
    int fd_ = -1;
    std::string slave_path_;
};

} // namespace sim
