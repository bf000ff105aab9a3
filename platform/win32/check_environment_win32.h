// Where the adapter check writes on Windows. It asks SETUPAPI, the device's
// registry parameters and the comm calls of the port itself.
#pragma once

#include <cstdio>

struct CheckEnvironment {
    std::FILE* out = stdout; // the tables
    std::FILE* err = stderr; // one-line reasons for a port that is no port
};
