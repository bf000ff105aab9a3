// Where the adapter check looks on POSIX, and where it writes: the driver
// calls, sysfs and /proc, each replaceable by a test's double.
#pragma once

#include <cstdio>
#include <string>

#include "posix/tty_calls.h"

struct CheckEnvironment {
    TtyCalls* calls = &system_tty_calls();
    std::string sysfs_root = "/sys/class/tty";
    std::string proc_root = "/proc";
    std::FILE* out = stdout; // the tables
    std::FILE* err = stderr; // one-line reasons for a port that is no port
};
