/*
 * Records what passes through a serial port as timestamped lines, without making the port wait for
 * the disk. TranscriptDevices wraps each port it opens in a TranscriptPort, which forwards calls
 * to the real port and reports them to the shared TranscriptWriter. The writer stamps and queues a
 * line on the caller's thread, and its own thread drains the queue into the file. The ports hold
 * the writer by reference, so it has to outlive them.
 */
#include "transcript.h"

#include <chrono>

namespace {

// The steady clock does not jump when the system time is set, so the stamps cannot run backwards.
std::int64_t now_us()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string byte_event(const char* what, std::uint8_t byte)
{
    char text[32];
    std::snprintf(text, sizeof text, "%s 0x%02x", what, byte);
    return text;
}

} // namespace

// thread_ is the last member declared, so the mutex, the queue and the start time are ready before
// run() begins. Moving it up in the class would break that.
TranscriptWriter::TranscriptWriter(std::FILE* file, FileSync& sync)
    : file_(file), sync_(sync), start_us_(now_us()), thread_([this] { run(); })
{
}

TranscriptWriter::~TranscriptWriter()
{
    finish();
}

void TranscriptWriter::add(const std::string& text)
{
    // Stamped before the lock is taken, so waiting for the mutex does not shift the time.
    std::int64_t t = now_us() - start_us_;
    char prefix[32];
    // The fraction is padded to six digits: 2000010 µs becomes "2.000010", where unpadded it would
    // read 2.10.
    std::snprintf(prefix, sizeof prefix, "%lld.%06lld ", static_cast<long long>(t / 1000000),
                  static_cast<long long>(t % 1000000));
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(prefix + text + "\n");
    }
    wake_.notify_one();
}

void TranscriptWriter::finish()
{
    // A joined thread is no longer joinable, so the destructor's call after an explicit finish()
    // does nothing.
    if (!thread_.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    wake_.notify_one();
    thread_.join();
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
}

void TranscriptWriter::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return ending_ || !queue_.empty(); });
        // Ending alone is not enough to leave: lines queued before finish() are still written
        // first.
        if (queue_.empty() && ending_)
            return;
        std::deque<std::string> lines;
        // Takes the whole batch at once and lets go of the mutex, so add() waits for a swap and
        // not for the disk.
        lines.swap(queue_);
        lock.unlock();
        for (const std::string& line : lines) {
            if (failed_ || !file_) {
                ++lost_;
                continue;
            }
            std::size_t taken = sync_.write(file_, line.data(), line.size());
            if (taken == line.size()) {
                written_ += static_cast<std::int64_t>(taken);
                continue;
            }
            // A full disk: no half line, and no gap after it.
            sync_.cut_back(file_, written_);
            // Stays set for good; later lines are only counted as lost.
            failed_ = true;
            ++lost_;
        }
        lock.lock();
    }
}

TranscriptPort::TranscriptPort(std::unique_ptr<LinePort> port, TranscriptWriter& writer)
    : port_(std::move(port)), writer_(writer)
{
}

TranscriptPort::~TranscriptPort()
{
    // The real port goes first, so "close" is stamped once it has been destroyed.
    port_.reset();
    writer_.add("close");
}

void TranscriptPort::set_baud(std::uint32_t baud)
{
    writer_.add("rate " + std::to_string(baud));
    port_->set_baud(baud);
}

void TranscriptPort::raise_dtr()
{
    writer_.add("dtr");
    port_->raise_dtr();
}

void TranscriptPort::set_read_timeout(std::uint32_t ms)
{
    writer_.add("timeout " + std::to_string(ms));
    port_->set_read_timeout(ms);
}

void TranscriptPort::purge_receive()
{
    // Goes through the telling purge, so a plain purge lists its dropped bytes as well.
    std::uint8_t dropped[256];
    purge_receive_telling(dropped, sizeof dropped);
}

long TranscriptPort::purge_receive_telling(std::uint8_t* dropped, std::size_t n)
{
    long got = port_->purge_receive_telling(dropped, n);
    // A negative count means the port cannot tell, and the loop below then adds nothing.
    writer_.add(got < 0 ? "purge unknown" : "purge");
    for (long i = 0; i < got; ++i)
        writer_.add(byte_event("dropped", dropped[i]));
    return got;
}

bool TranscriptPort::write_byte(std::uint8_t byte)
{
    bool ok = port_->write_byte(byte);
    // Noted after the write, since its outcome picks the word.
    writer_.add(byte_event(ok ? "tx" : "tx-failed", byte));
    return ok;
}

std::size_t TranscriptPort::read_bytes(std::uint8_t* buffer, std::size_t n)
{
    std::size_t got = port_->read_bytes(buffer, n);
    for (std::size_t i = 0; i < got; ++i)
        writer_.add(byte_event("rx", buffer[i]));
    return got;
}

std::unique_ptr<LinePort> TranscriptDevices::open(const char* device_path, std::uint32_t baud)
{
    std::unique_ptr<LinePort> port = inner_.open(device_path, baud);
    // Must come before the move below, which leaves port null.
    writer_.add(std::string(port ? "open " : "open-failed ") + device_path + " " + std::to_string(baud));
    if (!port)
        return nullptr;
    return std::make_unique<TranscriptPort>(std::move(port), writer_);
}
