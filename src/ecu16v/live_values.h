// The ten live values of a 16V ECU in one table: per value the reading it
// fills, the request code or codes that fetch its raw bytes, its unit, its
// gauge as the program starts (place, scale, colour bands) and its place
// in the dashboard's paint order. The rows stand in the order of the log's
// columns: row i is column i + 1 of a row and its gauge's percentage
// column 15 + i. The poll, the dashboard, the log's header and rows, the
// log reader, the plot, the replay of the simulator, the adapter check and
// the status line all read it; nothing else lists the values.
//
// Header only and constant data only, so the log reader and the fuzzer
// use it without linking the core.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "ecu16v/ecu_query.h"
#include "ecu16v/live_data.h"

// A gauge as the program starts and as the reset puts it back; its units
// are the value's.
struct GaugeStart {
    const char* name;
    std::int32_t height, x, y;
    std::int32_t min, max, major_step, minor_step;
    std::int32_t high_alarm, high_warn, low_warn, low_alarm;
    std::int32_t decimals;
};

struct LiveValue {
    const char* log_name; // the log's column name, also the plot's strip
    const char* unit;
    float EngineReadings::*reading;
    // One request for an 8-bit value (`raw8`); a 16-bit value (`raw16`)
    // asks for its high byte with `request` and its low byte with
    // `request_low`.
    EcuCommand request;
    EcuCommand request_low;
    std::uint8_t RawLiveBytes::*raw8;
    std::uint16_t RawLiveBytes::*raw16;
    GaugeStart gauge;
    int paint_position; // 0 is painted first
};

constexpr std::size_t live_value_count = 10;

// clang-format off
inline constexpr LiveValue live_values[live_value_count] = {
    {"revs", "rpm", &EngineReadings::revs,
     EcuCommand::RevPeriodHigh, EcuCommand::RevPeriodLow, nullptr, &RawLiveBytes::rev_period,
     {"Revs", 400, 10, 30, 0, 8000, 1000, 200, 6500, 6000, 1500, 1000, 0}, 0},
    {"water temp", "C", &EngineReadings::water_temp,
     EcuCommand::WaterTemp, EcuCommand::WaterTemp, &RawLiveBytes::water_temp_raw, nullptr,
     {"Water", 400, 510, 30, -55, 125, 15, 5, 105, 95, -60, -60, 0}, 2},
    {"air temp", "C", &EngineReadings::air_temp,
     EcuCommand::AirTemp, EcuCommand::AirTemp, &RawLiveBytes::air_temp_raw, nullptr,
     {"Air", 200, 110, 30, -55, 125, 30, 5, 105, 95, -60, -60, 0}, 1},
    {"throttle", "deg", &EngineReadings::throttle,
     EcuCommand::Throttle, EcuCommand::Throttle, &RawLiveBytes::throttle_raw, nullptr,
     {"Throttle", 200, 310, 30, 0, 90, 30, 10, 90, 90, 0, 0, 1}, 7},
    {"injector period", "mS", &EngineReadings::injector_period,
     EcuCommand::InjectorPeriodHigh, EcuCommand::InjectorPeriodLow, nullptr, &RawLiveBytes::injector_period_raw,
     {"Injector", 200, 110, 230, 0, 75, 15, 3, 75, 75, 0, 0, 3}, 3},
    {"injector timing", "deg", &EngineReadings::injector_timing,
     EcuCommand::InjectorTiming, EcuCommand::InjectorTiming, &RawLiveBytes::injector_timing_raw, nullptr,
     {"Inj. timing", 200, 210, 230, 0, 720, 180, 45, 720, 720, 0, 0, 0}, 4},
    {"advance", "deg", &EngineReadings::advance,
     EcuCommand::Advance, EcuCommand::Advance, &RawLiveBytes::advance_raw, nullptr,
     {"Advance", 200, 310, 230, 0, 75, 15, 3, 75, 75, 0, 0, 0}, 5},
    {"volts", "V", &EngineReadings::volts,
     EcuCommand::Volts, EcuCommand::Volts, &RawLiveBytes::volts_raw, nullptr,
     {"Volts", 200, 410, 30, 0, 15, 3, 1, 15, 14, 13, 12, 2}, 8},
    {"pressure", "mb", &EngineReadings::pressure,
     EcuCommand::Pressure, EcuCommand::Pressure, &RawLiveBytes::pressure_raw, nullptr,
     {"Pressure", 200, 210, 30, 0, 1250, 250, 50, 1200, 1200, 0, 0, 0}, 6},
    {"VAE", "%", &EngineReadings::vae,
     EcuCommand::Vae, EcuCommand::Vae, &RawLiveBytes::vae_raw, nullptr,
     {"VAE", 200, 410, 230, 0, 100, 20, 5, 100, 100, 0, 0, 0}, 9},
};
// clang-format on

// One request of the live poll: which raw byte its reply goes into.
struct LiveRequest {
    EcuCommand command;
    enum class Into : std::uint8_t { Byte, HighByte, LowByte, ErrorByte } into;
    std::size_t value; // the row of live_values; for an error byte 0, 1 or 2
};

namespace live_values_detail {

constexpr std::size_t request_count()
{
    std::size_t n = 3; // the RAM error bytes
    for (const LiveValue& v : live_values)
        n += v.raw16 ? 2 : 1;
    return n;
}

} // namespace live_values_detail

// Requests per poll: fifteen, the live bytes' and the three error bytes'.
constexpr std::size_t live_poll_request_count = live_values_detail::request_count();

namespace live_values_detail {

// The live bytes' requests in ascending code order, then the three RAM
// error bytes (15, 16, 17).
constexpr std::array<LiveRequest, live_poll_request_count> poll_order()
{
    std::array<LiveRequest, live_poll_request_count> out{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < live_value_count; ++i) {
        const LiveValue& v = live_values[i];
        if (v.raw16) {
            out[n++] = {v.request, LiveRequest::Into::HighByte, i};
            out[n++] = {v.request_low, LiveRequest::Into::LowByte, i};
        } else {
            out[n++] = {v.request, LiveRequest::Into::Byte, i};
        }
    }
    for (std::size_t a = 1; a < n; ++a)
        for (std::size_t b = a; b > 0 && out[b - 1].command > out[b].command; --b) {
            LiveRequest t = out[b - 1];
            out[b - 1] = out[b];
            out[b] = t;
        }
    out[n++] = {EcuCommand::RamError1, LiveRequest::Into::ErrorByte, 0};
    out[n++] = {EcuCommand::RamError2, LiveRequest::Into::ErrorByte, 1};
    out[n++] = {EcuCommand::RamError3, LiveRequest::Into::ErrorByte, 2};
    return out;
}

} // namespace live_values_detail

// The poll's requests in the order they go out.
inline constexpr std::array<LiveRequest, live_poll_request_count> live_poll_requests =
    live_values_detail::poll_order();

// The log's header without its line end: the values' names, the three
// error columns, an empty column, the names again for the percentages.
inline std::string live_log_header()
{
    std::string names;
    for (const LiveValue& v : live_values)
        names += std::string(names.empty() ? "" : ", ") + v.log_name;
    return names + ", error 1, error 2, error 3, , " + names;
}
