// The live data of a 16V ECU: the raw reply bytes, the three RAM error
// bytes and the ten readings converted from them.
#pragma once

#include <cstdint>

#include "app/engine_variant.h"

// The last reply to each live request; each byte is also the fallback of
// its own request, so a missed reply keeps the previous value.
struct RawLiveBytes {
    std::uint16_t rev_period = 0;
    std::uint16_t injector_period_raw = 0;
    std::uint8_t advance_raw = 0;
    std::uint8_t pressure_raw = 0;
    std::uint8_t air_temp_raw = 0;
    std::uint8_t water_temp_raw = 0;
    std::uint8_t throttle_raw = 0;
    std::uint8_t volts_raw = 0;
    std::uint8_t injector_timing_raw = 0;
    std::uint8_t vae_raw = 0;
};

struct ErrorBytes {
    std::uint8_t error1 = 0;
    std::uint8_t error2 = 0;
    std::uint8_t error3 = 0;
};

// In the order of the log's columns.
struct EngineReadings {
    float revs = 0.0f;
    float water_temp = 0.0f;
    float air_temp = 0.0f;
    float throttle = 0.0f;
    float injector_period = 0.0f;
    float injector_timing = 0.0f;
    float advance = 0.0f;
    float volts = 0.0f;
    float pressure = 0.0f;
    float vae = 0.0f;
};

extern RawLiveBytes raw_live_bytes;
extern ErrorBytes error_bytes;
extern EngineReadings engine_readings;

// Degrees Celsius by raw temperature byte, for air and water alike.
extern const std::int32_t temperature_table[256];

// Pure: the only place the conversion formulas live.
EngineReadings convert_live_bytes(const RawLiveBytes& raw, EngineVariant variant);

// The fifteen requests (live_values.h has their order), each stored before
// the next is sent, then the conversion with the current engine variant.
void poll_live_data();

// Back to the program's start: every byte and reading zero.
void reset_live_data();
