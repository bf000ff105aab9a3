#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/serial.h>
#include <set>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "posix/posix_devices.h"
#include "posix/tty_calls.h"

namespace {

// Microseconds: a deadline kept in whole milliseconds would let a read end
// up to a millisecond before its time-out.
std::int64_t monotonic_us()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void sleep_us(long us)
{
    timespec ts{us / 1000000, (us % 1000000) * 1000};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

class PosixLinePort : public LinePort {
public:
    PosixLinePort(int fd, TtyCalls& calls, std::string path, LineNotice notice)
        : fd_(fd), calls_(calls), path_(std::move(path)), notice_(std::move(notice))
    {
        // A pseudo-terminal has no modem lines: there a slow rate is set and
        // the byte written plainly, for the peer to read the rate back.
        has_modem_lines_ = calls_.has_modem_lines(fd_);
    }

    ~PosixLinePort() override { close(fd_); }

    void set_baud(std::uint32_t baud) override
    {
        // Drivers round an unsupported rate to a near one, or refuse it.
        // Only the slow wake-up rate is then made by hand with the break
        // condition; any other rate runs as the driver made it, and the
        // user is told, once per rate.
        bool set = calls_.set_rate(fd_, baud);
        std::uint32_t reported = 0;
        if (!calls_.get_rate(fd_, &reported))
            reported = 0;
        RateChoice choice = choose_rate(baud, set, reported, has_modem_lines_);
        bang_bits_ = choice.break_toggling;
        baud_ = baud;
        if (choice.off_rate && notice_ && told_.insert(baud).second)
            notice_(off_rate_text(path_, baud, set, reported));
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
        calls_.drain(fd_);
        return true;
    }

    std::size_t read_bytes(std::uint8_t* buffer, std::size_t n) override
    {
        std::size_t got = 0;
        std::int64_t deadline = monotonic_us() + std::int64_t{timeout_ms_} * 1000;
        while (got < n) {
            std::int64_t left = deadline - monotonic_us();
            if (left <= 0)
                break;
            pollfd p{fd_, POLLIN, 0};
            int ready = poll(&p, 1, static_cast<int>((left + 999) / 1000));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0)
                break;
            if (ready == 0)
                continue; // poll may wake a little early; the deadline decides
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
            left = deadline - monotonic_us();
            if (left > 0)
                sleep_us(static_cast<long>(left));
            break;
        }
        return got;
    }

private:
    // Start bit (break on), eight data bits LSB first (break on for 0),
    // stop bit (break off), each for one bit time. Each edge is timed from
    // the start bit, so the time the calls take does not add up over the
    // byte.
    bool bang_byte(std::uint8_t byte)
    {
        const std::int64_t baud = baud_ ? baud_ : 1;
        calls_.drain(fd_);
        bool ok = calls_.set_break(fd_, true);
        // The first break call can take longer than the others (USB
        // adapters): the bit clock starts once it has returned.
        const std::int64_t start = calls_.now_us();
        for (int bit = 1; bit <= 9; ++bit) {
            calls_.sleep_until_us(start + bit * 1000000 / baud);
            bool on = bit < 9 && !((byte >> (bit - 1)) & 1);
            ok = calls_.set_break(fd_, on) && ok;
        }
        calls_.sleep_until_us(start + 10 * 1000000 / baud);
        return ok;
    }

    int fd_;
    TtyCalls& calls_;
    std::string path_;
    LineNotice notice_;
    std::set<std::uint32_t> told_;
    bool has_modem_lines_ = false;
    bool bang_bits_ = false;
    std::uint32_t baud_ = 0;
    std::uint32_t timeout_ms_ = 500;
};

} // namespace

std::unique_ptr<LinePort> posix_line_port_on(int fd, TtyCalls& calls, std::string path, LineNotice notice)
{
    return std::make_unique<PosixLinePort>(fd, calls, std::move(path), std::move(notice));
}

std::unique_ptr<LinePort> open_posix_line(const char* device_path, std::uint32_t baud, TtyCalls& calls,
                                          const LineNotice& notice)
{
    int fd = open_posix_device(device_path);
    if (fd < 0)
        return nullptr;
    if (!configure_posix_line(fd)) {
        int saved = errno;
        close(fd);
        errno = saved;
        return nullptr;
    }

    auto port = posix_line_port_on(fd, calls, device_path, notice);
    port->set_baud(baud);
    return port;
}

int open_posix_device(const char* device_path)
{
    int fd = ::open(device_path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY) {
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

bool configure_posix_line(int fd)
{
    termios tio;
    if (tcgetattr(fd, &tio) != 0)
        return false;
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
