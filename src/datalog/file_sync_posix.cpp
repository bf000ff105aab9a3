/*
 * Forces what the stream has already handed to the system onto disk; flush stdio's buffer first.
 */
#include "datalog/file_sync.h"

#include <unistd.h>

bool sync_to_disk(std::FILE* file)
{
    return fsync(fileno(file)) == 0;
}
