#include "posix/file_sync_posix.h"

#include <unistd.h>

bool PosixFileSync::sync_to_disk(std::FILE* file)
{
    return fsync(fileno(file)) == 0;
}
