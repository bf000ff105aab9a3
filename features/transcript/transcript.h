// A record of every event on the line as the program sees it, for an
// owner whose car does not answer as the simulator does. One line each, in
// the simulator's transcript format turned to the program's side:
//
//   0.000000 open /dev/ttyUSB0 4800   the port opened at 4800 baud
//   0.000010 rate 7680                the program set 7680 baud
//   0.000020 timeout 500              the read time-out, in ms
//   0.000030 dtr                      DTR raised
//   0.512345 purge                    the receive side purged ...
//   0.512345 dropped 0x5a             ... and the purge dropped 0x5a
//   0.512345 purge unknown            ... by a port that cannot tell what
//   0.512400 tx 0x08                  the program wrote 0x08
//   0.512400 tx-failed 0x08           a write of 0x08 that failed
//   0.514500 rx 0x5a                  the program read 0x5a
//   1.000000 close                    the port closed
//
// Times are seconds since the transcript began. The lines are made on
// the line's thread and written by a thread of their own, so a slow disk
// never holds the line up; a write that falls short is cut back to the
// last whole line, and nothing more is written after it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "datalog/file_sync.h"
#include "serial/line_port.h"

class TranscriptWriter {
public:
    // Writes into `file` (emptied, opened by the caller) through `sync`;
    // both outlive the writer. Starts its thread.
    TranscriptWriter(std::FILE* file, FileSync& sync);
    // finish(), if not yet.
    ~TranscriptWriter();
    TranscriptWriter(const TranscriptWriter&) = delete;
    TranscriptWriter& operator=(const TranscriptWriter&) = delete;

    // One event: "SECONDS " is put before `text`, "\n" after it.
    void add(const std::string& text);

    // Writes what is queued, ends the thread and closes the file.
    void finish();

    // After finish(): the lines that could not be written (0 when all were).
    long lines_lost() const { return lost_; }

private:
    void run();

    std::FILE* file_;
    FileSync& sync_;
    std::int64_t start_us_;
    std::int64_t written_ = 0; // bytes in the file, all whole lines
    long lost_ = 0;
    bool failed_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::string> queue_;
    bool ending_ = false;
    std::thread thread_;
};

// A port that tells the writer of everything done through it.
class TranscriptPort : public LinePort {
public:
    TranscriptPort(std::unique_ptr<LinePort> port, TranscriptWriter& writer);
    ~TranscriptPort() override;

    void set_baud(std::uint32_t baud) override;
    void raise_dtr() override;
    void set_read_timeout(std::uint32_t ms) override;
    void purge_receive() override;
    long purge_receive_telling(std::uint8_t* dropped, std::size_t n) override;
    bool write_byte(std::uint8_t byte) override;
    std::size_t read_bytes(std::uint8_t* buffer, std::size_t n) override;
    // Calls made on the lent device are not in the transcript; the bytes
    // written and read through the port are.
    LineLoan lend() override { return port_->lend(); }

private:
    std::unique_ptr<LinePort> port_;
    TranscriptWriter& writer_;
};

// The devices, with every port they open put behind a TranscriptPort.
class TranscriptDevices : public DevicesAround {
public:
    TranscriptDevices(LineDevices& devices, TranscriptWriter& writer) : DevicesAround(devices), writer_(writer) {}

    std::unique_ptr<LinePort> open(const char* device_path, std::uint32_t baud) override;

private:
    TranscriptWriter& writer_;
};
