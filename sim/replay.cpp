#include "sim/replay.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "ecu16v/ecu_query.h"
#include "ecu16v/live_data.h"
#include "ecu16v/live_values.h"

namespace sim {

namespace {

EngineVariant variant_of(bool turbo)
{
    return turbo ? EngineVariant::Turbo16V : EngineVariant::Na16V;
}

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

// The first guess of a 16-bit field's raw value: its conversion turned
// round.
double wide_guess(std::uint16_t RawLiveBytes::*field, double value)
{
    if (field == &RawLiveBytes::rev_period)
        return 30000000.0 / value;
    return value * 250.0; // the injector period, 4 us a count
}

} // namespace

RowEncoder::RowEncoder(bool turbo) : turbo_(turbo)
{
    for (std::size_t f = 0; f < live_value_count; ++f) {
        const LiveValue& v = live_values[f];
        if (!v.raw8)
            continue;
        for (int raw = 0; raw < 256; ++raw) {
            RawLiveBytes bytes;
            bytes.*v.raw8 = static_cast<std::uint8_t>(raw);
            float value = convert_live_bytes(bytes, variant_of(turbo)).*v.reading;
            by_value_[f].emplace_back(value, static_cast<std::uint8_t>(raw));
        }
    }
    // Sorted by value, then raw, so the first of equal values is the
    // lowest raw, as in the scan.
    for (auto& pairs : by_value_)
        std::sort(pairs.begin(), pairs.end());
}

ReplayFrame RowEncoder::encode(const LogRow& row) const
{
    const double* v = row.values; // in the order of live_values
    ReplayFrame frame;
    RawLiveBytes raw;
    for (std::size_t f = 0; f < live_value_count; ++f) {
        const LiveValue& field = live_values[f];
        const double value = v[f];
        if (field.raw16) {
            // A revs of 0 (or below) is an engine standing: period 0.
            raw.*field.raw16 = field.raw16 == &RawLiveBytes::rev_period && !(value > 0)
                                   ? 0
                                   : nearest_wide(field.raw16, field.reading, value, wide_guess(field.raw16, value),
                                                  turbo_);
            continue;
        }
        const auto& pairs = by_value_[f];
        auto below = [](const std::pair<float, std::uint8_t>& p, double v) { return static_cast<double>(p.first) < v; };
        // The nearest value is the first at or above, or the one before it.
        auto at = std::lower_bound(pairs.begin(), pairs.end(), value, below);
        if (at == pairs.end() ||
            (at != pairs.begin() && value - static_cast<double>(std::prev(at)->first) <= static_cast<double>(at->first) - value))
            at = std::prev(at);
        // Of equal values the lowest raw.
        at = std::lower_bound(pairs.begin(), pairs.end(), static_cast<double>(at->first), below);
        raw.*field.raw8 = at->second;
    }
    frame.live = raw;
    std::copy(row.errors, row.errors + 3, frame.errors);
    return frame;
}

ReplayPeer::ReplayPeer(std::unique_ptr<Ecu16vModel> model, std::shared_ptr<ReplayRows> rows, RowEncoder encoder,
                       bool loop)
    : model_(std::move(model)), rows_(std::move(rows)), encoder_(std::move(encoder)), loop_(loop)
{
}

void ReplayPeer::load_next()
{
    LogRow row;
    if (!rows_->next(row) && !(loop_ && rows_->restart() && rows_->next(row)))
        return; // the last row held
    const ReplayFrame f = encoder_.encode(row);
    model_->live_override = f.live;
    std::copy(f.errors, f.errors + 3, model_->ram_errors);
    loaded_ = true;
}

void ReplayPeer::on_byte(std::uint8_t byte, const LineConditions& line, Micros now, std::vector<Outgoing>& out)
{
    if (byte == static_cast<std::uint8_t>(EcuCommand::RevPeriodHigh)) {
        if (!first_kept_)
            load_next();
        first_kept_ = false;
        ++next_;
    } else if (!loaded_) {
        load_next(); // a readout before the first poll
        first_kept_ = true;
    }
    model_->on_byte(byte, line, now, out);
}

} // namespace sim
