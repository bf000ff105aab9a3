// The stop that ends the program's work at once, whatever the core is
// doing: on POSIX the first SIGINT or SIGTERM, on Windows the console's
// first Ctrl-C, Ctrl-Break or close. Every wait that watches it
// ends then (line reads of ports opened with PortOptions::ends_on_stop, the
// bit times of a slow byte, the pauses below, the headless tick loop), so
// the core's call under way runs out quickly, with reads getting nothing
// and writes failing, and the destroy handling closes the log. A second
// signal ends the program at once.
//
// One back end per platform: POSIX (a signal handler and a pipe), Win32
// (the console's control handler and an event; stop_signal() then says 2
// for Ctrl-C and 15 for the others, as SIGINT and SIGTERM).
#pragma once

// Hooks the stop up to the platform's interrupts; false when it cannot be
// made.
bool install_stop_signals();

// What asked for the stop (SIGINT, SIGTERM), 0 before.
int stop_signal();

// Sleeps `ms` milliseconds, or less when the stop comes first (or came
// before). True when it did.
bool sleep_unless_stopped(unsigned ms);
