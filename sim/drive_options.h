// What the command line sets of the 16V models' drive (drive_cycle.h).
#pragma once

#include <cstdint>
#include <optional>

namespace sim {

struct DriveOptions {
    double ambient_c = 15.0; // the air's and the cold engine's temperature
    std::uint32_t seed = 1;  // of the noise: one raw count either way
    bool noise = true;
    // Fault events; unset: none.
    std::optional<double> water_open_at; // scenario second the water sensor goes open circuit
    bool over_boost = false;             // Turbo: the boost control fails at full throttle
};

} // namespace sim
