// The random source on Windows.
//   Implements: BCryptGenRandom with the system's preferred generator
//   (Vista and later).
//   Leaves out: nothing.
#include "random_source.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstdio>

bool system_random_bytes(void* out, std::size_t size, std::string& error)
{
    NTSTATUS status = BCryptGenRandom(nullptr, static_cast<PUCHAR>(out), static_cast<ULONG>(size),
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status == 0)
        return true;
    char text[64];
    std::snprintf(text, sizeof text, "BCryptGenRandom failed: 0x%08lx", static_cast<unsigned long>(status));
    error = text;
    return false;
}
