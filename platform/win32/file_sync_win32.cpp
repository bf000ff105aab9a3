#include "win32/file_sync_win32.h"

#include <io.h>

bool Win32FileSync::sync_to_disk(std::FILE* file)
{
    return _commit(_fileno(file)) == 0;
}
