// A listening socket on Windows.
//   Implements: SO_EXCLUSIVEADDRUSE before the bind.
//   Leaves out: SO_REUSEADDR, which would let another process share it.
#include "listen_socket.h"

#include <winsock2.h>

#include <cstdio>

bool claim_port_exclusively(std::uintptr_t socket, std::string& error)
{
    BOOL on = TRUE;
    if (setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                   sizeof on) == 0)
        return true;
    char text[64];
    std::snprintf(text, sizeof text, "setsockopt(SO_EXCLUSIVEADDRUSE) failed: %d", WSAGetLastError());
    error = text;
    return false;
}
