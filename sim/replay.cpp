#include "sim/replay.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "ecu16v/ecu_query.h"
#include "ecu16v/live_data.h"

namespace sim {

namespace {

EngineVariant variant_of(bool turbo)
{
    return turbo ? EngineVariant::Turbo16V : EngineVariant::Na16V;
}

struct ByteField {
    std::uint8_t RawLiveBytes::*raw;
    float EngineReadings::*value;
    int column; // in the log's values
};

// Every 8-bit field, each converted on its own by the conversion itself,
// so the replay follows it wherever it changes.
const ByteField byte_fields[8] = {
    {&RawLiveBytes::water_temp_raw, &EngineReadings::water_temp, 1},
    {&RawLiveBytes::air_temp_raw, &EngineReadings::air_temp, 2},
    {&RawLiveBytes::throttle_raw, &EngineReadings::throttle, 3},
    {&RawLiveBytes::injector_timing_raw, &EngineReadings::injector_timing, 5},
    {&RawLiveBytes::advance_raw, &EngineReadings::advance, 6},
    {&RawLiveBytes::volts_raw, &EngineReadings::volts, 7},
    {&RawLiveBytes::pressure_raw, &EngineReadings::pressure, 8},
    {&RawLiveBytes::vae_raw, &EngineReadings::vae, 9},
};

// 16-bit fields: a first guess from the formula, then the neighbours, by
// what the conversion gives for each.
std::uint16_t nearest_wide(std::uint16_t RawLiveBytes::*raw_field, float EngineReadings::*value_field, double value,
                           double guess, bool turbo)
{
    long g = std::lround(std::clamp(guess, 0.0, 65535.0));
    // Beyond what any raw value gives (1.8e308 rpm) every distance is the
    // same: the value is taken to the conversion's range first. The
    // conversions are monotonic but for raw 0 (no revs), so the ends and
    // raw 1 bound them.
    double low = INFINITY, high = -INFINITY;
    for (long raw : {0L, 1L, 65535L}) {
        RawLiveBytes bytes;
        bytes.*raw_field = static_cast<std::uint16_t>(raw);
        double v = static_cast<double>(convert_live_bytes(bytes, variant_of(turbo)).*value_field);
        low = std::min(low, v);
        high = std::max(high, v);
    }
    value = std::clamp(value, low, high);
    long best = g;
    double best_distance = INFINITY;
    for (long raw = std::max(0L, g - 2); raw <= std::min(65535L, g + 2); ++raw) {
        RawLiveBytes bytes;
        bytes.*raw_field = static_cast<std::uint16_t>(raw);
        double d = std::fabs(static_cast<double>(convert_live_bytes(bytes, variant_of(turbo)).*value_field) - value);
        if (d < best_distance) {
            best = raw;
            best_distance = d;
        }
    }
    return static_cast<std::uint16_t>(best);
}

} // namespace

RowEncoder::RowEncoder(bool turbo) : turbo_(turbo)
{
    for (int f = 0; f < 8; ++f)
        for (int raw = 0; raw < 256; ++raw) {
            RawLiveBytes bytes;
            bytes.*byte_fields[f].raw = static_cast<std::uint8_t>(raw);
            float value = convert_live_bytes(bytes, variant_of(turbo)).*byte_fields[f].value;
            by_value_[f].emplace_back(value, static_cast<std::uint8_t>(raw));
        }
    // Sorted by value, then raw, so the first of equal values is the
    // lowest raw, as in the scan.
    for (auto& pairs : by_value_)
        std::sort(pairs.begin(), pairs.end());
}

ReplayFrame RowEncoder::encode(const LogRow& row) const
{
    const double* v = row.values; // in the order of EngineReadings
    ReplayFrame frame;
    RawLiveBytes raw;
    raw.rev_period = v[0] > 0 ? nearest_wide(&RawLiveBytes::rev_period, &EngineReadings::revs, v[0],
                                             30000000.0 / v[0], turbo_)
                              : 0;
    raw.injector_period_raw =
        nearest_wide(&RawLiveBytes::injector_period_raw, &EngineReadings::injector_period, v[4], v[4] * 250.0, turbo_);
    for (int f = 0; f < 8; ++f) {
        const double value = v[byte_fields[f].column];
        const auto& pairs = by_value_[f];
        auto below = [](const std::pair<float, std::uint8_t>& p, double v) { return static_cast<double>(p.first) < v; };
        // The nearest value is the first at or above, or the one before it.
        auto at = std::lower_bound(pairs.begin(), pairs.end(), value, below);
        if (at == pairs.end() ||
            (at != pairs.begin() && value - static_cast<double>(std::prev(at)->first) <= static_cast<double>(at->first) - value))
            at = std::prev(at);
        // Of equal values the lowest raw.
        at = std::lower_bound(pairs.begin(), pairs.end(), static_cast<double>(at->first), below);
        raw.*byte_fields[f].raw = at->second;
    }
    LiveBytes& b = frame.live;
    b.rev_period = raw.rev_period;
    b.injector_period = raw.injector_period_raw;
    b.advance = raw.advance_raw;
    b.pressure = raw.pressure_raw;
    b.air_temp = raw.air_temp_raw;
    b.water_temp = raw.water_temp_raw;
    b.throttle = raw.throttle_raw;
    b.volts = raw.volts_raw;
    b.injector_timing = raw.injector_timing_raw;
    b.vae = raw.vae_raw;
    std::copy(row.errors, row.errors + 3, frame.errors);
    return frame;
}

ReplayPeer::ReplayPeer(std::unique_ptr<Ecu16vModel> model, std::vector<ReplayFrame> frames, bool loop)
    : model_(std::move(model)), frames_(std::move(frames)), loop_(loop)
{
}

void ReplayPeer::load(std::size_t index)
{
    const ReplayFrame& f = frames_[index];
    model_->live_override = f.live;
    std::copy(f.errors, f.errors + 3, model_->ram_errors);
    loaded_ = true;
}

void ReplayPeer::on_byte(std::uint8_t byte, const LineConditions& line, Micros now, std::vector<Outgoing>& out)
{
    if (byte == static_cast<std::uint8_t>(EcuCommand::RevPeriodHigh)) {
        load(next_ < frames_.size() ? next_ : loop_ ? next_ % frames_.size() : frames_.size() - 1);
        ++next_;
    } else if (!loaded_) {
        load(0); // a readout before the first poll
    }
    model_->on_byte(byte, line, now, out);
}

} // namespace sim
