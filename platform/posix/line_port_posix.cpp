#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <fcntl.h>
#include <linux/serial.h>
#include <set>
#include <system_error>
#include <thread>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "posix/device_identity.h"
#include "posix/posix_devices.h"
#include "posix/tty_calls.h"

namespace {

// True once the stop descriptor is readable; never without one.
bool stop_asked(int stop_fd)
{
    pollfd p{stop_fd, POLLIN, 0};
    return stop_fd >= 0 && poll(&p, 1, 0) > 0;
}

// Sleeps `us`, or less when the stop comes.
void pause_us(std::int64_t us, int stop_fd)
{
    auto now = [] {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
    };
    const std::int64_t deadline = now() + us;
    for (;;) {
        std::int64_t left = deadline - now();
        if (left <= 0)
            return;
        timespec ts{static_cast<time_t>(left / 1000000), static_cast<long>(left % 1000000) * 1000};
        pollfd p{stop_fd, POLLIN, 0};
        if (ppoll(&p, stop_fd >= 0 ? 1 : 0, &ts, nullptr) > 0)
            return;
    }
}

// The device went away under its descriptor: an unplugged USB adapter, a
// pty whose other side closed.
bool device_gone(int error)
{
    return error == EIO || error == ENXIO || error == ENODEV;
}

constexpr std::int64_t reopen_interval_us = 1000000;

// A device that hangs up or vanishes is closed at once (a USB adapter
// replugged while its old descriptor is open comes back under another
// name) and reopened by its path, tried once a second, with the rate, read
// time-out and DTR in force. Meanwhile reads return 0 and writes fail at
// once, as on a port that failed to open.
//
// A write returns once the byte is queued, as WriteFile does on Windows,
// so a pause after it covers the byte's time on the wire. A byte made by
// break toggling is toggled by a thread of the port on its own deadlines;
// every other operation on the line waits for that thread first, and a
// rate change, a purge and the close wait until the bytes queued have
// left, so none is cut.
class PosixLinePort : public LinePort {
public:
    PosixLinePort(int fd, TtyCalls& calls, std::string path, LineNotice notice, const PortOptions& options,
                  const termios* found)
        : calls_(calls), path_(std::move(path)), notice_(std::move(notice)),
          stop_fd_(options.ends_on_stop ? calls.stop_descriptor() : -1), watcher_(options.watcher)
    {
        if (found) {
            found_ = *found;
            restore_ = true;
        }
        adopt(fd);
        identity_ = identify_device(path_, fd, port_identity_sysfs_root);
    }

    // Told of nothing: a device lost in the last byte is closed all the same.
    ~PosixLinePort() override
    {
        if (worker_.joinable())
            calls_.join_worker(worker_);
        if (fd_ >= 0 && !toggle_error_ && !stop_asked(stop_fd_))
            calls_.drain(fd_);
        release();
    }

    void set_baud(std::uint32_t baud) override
    {
        finish_toggling();
        baud_ = baud;
        if (usable()) {
            calls_.drain(fd_);
            apply_rate();
        }
    }

    void raise_dtr() override
    {
        finish_toggling();
        dtr_ = true;
        if (!usable())
            return;
        int bit = TIOCM_DTR;
        ioctl(fd_, TIOCMBIS, &bit); // fails on a pty, which has no DTR
    }

    void set_read_timeout(std::uint32_t ms) override { timeout_ms_ = ms; }

    LineLoan lend() override
    {
        finish_toggling();
        if (!usable())
            return {};
        return {fd_, baud_, timeout_ms_};
    }

    void purge_receive() override
    {
        finish_toggling();
        stand_in_echo_ = false;
        if (!usable())
            return;
        // The echo of a byte still going out would come after the purge.
        calls_.drain(fd_);
        if (!calls_.flush_input(fd_) && device_gone(errno))
            lose(std::strerror(errno));
    }

    long purge_receive_telling(std::uint8_t* dropped, std::size_t n) override
    {
        finish_toggling();
        std::size_t got = 0;
        if (n && stand_in_echo_)
            dropped[got++] = toggled_byte_;
        stand_in_echo_ = false;
        if (!usable())
            return static_cast<long>(got);
        calls_.drain(fd_);
        // What is in already, read rather than flushed: a byte that came
        // between a look and a flush would be dropped untold. Only what
        // does not fit is flushed, untold.
        int pending = 0;
        while (ioctl(fd_, FIONREAD, &pending) == 0 && pending > 0) {
            if (got == n) {
                if (!calls_.flush_input(fd_) && device_gone(errno))
                    lose(std::strerror(errno));
                break;
            }
            ssize_t r = calls_.read(fd_, dropped + got, std::min(n - got, static_cast<std::size_t>(pending)));
            if (r <= 0)
                break;
            got += static_cast<std::size_t>(r);
        }
        return static_cast<long>(got);
    }

    bool write_byte(std::uint8_t byte) override
    {
        finish_toggling();
        if (stop_asked(stop_fd_) || !usable())
            return false;
        if (bang_bits_)
            return start_toggling(byte);
        ssize_t n = calls_.write(fd_, &byte, 1);
        if (n != 1) {
            if (n < 0 && device_gone(errno))
                lose(std::strerror(errno));
            return false;
        }
        return true;
    }

    void watch() override
    {
        finish_toggling();
        if (!usable())
            return;
        // A look without waiting; input waiting is left for the next read.
        // A hung-up tty shows POLLHUP beside POLLIN (its read would fail).
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
            lose("hung up");
    }

    std::size_t read_bytes(std::uint8_t* buffer, std::size_t n) override
    {
        finish_toggling();
        std::size_t got = 0;
        if (n && stand_in_echo_) {
            buffer[got++] = toggled_byte_;
            stand_in_echo_ = false;
        }
        if (!usable())
            return got;
        const std::int64_t deadline = calls_.now_us() + std::int64_t{timeout_ms_} * 1000;
        while (got < n) {
            TtyWait wait = calls_.wait_readable(fd_, stop_fd_, deadline);
            if (wait == TtyWait::TimedOut || wait == TtyWait::Stopped)
                break;
            if (wait == TtyWait::HungUp) {
                lose("hung up");
                break;
            }
            if (wait == TtyWait::Readable) {
                ssize_t r = calls_.read(fd_, buffer + got, n - got);
                if (r > 0) {
                    got += static_cast<std::size_t>(r);
                    continue;
                }
                if (r < 0 && errno == EAGAIN)
                    continue;
                // A hung-up tty reads as the end of the file.
                if (r == 0 || device_gone(errno)) {
                    lose(r == 0 ? "hung up" : std::strerror(errno));
                    break;
                }
            }
            // Any other failure: wait out the time-out as a silent line
            // would, without spinning.
            pause_us(deadline - calls_.now_us(), stop_fd_);
            break;
        }
        return got;
    }

private:
    void adopt(int fd)
    {
        fd_ = fd;
        device_ = calls_.device_kind(fd_, path_).device;
    }

    void release()
    {
        if (fd_ < 0)
            return;
        // The exclusive flag outlives the descriptor (a pty the simulator
        // keeps, say): without this, the next open by a user is refused.
        ioctl(fd_, TIOCNXCL);
        // As the device was found: a terminal left raw at another rate
        // would read nothing its user types.
        if (restore_)
            tcsetattr(fd_, TCSANOW, &found_);
        close(fd_);
        fd_ = -1;
    }

    void lose(const char* reason)
    {
        release();
        next_reopen_us_ = calls_.now_us() + reopen_interval_us;
        if (watcher_)
            watcher_->port_lost(path_, reason);
    }

    // True with a descriptor to work on; a lost device is looked for again
    // when a second has passed since the last try.
    bool usable()
    {
        if (fd_ >= 0)
            return true;
        std::int64_t now = calls_.now_us();
        if (now < next_reopen_us_ || stop_asked(stop_fd_))
            return false;
        next_reopen_us_ = now + reopen_interval_us;
        if (!same_device_there())
            return false;
        int fd = open_posix_device(path_.c_str());
        if (fd < 0)
            return false;
        if (!configure_posix_line(fd, restore_ ? &found_ : nullptr)) {
            close(fd);
            return false;
        }
        adopt(fd);
        identity_ = identify_device(path_, fd, port_identity_sysfs_root);
        apply_rate();
        if (dtr_) {
            int bit = TIOCM_DTR;
            ioctl(fd_, TIOCMBIS, &bit);
        }
        if (watcher_)
            watcher_->port_back(path_);
        return true;
    }

    // Only the device that went is opened again (device_identity.h);
    // another one at the path is told once and left alone.
    bool same_device_there()
    {
        std::string what;
        Reopen verdict = check_reopen(identity_, port_identity_sysfs_root, what);
        if (verdict == Reopen::Other && !told_other_ && notice_) {
            told_other_ = true;
            notice_(path_ + " is now another device (" + what + "); not taken");
        }
        return verdict == Reopen::Open;
    }

    void apply_rate()
    {
        // Drivers round an unsupported rate to a near one, or refuse it.
        // Only the slow wake-up rate is then made by hand with the break
        // condition; any other rate runs as the driver made it, and the
        // user is told, once per rate.
        bool set = false;
        std::uint32_t reported = 0;
        if (driver_asked(baud_, device_)) {
            set = calls_.set_rate(fd_, baud_);
            if (!calls_.get_rate(fd_, &reported))
                reported = 0;
        }
        RateChoice choice = choose_rate(baud_, set, reported, device_);
        bang_bits_ = choice.break_toggling;
        if (choice.off_rate && notice_ && told_.insert(baud_).second)
            notice_(off_rate_text(path_, baud_, set, reported));
    }

    // The start bit is set here, so that a driver without a break line
    // fails the write; the thread makes the rest.
    bool start_toggling(std::uint8_t byte)
    {
        calls_.drain(fd_);
        if (!calls_.set_break(fd_, true)) {
            if (device_gone(errno))
                lose(std::strerror(errno));
            return false;
        }
        // The first break call can take longer than the others (USB
        // adapters): the bit clock starts once it has returned.
        const std::int64_t start = calls_.now_us();
        toggle_error_ = 0;
        toggled_byte_ = byte;
        try {
            worker_ = calls_.start_worker([this, byte, start] { toggle_rest(byte, start); });
        } catch (const std::system_error&) {
            // No thread to be had: the byte is toggled here, as the write.
            toggle_rest(byte, start);
            finish_toggling();
        }
        return true;
    }

    // Eight data bits LSB first (break on for 0), the stop bit (break
    // off), each for one bit time from `start`, the start bit's edge. Each
    // edge is timed from the start bit, so the time the calls take does
    // not add up over the byte. A stop ends it at the next edge, a device
    // that vanishes at once, each with the break off. Then what came in
    // meanwhile is dropped: our own break, read back at the old rate as
    // 0x00 with framing errors, is not the ECU. The line echoes the byte
    // (the 20V link, which the only toggled byte wakes, echoes every
    // byte), but the receiver cannot read it at the old rate: the byte
    // itself stands in as its echo, so the read of the echo ends at once
    // and the rate changes before the ECU answers, as with a UART that
    // makes the rate.
    void toggle_rest(std::uint8_t byte, std::int64_t start)
    {
        const std::int64_t baud = baud_ ? baud_ : 1;
        for (int bit = 1; bit <= 9; ++bit) {
            calls_.sleep_until_us(start + bit * 1000000 / baud);
            bool stopped = stop_asked(stop_fd_);
            bool on = bit < 9 && !stopped && !((byte >> (bit - 1)) & 1);
            if (!calls_.set_break(fd_, on) && device_gone(errno)) {
                toggle_error_ = errno;
                if (on)
                    calls_.set_break(fd_, false);
                return;
            }
            if (stopped)
                return;
        }
        calls_.sleep_until_us(start + 10 * 1000000 / baud);
        calls_.flush_input(fd_);
        stand_in_echo_ = true;
    }

    // Before anything else touches the line.
    void finish_toggling()
    {
        if (worker_.joinable())
            calls_.join_worker(worker_);
        if (toggle_error_) {
            lose(std::strerror(toggle_error_));
            toggle_error_ = 0;
        }
    }

    int fd_ = -1;
    TtyCalls& calls_;
    std::string path_;
    LineNotice notice_;
    int stop_fd_;
    PortWatcher* watcher_;
    std::set<std::uint32_t> told_;
    SlowRateDevice device_ = SlowRateDevice::Other;
    bool bang_bits_ = false;
    bool dtr_ = false;
    std::uint32_t baud_ = 0;
    std::uint32_t timeout_ms_ = 500;
    std::int64_t next_reopen_us_ = 0;
    DeviceIdentity identity_;
    bool told_other_ = false;
    std::thread worker_;
    int toggle_error_ = 0; // errno of a device lost while toggling
    std::uint8_t toggled_byte_ = 0;
    bool stand_in_echo_ = false; // the next read starts with toggled_byte_
    termios found_{};
    bool restore_ = false;
};

} // namespace

std::unique_ptr<LinePort> posix_line_port_on(int fd, TtyCalls& calls, std::string path, LineNotice notice,
                                             const PortOptions& options, const termios* found)
{
    return std::make_unique<PosixLinePort>(fd, calls, std::move(path), std::move(notice), options, found);
}

std::unique_ptr<LinePort> open_posix_line(const char* device_path, std::uint32_t baud, TtyCalls& calls,
                                          const LineNotice& notice, const PortOptions& options)
{
    int fd = open_posix_device(device_path);
    if (fd < 0)
        return nullptr;
    termios found;
    if (!configure_posix_line(fd, &found)) {
        int saved = errno;
        close(fd);
        errno = saved;
        return nullptr;
    }

    auto port = posix_line_port_on(fd, calls, device_path, notice, options, &found);
    port->set_baud(baud);
    return port;
}

int open_posix_device(const char* device_path)
{
    int fd = ::open(device_path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // TIOCEXCL refuses only those who open after us; the advisory lock also
    // refuses a cooperating program that opened the port before. A file
    // system without locks is no reason to refuse the port.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        close(fd);
        errno = EBUSY;
        return -1;
    }
    if (ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY) {
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

bool configure_posix_line(int fd, termios* found)
{
    termios tio;
    if (tcgetattr(fd, &tio) != 0)
        return false;
    if (found)
        *found = tio;
    cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | PARMRK);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &tio);

    int lines = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd, TIOCMBIC, &lines); // no modem lines on a pty

    // Where the driver has it, low latency shortens the USB adapters'
    // receive timer, which matters for the 10 ms reply window.
    serial_struct serial;
    if (ioctl(fd, TIOCGSERIAL, &serial) == 0) {
        serial.flags |= ASYNC_LOW_LATENCY;
        ioctl(fd, TIOCSSERIAL, &serial);
    }
    return true;
}

std::unique_ptr<LinePort> PosixLineDevices::open(const char* device_path, std::uint32_t baud)
{
    if (notice_)
        return open_posix_line(device_path, baud, *calls_, notice_, options_);
    return open_posix_line(
        device_path, baud, *calls_, [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); },
        options_);
}
