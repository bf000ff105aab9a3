/*
 * Polls the ECU and turns its raw bytes into readings. poll_live_data walks the request table and
 * puts each reply into the shared raw_live_bytes or error_bytes, then converts the whole raw set
 * in one go into engine_readings. Because a stored byte doubles as its request's fallback, these
 * globals carry state from one poll to the next.
 */
#include "ecu16v/live_data.h"

#include "ecu16v/ecu_query.h"
#include "ecu16v/live_values.h"

RawLiveBytes raw_live_bytes;
ErrorBytes error_bytes;
EngineReadings engine_readings;

EngineReadings convert_live_bytes(const RawLiveBytes& raw, EngineVariant variant)
{
    // Each formula in double, in the order written; one rounding to float
    // when stored.
    EngineReadings r;
    // A zero period reads as 0 revs and avoids the division; a period of 10000 gives 3000 rpm.
    r.revs = static_cast<float>(raw.rev_period == 0 ? 0.0 : 30000000.0 / raw.rev_period);
    r.water_temp = static_cast<float>(temperature_table[raw.water_temp_raw]);
    r.air_temp = static_cast<float>(temperature_table[raw.air_temp_raw]);
    // Two straight lines meet near 30 degrees: raw 170 gives about 30.0, raw 171 about 30.7.
    r.throttle = static_cast<float>(raw.throttle_raw < 171 ? raw.throttle_raw * 0.1848 - 1.41
                                                           : raw.throttle_raw * 0.7058 - 90.0);
    r.injector_period = static_cast<float>((std::int32_t{raw.injector_period_raw} * 4) / 1000.0);
    // Falls 22.5 degrees per count: raw 0 gives 720, raw 32 gives 0, and higher values go
    // negative.
    r.injector_timing = static_cast<float>(720.0 - (raw.injector_timing_raw * 90.0 / 4.0));
    r.advance = static_cast<float>(raw.advance_raw / 4.0);
    r.volts = static_cast<float>(raw.volts_raw * 0.0628);
    // Only the NA sensor has its own constants; every other variant reads
    // as the turbo's.
    r.pressure = static_cast<float>(variant == EngineVariant::Na16V
                                        ? ((raw.pressure_raw * 2.8758) + 91.0) * 4.0 / 3.0
                                        : ((raw.pressure_raw * 6.4161) + 45.63) * 4.0 / 3.0);
    r.vae = static_cast<float>(raw.vae_raw * 100.0 / 255.0);
    return r;
}

namespace {

// Each reply is stored before the next request goes out; the byte being
// replaced is the fallback, so a missed reply keeps it.
void query_into(EcuCommand command, std::uint8_t& byte)
{
    byte = ecu_query(command, byte);
}

void query_high(EcuCommand command, std::uint16_t& word)
{
    // Replaces the upper half alone: 0x1234 with a reply of 0x20 becomes 0x2034, and with no reply
    // stays 0x1234.
    std::uint8_t high = ecu_query(command, static_cast<std::uint8_t>(word >> 8));
    word = static_cast<std::uint16_t>((high << 8) | (word & 0x00FF));
}

void query_low(EcuCommand command, std::uint16_t& word)
{
    std::uint8_t low = ecu_query(command, static_cast<std::uint8_t>(word & 0x00FF));
    word = static_cast<std::uint16_t>((word & 0xFF00) | low);
}

// Indexed by LiveRequest::value, which for an error request is 0 to 2 and not a row of
// live_values.
std::uint8_t ErrorBytes::* const error_fields[3] = {&ErrorBytes::error1, &ErrorBytes::error2, &ErrorBytes::error3};

} // namespace

void poll_live_data()
{
    RawLiveBytes& raw = raw_live_bytes;
    for (const LiveRequest& r : live_poll_requests) {
        const LiveValue& v = live_values[r.value];
        switch (r.into) {
        case LiveRequest::Into::Byte:
            query_into(r.command, raw.*v.raw8);
            break;
        case LiveRequest::Into::HighByte:
            query_high(r.command, raw.*v.raw16);
            break;
        case LiveRequest::Into::LowByte:
            query_low(r.command, raw.*v.raw16);
            break;
        case LiveRequest::Into::ErrorByte:
            query_into(r.command, error_bytes.*error_fields[r.value]);
            break;
        }
    }

    engine_readings = convert_live_bytes(raw_live_bytes, engine_variant);
}

void reset_live_data()
{
    raw_live_bytes = RawLiveBytes{};
    error_bytes = ErrorBytes{};
    engine_readings = EngineReadings{};
}
