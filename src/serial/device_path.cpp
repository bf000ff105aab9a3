#include <cstdio>
#include <cstring>

#include "serial/line_port.h"
#include "serial/port_selection.h"

bool com_entry_to_device_path(const char* entry, char* path, std::size_t size)
{
    std::size_t length = std::strlen(entry);
    if (length >= static_cast<std::size_t>(port_entry_capacity))
        return false;
    char copy[port_entry_capacity];
    for (std::size_t i = 0; i <= length; ++i) {
        char c = entry[i];
        copy[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    // The first "COM" with digits after it names the port, so that a name
    // like "Communications Port (COM1)" finds COM1; without one, the first
    // "COM" is taken and gives a path without digits.
    char* com = std::strstr(copy, "COM");
    if (!com)
        return false;
    for (char* p = com; p; p = std::strstr(p + 1, "COM")) {
        if (p[3] >= '0' && p[3] <= '9') {
            com = p;
            break;
        }
    }
    com[1] = 'o';
    com[2] = 'm';
    char* end = com + 3;
    while (*end >= '0' && *end <= '9')
        ++end;
    // "\\.\Com" and at most four digits: the 12 bytes the Windows path
    // has room for.
    if (end - (com + 3) > 4)
        return false;
    *end = '\0';
    int written = std::snprintf(path, size, "\\\\.\\%s", com);
    return written > 0 && static_cast<std::size_t>(written) < size;
}

bool dev_entry_to_device_path(const char* entry, char* path, std::size_t size)
{
    const char* open = nullptr;
    for (const char* p = std::strstr(entry, "(/"); p; p = std::strstr(p + 1, "(/"))
        open = p;
    if (!open)
        return false;
    const char* start = open + 1;
    const char* close = std::strchr(start, ')');
    if (!close)
        return false;
    std::size_t length = static_cast<std::size_t>(close - start);
    if (length + 1 > size)
        return false;
    std::memcpy(path, start, length);
    path[length] = '\0';
    return true;
}
