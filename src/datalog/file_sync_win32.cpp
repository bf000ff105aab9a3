/*
 * Commits the stream's descriptor to disk; text still in stdio's buffer is left out, so flush
 * first.
 */
#include "datalog/file_sync.h"

#include <io.h>

bool sync_to_disk(std::FILE* file)
{
    return _commit(_fileno(file)) == 0;
}
