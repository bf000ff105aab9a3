// Arbitrary line rates through termios2/BOTHER. Kept apart because the
// kernel's termios2 header clashes with <termios.h>.
#pragma once

#include <cstdint>

// Sets input and output rate of the open tty. False when the driver refuses.
bool set_any_rate(int fd, std::uint32_t baud);
// Reads back the output rate the driver holds; false when it cannot.
bool get_rate(int fd, std::uint32_t* baud);
