// The headless host's terminal, one back end per platform: whether stderr
// is a terminal, a wait for input on stdin that ends on the stop, and
// stdin's next byte.
#pragma once

bool stderr_is_terminal();
bool stdin_is_terminal();

enum class ConsoleWait { Input, Stopped, TimedOut };

// Waits up to `ms` (no limit when negative) for stdin to have a byte (or its end) when
// `watch_input`, else only for the stop.
ConsoleWait wait_input_or_stop(int ms, bool watch_input);

// stdin's next byte: 1 with `c` set, 0 at its end, -1 for a read the stop
// cut short (the caller looks at the stop and asks again).
int read_input_byte(char& c);
