// A listening socket on POSIX.
//   Implements: nothing to set (the default refuses a second bind).
//   Leaves out: SO_REUSEADDR, on purpose: a port just freed is left to
//   its TIME_WAIT, and the next free port taken instead.
#include "listen_socket.h"

bool claim_port_exclusively(std::uintptr_t, std::string&)
{
    return true;
}
