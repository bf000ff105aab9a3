// The random source on Linux.
//   Implements: getrandom, blocking until the pool is ready; /dev/urandom
//   where the kernel has no getrandom (ENOSYS).
//   Leaves out: nothing.
#include "random_source.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace {

// Fills all of `out` or fails. On failure `out` may be partly written, so the caller must not use
// it.
bool read_urandom(unsigned char* out, std::size_t size, std::string& error)
{
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::string("cannot open /dev/urandom: ") + std::strerror(errno);
        return false;
    }
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = ::read(fd, out + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero bytes count as failure too: `got` would not move and the loop would spin forever.
        // errno means something only for a negative result, hence the two reasons below.
        if (n <= 0) {
            error = std::string("cannot read /dev/urandom: ") + (n < 0 ? std::strerror(errno) : "end of file");
            ::close(fd);
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return true;
}

} // namespace

bool system_random_bytes(void* out, std::size_t size, std::string& error)
{
    auto* bytes = static_cast<unsigned char*>(out);
    std::size_t got = 0;
    // getrandom may return less than asked, for instance when a signal cuts in: with `size` 300
    // and 256 bytes returned, the next turn asks for 44 at offset 256.
    while (got < size) {
        ssize_t n = ::getrandom(bytes + got, size - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // Hands over only the part still unfilled, and the fallback's result and `error` become
        // this function's own.
        if (n < 0 && errno == ENOSYS)
            return read_urandom(bytes + got, size - got, error);
        if (n < 0) {
            error = std::string("getrandom failed: ") + std::strerror(errno);
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}
