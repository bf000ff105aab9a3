// The kept log's lock on Windows: LockFileEx on one byte far past any end
// of the file, so that the lock, which Windows enforces on the bytes it
// covers, keeps no reader from the rows. Implemented: lock_log,
// log_writer. Missing: the holder's PID, which such a lock does not tell.
#include "log_lock.h"

#include <io.h>
#include <windows.h>

namespace {

constexpr DWORD lock_offset_high = 0x40000000; // 4 EiB into the file

bool take(HANDLE file)
{
    OVERLAPPED at{};
    at.OffsetHigh = lock_offset_high;
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
        return false;
    return true;
}

} // namespace

bool lock_log(int fd, std::string& holder)
{
    HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (file != INVALID_HANDLE_VALUE && take(file))
        return true;
    holder = "another program";
    return false;
}

std::string log_writer(const std::string& path)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "";
    // Taken and let go at once: only whether someone else has it counts.
    std::string holder;
    if (take(file)) {
        OVERLAPPED at{};
        at.OffsetHigh = lock_offset_high;
        UnlockFileEx(file, 0, 1, 0, &at);
    } else if (GetLastError() == ERROR_LOCK_VIOLATION) {
        holder = "another program";
    }
    CloseHandle(file);
    return holder;
}
