// The one platform call of the log: push a stream's flushed bytes from the
// system's cache to the disk.
#pragma once

#include <cstdio>

// fsync on POSIX, _commit (FlushFileBuffers) on Windows. False on failure.
bool sync_to_disk(std::FILE* file);
