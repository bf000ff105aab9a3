// The POSIX stop as a descriptor, for the waits that poll on it beside
// others (the line port's reads, the headless host's terminal).
#pragma once

// Readable from the stop on; -1 before install_stop_signals.
int stop_fd();
