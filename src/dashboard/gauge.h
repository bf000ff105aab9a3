// A vertical bar gauge drawn straight on the client area: face, scale,
// pointer coloured by band, name on top, value and units at the bottom.
#pragma once

#include <cstdint>

class Surface;

class Gauge {
public:
    char name[16];
    char units[16];
    float value;
    std::int32_t height;
    std::int32_t x;
    std::int32_t y;
    std::int32_t min;
    std::int32_t max;
    std::int32_t major_step;
    std::int32_t minor_step;
    std::int32_t high_alarm;
    std::int32_t high_warn;
    std::int32_t low_warn;
    std::int32_t low_alarm;
    std::int32_t decimals;

    Gauge(const char* name, const char* units, std::int32_t height, std::int32_t x, std::int32_t y,
          std::int32_t min, std::int32_t max, std::int32_t major_step, std::int32_t minor_step,
          std::int32_t high_alarm, std::int32_t high_warn, std::int32_t low_warn, std::int32_t low_alarm,
          std::int32_t decimals);

    // Replaces the scale and the band limits only; draws nothing.
    void set_scale(std::int32_t min, std::int32_t max, std::int32_t major_step, std::int32_t minor_step,
                   std::int32_t high_alarm, std::int32_t high_warn, std::int32_t low_warn,
                   std::int32_t low_alarm);

    // The whole gauge at v, clamped.
    void draw(Surface& surface, float v);
    // Pointer and value text only; needs a full draw before.
    void update(Surface& surface, float v);
    // The stored value as a whole percentage of the scale, 0 to 100.
    std::int32_t percent() const;
};
