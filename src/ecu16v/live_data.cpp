#include "ecu16v/live_data.h"

RawLiveBytes raw_live_bytes;
ErrorBytes error_bytes;
EngineReadings engine_readings;

const std::int32_t temperature_table[256] = {};

EngineReadings convert_live_bytes(const RawLiveBytes&, EngineVariant)
{
    return EngineReadings{};
}

void poll_live_data()
{
}
