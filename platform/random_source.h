// Bytes from the operating system's random source, for secrets (the
// workshop's token): getrandom, or /dev/urandom where the kernel has no
// getrandom, on POSIX; BCryptGenRandom on Windows. Never a seeded
// generator of the standard library: std::random_device may be one.
#pragma once

#include <cstddef>
#include <string>

// Fills `out` with `size` random bytes. False with the reason when the
// source fails; nothing weaker is ever used instead.
bool system_random_bytes(void* out, std::size_t size, std::string& error);
