// What a listening socket needs of the platform before it binds, so that
// no other process can take its port meanwhile or after.
//   POSIX: nothing to do: without SO_REUSEPORT (never set) a second
//   socket cannot bind a port that is listened on.
//   Windows: SO_EXCLUSIVEADDRUSE, never SO_REUSEADDR (which lets another
//   process bind the same port and take the connections).
#pragma once

#include <cstdint>
#include <string>

// `socket` is the platform's socket handle, opened and not yet bound.
// False with the reason when it cannot be made exclusive.
bool claim_port_exclusively(std::uintptr_t socket, std::string& error);
