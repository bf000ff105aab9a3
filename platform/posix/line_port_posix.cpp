#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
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

void sleep_us(long us)
{
    timespec ts{us / 1000000, (us % 1000000) * 1000};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

class PosixLinePort : public LinePort {
public:
    explicit PosixLinePort(int fd) : fd_(fd)
    {
        // A pseudo-terminal has no modem lines: there a slow rate is set and
        // the byte written plainly, for the peer to read the rate back.
        int bits = 0;
        has_modem_lines_ = ioctl(fd_, TIOCMGET, &bits) == 0;
    }

    ~PosixLinePort() override { close(fd_); }

    void set_baud(std::uint32_t baud) override
    {
        std::uint32_t actual = 0;
        bool set = set_any_rate(fd_, baud) && get_rate(fd_, &actual);
        // Drivers round an unsupported rate to a near one, or refuse it;
        // 5 baud is then made by hand with the break condition.
        bang_bits_ = has_modem_lines_ && (!set || actual * 100 < baud * 95 || actual * 100 > baud * 105);
        baud_ = baud;
    }

    void raise_dtr() override
    {
        int bit = TIOCM_DTR;
        ioctl(fd_, TIOCMBIS, &bit); // fails on a pty, which has no DTR
    }

    void set_read_timeout(std::uint32_t ms) override { timeout_ms_ = ms; }

    void purge_receive() override { tcflush(fd_, TCIFLUSH); }

    bool write_byte(std::uint8_t byte) override
    {
        if (bang_bits_)
            return bang_byte(byte);
        ssize_t n;
        do {
            n = write(fd_, &byte, 1);
        } while (n < 0 && errno == EINTR);
        if (n != 1)
            return false;
        tcdrain(fd_);
        return true;
    }

    std::size_t read_bytes(std::uint8_t* buffer, std::size_t n) override
    {
        std::size_t got = 0;
        std::int64_t deadline = monotonic_ms() + timeout_ms_;
        while (got < n) {
            std::int64_t left = deadline - monotonic_ms();
            if (left <= 0)
                break;
            pollfd p{fd_, POLLIN, 0};
            int ready = poll(&p, 1, static_cast<int>(left));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                break;
            ssize_t r = (p.revents & POLLIN) ? read(fd_, buffer + got, n - got) : -1;
            if (r > 0) {
                got += static_cast<std::size_t>(r);
                continue;
            }
            if (r < 0 && (errno == EAGAIN || errno == EINTR) && (p.revents & POLLIN))
                continue;
            // The other side went away (a hung-up pty, an unplugged
            // adapter): wait out the time-out as a silent line would,
            // without spinning.
            left = deadline - monotonic_ms();
            if (left > 0)
                sleep_us(static_cast<long>(left) * 1000);
            break;
        }
        return got;
    }

private:
    // Start bit (break on), eight data bits LSB first (break on for 0),
    // stop bit (break off), each for one bit time.
    bool bang_byte(std::uint8_t byte)
    {
        long bit_us = 1000000L / static_cast<long>(baud_ ? baud_ : 1);
        tcdrain(fd_);
        bool ok = ioctl(fd_, TIOCSBRK) == 0;
        sleep_us(bit_us);
        for (int i = 0; i < 8; ++i) {
            ok = ioctl(fd_, (byte >> i) & 1 ? TIOCCBRK : TIOCSBRK) == 0 && ok;
            sleep_us(bit_us);
        }
        ok = ioctl(fd_, TIOCCBRK) == 0 && ok;
        sleep_us(bit_us);
        return ok;
    }

    int fd_;
    bool has_modem_lines_ = false;
    bool bang_bits_ = false;
    std::uint32_t baud_ = 0;
    std::uint32_t timeout_ms_ = 500;
};

} // namespace

std::unique_ptr<LinePort> open_posix_line(const char* device_path, std::uint32_t baud)
{
    int fd = ::open(device_path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    if (ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY) {
        int saved = errno;
        close(fd);
        errno = saved;
        return nullptr;
    }
    termios tio;
    if (tcgetattr(fd, &tio) != 0) {
        int saved = errno;
        close(fd);
        errno = saved;
        return nullptr;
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

    auto port = std::make_unique<PosixLinePort>(fd);
    port->set_baud(baud);
    return port;
}
