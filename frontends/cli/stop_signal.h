// The first SIGINT or SIGTERM ends the program's work at once, whatever the
// core is doing: the signal is kept, and a descriptor turns readable, on
// which every wait of the program ends (line reads, the bit times of a slow
// byte, sleeps, the tick loop, a question). So the core's call under way
// runs out quickly, with reads getting nothing and writes failing, and the
// destroy handling closes the log. A second signal ends the program at once.
#pragma once

// Installs the handlers; false when the descriptor cannot be made.
bool install_stop_signals();

// The signal that came (SIGINT, SIGTERM), 0 before.
int stop_signal();

// Readable from the signal on; -1 before install_stop_signals.
int stop_fd();

// Sleeps `ms` milliseconds, or less when the signal comes first (or came
// before). True when it did.
bool sleep_unless_stopped(unsigned ms);
