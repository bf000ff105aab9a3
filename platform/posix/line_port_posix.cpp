#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "posix/posix_devices.h"
#include "posix/termios2_linux.h"

namespace {

std::int64_t monotonic_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::int64_t monotonic_us()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// True once the stop descriptor is readable; never without one.
bool stop_asked(int stop_fd)
{
    pollfd p{stop_fd, POLLIN, 0};
    return stop_fd >= 0 && poll(&p, 1, 0) > 0;
}

// Sleeps `us`, or less when the stop comes; false then.
bool pause_us(long us, int stop_fd)
{
    std::int64_t deadline = monotonic_us() + us;
    for (;;) {
        std::int64_t left = deadline - monotonic_us();
        if (left <= 0)
            return true;
        timespec ts{static_cast<time_t>(left / 1000000), static_cast<long>(left % 1000000) * 1000};
        pollfd p{stop_fd, POLLIN, 0};
        if (ppoll(&p, stop_fd >= 0 ? 1 : 0, &ts, nullptr) > 0)
            return false;
    }
}

// The device went away under its descriptor: an unplugged USB adapter, a
// pty whose other side closed.
bool device_gone(int error)
{
    return error == EIO || error == ENXIO || error == ENODEV;
}

constexpr std::int64_t reopen_interval_ms = 1000;

// The open of every port, first and again: exclusive, raw 8N1, no flow
// control, DTR and RTS off. The descriptor, or -1 with errno set.
int open_device(const char* device_path)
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
    termios tio;
    if (tcgetattr(fd, &tio) != 0) {
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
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
    return fd;
}

// A device that hangs up or vanishes is closed at once (a USB adapter
// replugged while its old descriptor is open comes back under another
// name) and reopened by its path, tried once a second, with the rate, read
// time-out and DTR in force. Meanwhile reads return 0 and writes fail at
// once, as on a port that failed to open.
class PosixLinePort : public LinePort {
public:
    PosixLinePort(std::string path, int fd, const PosixPortOptions& options)
        : path_(std::move(path)), stop_fd_(options.stop_fd), watcher_(options.watcher)
    {
        adopt(fd);
    }

    ~PosixLinePort() override { release(); }

    void set_baud(std::uint32_t baud) override
    {
        baud_ = baud;
        if (usable())
            apply_rate();
    }

    void raise_dtr() override
    {
        dtr_ = true;
        if (!usable())
            return;
        int bit = TIOCM_DTR;
        ioctl(fd_, TIOCMBIS, &bit); // fails on a pty, which has no DTR
    }

    void set_read_timeout(std::uint32_t ms) override { timeout_ms_ = ms; }

    void purge_receive() override
    {
        if (usable() && tcflush(fd_, TCIFLUSH) != 0 && device_gone(errno))
            lose(std::strerror(errno));
    }

    bool write_byte(std::uint8_t byte) override
    {
        if (stop_asked(stop_fd_) || !usable())
            return false;
        if (bang_bits_)
            return bang_byte(byte);
        ssize_t n;
        do {
            n = write(fd_, &byte, 1);
        } while (n < 0 && errno == EINTR);
        if (n != 1) {
            if (n < 0 && device_gone(errno))
                lose(std::strerror(errno));
            return false;
        }
        tcdrain(fd_);
        return true;
    }

    std::size_t read_bytes(std::uint8_t* buffer, std::size_t n) override
    {
        std::size_t got = 0;
        if (!usable())
            return got;
        std::int64_t deadline = monotonic_ms() + timeout_ms_;
        while (got < n) {
            std::int64_t left = deadline - monotonic_ms();
            if (left <= 0)
                break;
            pollfd p[2] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
            int ready = poll(p, 2, static_cast<int>(left));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0 || p[1].revents)
                break;
            if (p[0].revents & POLLIN) {
                ssize_t r = read(fd_, buffer + got, n - got);
                if (r > 0) {
                    got += static_cast<std::size_t>(r);
                    continue;
                }
                if (r < 0 && (errno == EAGAIN || errno == EINTR))
                    continue;
                // A hung-up tty reads as the end of the file.
                if (r == 0 || device_gone(errno)) {
                    lose(r == 0 ? "hung up" : std::strerror(errno));
                    break;
                }
            } else if (p[0].revents & (POLLHUP | POLLERR)) {
                lose("hung up");
                break;
            }
            // Any other failure: wait out the time-out as a silent line
            // would, without spinning.
            pause_us(static_cast<long>(deadline - monotonic_ms()) * 1000, stop_fd_);
            break;
        }
        return got;
    }

private:
    void adopt(int fd)
    {
        fd_ = fd;
        // A pseudo-terminal has no modem lines: there a slow rate is set and
        // the byte written plainly, for the peer to read the rate back.
        int bits = 0;
        has_modem_lines_ = ioctl(fd_, TIOCMGET, &bits) == 0;
    }

    void release()
    {
        if (fd_ < 0)
            return;
        // The exclusive flag outlives the descriptor (a pty the simulator
        // keeps, say): without this, the next open by a user is refused.
        ioctl(fd_, TIOCNXCL);
        close(fd_);
        fd_ = -1;
    }

    void lose(const char* reason)
    {
        release();
        next_reopen_ms_ = monotonic_ms() + reopen_interval_ms;
        if (watcher_)
            watcher_->port_lost(path_, reason);
    }

    // True with a descriptor to work on; a lost device is looked for again
    // when a second has passed since the last try.
    bool usable()
    {
        if (fd_ >= 0)
            return true;
        std::int64_t now = monotonic_ms();
        if (now < next_reopen_ms_ || stop_asked(stop_fd_))
            return false;
        next_reopen_ms_ = now + reopen_interval_ms;
        int fd = open_device(path_.c_str());
        if (fd < 0)
            return false;
        adopt(fd);
        apply_rate();
        if (dtr_) {
            int bit = TIOCM_DTR;
            ioctl(fd_, TIOCMBIS, &bit);
        }
        if (watcher_)
            watcher_->port_back(path_);
        return true;
    }

    void apply_rate()
    {
        std::uint32_t actual = 0;
        bool set = set_any_rate(fd_, baud_) && get_rate(fd_, &actual);
        // Drivers round an unsupported rate to a near one, or refuse it;
        // 5 baud is then made by hand with the break condition.
        bang_bits_ = has_modem_lines_ && (!set || actual * 100 < baud_ * 95 || actual * 100 > baud_ * 105);
    }

    // Start bit (break on), eight data bits LSB first (break on for 0),
    // stop bit (break off), each for one bit time.
    bool bang_byte(std::uint8_t byte)
    {
        long bit_us = 1000000L / static_cast<long>(baud_ ? baud_ : 1);
        tcdrain(fd_);
        bool ok = ioctl(fd_, TIOCSBRK) == 0;
        bool on_time = pause_us(bit_us, stop_fd_);
        for (int i = 0; i < 8 && on_time; ++i) {
            ok = ioctl(fd_, (byte >> i) & 1 ? TIOCCBRK : TIOCSBRK) == 0 && ok;
            on_time = pause_us(bit_us, stop_fd_);
        }
        // Stopped or not, the line is left idle.
        ok = ioctl(fd_, TIOCCBRK) == 0 && ok;
        on_time = on_time && pause_us(bit_us, stop_fd_);
        return ok && on_time;
    }

    std::string path_;
    int fd_ = -1;
    int stop_fd_;
    PortWatcher* watcher_;
    bool has_modem_lines_ = false;
    bool bang_bits_ = false;
    bool dtr_ = false;
    std::uint32_t baud_ = 0;
    std::uint32_t timeout_ms_ = 500;
    std::int64_t next_reopen_ms_ = 0;
};

} // namespace

std::unique_ptr<LinePort> open_posix_line(const char* device_path, std::uint32_t baud, const PosixPortOptions& options)
{
    int fd = open_device(device_path);
    if (fd < 0)
        return nullptr;
    auto port = std::make_unique<PosixLinePort>(device_path, fd, options);
    port->set_baud(baud);
    return port;
}
