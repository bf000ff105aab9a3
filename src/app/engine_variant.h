// The engine the user chose, which every subsystem reads.
#pragma once

#include <cstdint>

enum class EngineVariant : std::int32_t {
    None = 0,
    Na16V = 1,
    Turbo16V = 2,
    Na20V = 3,
    Turbo20V = 4,
};

extern EngineVariant engine_variant;
