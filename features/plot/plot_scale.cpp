/*
 * Reduces log rows to the numbers a drawing needs. A PlotData is built with the time ends and a
 * column count, takes the rows through add in log order, because fault changes are found against
 * the row before, and is then asked for its ranges, marks and scales. time_fraction does the
 * mapping for both axes, since scale_y uses it for values too. strip_scale and time_scale pick a
 * step with nice_step and leave the ticks to fill_ticks, which falls back to the ends. The
 * conversion ranges are worked out once and shared by all PlotData objects.
 */
#include "plot_scale.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "dashboard/fault_panel.h"
#include "ecu16v/live_data.h"
#include "ecu16v/live_values.h"

namespace {

// A step of 1, 2 or 5 times a power of ten that cuts `span` (finite, above
// 0) into about `parts` pieces; finite for every finite span.
double nice_step(double span, int parts)
{
    // A span of 7800 in 4 parts gives raw 1950, power 1000 and f 1.95, so the step is 2000.
    double raw = span / parts;
    double power = std::pow(10.0, std::floor(std::log10(raw)));
    double f = raw / power;
    double step = (f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10) * power;
    // Near the smallest doubles the power underflows to 0 and takes the step with it; the plain
    // quotient stands in then.
    return std::isfinite(step) && step > 0 ? step : raw;
}

std::string format(const char* pattern, int precision, double v)
{
    // The pattern must take an int precision and then a double, as "%.*g" does. Callers keep the
    // text short: at most 17 digits with g, and below 1e8 with at most nine decimals with f.
    char buf[64];
    std::snprintf(buf, sizeof buf, pattern, precision, v);
    return buf;
}

// Short: beyond any value of the conversions (a log edited by hand) in
// three digits, else with the decimals the step needs, at most nine.
std::string tick_label(double v, double step)
{
    if (std::fabs(v) >= 1e8)
        return format("%.*g", 3, v);
    // A step of 0.5 gives 0.30, rounded up to 1 decimal; 0.02 gives 1.70, so 2 decimals.
    int decimals = step >= 1 ? 0 : std::min(9, static_cast<int>(std::ceil(-std::log10(step))));
    // A negative zero compares equal to 0 and is replaced, or it would print with a minus sign.
    return format("%.*f", decimals, v == 0 ? 0.0 : v);
}

// Both ends only, each with as many digits as tell them apart.
void end_ticks(Scale& s)
{
    int digits = 3;
    // 1000.1 and 1000.2 read the same with 3 and 4 digits and differ with 5. Seventeen digits tell
    // any two doubles apart, so the loop needs to go no further.
    while (digits < 17 && s.hi != s.lo && format("%.*g", digits, s.lo) == format("%.*g", digits, s.hi))
        ++digits;
    s.ticks = {{s.lo, format("%.*g", digits, s.lo)}};
    if (s.hi != s.lo)
        s.ticks.push_back({s.hi, format("%.*g", digits, s.hi)});
}

// The multiples of the step from lo to hi, counted rather than added up:
// where the step is below the spacing of doubles there, or there would be
// too many, the ends instead.
void fill_ticks(Scale& s)
{
    s.ticks.clear();
    // Written as a negation so that a NaN step also ends here. time_scale passes 0 on purpose to
    // get the ends.
    if (!(s.step > 0) || !std::isfinite(s.step)) {
        end_ticks(s);
        return;
    }
    // The small addition keeps a last tick that rounding would lose: 0.3 / 0.1 comes out just
    // below 3, and floor alone would give 2.
    const double first = std::ceil(s.lo / s.step), last = std::floor(s.hi / s.step + 1e-3);
    const double count = last - first + 1;
    // This must come before the cast to int below, which is undefined for a count beyond int's
    // range.
    if (!std::isfinite(count) || count < 1 || count > plot_max_ticks) {
        end_ticks(s);
        return;
    }
    for (int i = 0; i < static_cast<int>(count); ++i) {
        double v = (first + i) * s.step;
        // Ticks must rise strictly. Where doubles are too coarse for the step, two multiples can
        // round to one value; end_ticks then replaces the ticks gathered so far.
        if (!std::isfinite(v) || (!s.ticks.empty() && v <= s.ticks.back().value)) {
            end_ticks(s);
            return;
        }
        s.ticks.push_back({v, tick_label(v, s.step)});
    }
}

ValueRange conversion_ranges[log_value_count];
bool conversion_ranges_known = false;

// Every raw value of every field once, on both 16V engines (the pressure
// sensors differ).
void find_conversion_ranges()
{
    // Reversed infinities, so that the first reading compared replaces both ends.
    for (ValueRange& r : conversion_ranges)
        r = {INFINITY, -INFINITY};
    for (EngineVariant variant : {EngineVariant::Na16V, EngineVariant::Turbo16V})
        for (unsigned raw = 0; raw < 65536; ++raw) {
            // One raw value goes into all fields at once, the 8-bit ones taking its low byte, so
            // one pass of 65536 conversions per engine serves every field.
            RawLiveBytes bytes;
            for (const LiveValue& v : live_values) {
                if (v.raw16)
                    bytes.*v.raw16 = static_cast<std::uint16_t>(raw);
                else
                    bytes.*v.raw8 = static_cast<std::uint8_t>(raw);
            }
            EngineReadings r = convert_live_bytes(bytes, variant);
            // Entry v belongs to live_values[v], while callers index by log value number, so the
            // two orders must agree.
            for (std::size_t v = 0; v < live_value_count; ++v) {
                double x = static_cast<double>(r.*live_values[v].reading);
                conversion_ranges[v].min = std::min(conversion_ranges[v].min, x);
                conversion_ranges[v].max = std::max(conversion_ranges[v].max, x);
            }
        }
    conversion_ranges_known = true;
}

} // namespace

double plot_time_end(double first_time, double last_time)
{
    // A single time of 12.0 gives an axis from 12.0 to 12.5, so that time_fraction has a span to
    // divide by.
    return last_time > first_time ? last_time : first_time + log_seconds_per_row;
}

double time_fraction(double t, double t0, double t1)
{
    if (!(t1 > t0))
        return 0.0;
    // Halved, the differences of any two finite times are finite.
    double f = (t / 2 - t0 / 2) / (t1 / 2 - t0 / 2);
    // Halving can round the tiniest times to 0 and make this 0 / 0. A NaN would pass through clamp
    // and reach the cast to int in PlotData::add.
    return std::isfinite(f) ? std::clamp(f, 0.0, 1.0) : 0.0;
}

ValueRange conversion_range(int value)
{
    // The first call pays for the whole search; later ones only read the table. `value` is not
    // checked and must be below log_value_count.
    if (!conversion_ranges_known)
        find_conversion_ranges();
    return conversion_ranges[value];
}

Scale strip_scale(double gauge_min, double gauge_max, double data_lo, double data_hi)
{
    Scale s;
    s.lo = gauge_min;
    s.hi = gauge_max;
    double lo = std::min(gauge_min, data_lo), hi = std::max(gauge_max, data_hi);
    // The step comes from the widened span before its ends are rounded, because the rounding below
    // needs it.
    s.step = nice_step(hi - lo, 4);
    // The gauge's own scale, unless the values go beyond it.
    if (data_lo < s.lo)
        s.lo = std::floor(data_lo / s.step) * s.step;
    // With a gauge of 0 to 7000 and data up to 7800 the step is 2000 and the top becomes 8000.
    // With data inside the gauge the top stays 7000, and the last tick is 6000.
    if (data_hi > s.hi)
        s.hi = std::ceil(data_hi / s.step) * s.step;
    fill_ticks(s);
    return s;
}

Scale time_scale(double t0, double t1)
{
    Scale s;
    s.lo = t0;
    s.hi = t1;
    double span = t1 - t0;
    s.step = std::isfinite(span) && span > 0 ? nice_step(span, 10) : 0.0;
    fill_ticks(s);
    return s;
}

double scale_y(const Scale& scale, double v, double top, double height)
{
    double f = time_fraction(std::clamp(v, scale.lo, scale.hi), scale.lo, scale.hi);
    // Pixels count downwards, so the low end lies at top + height: a quarter of the way up a strip
    // with top 10 and height 100 is 85.
    return top + height - f * height;
}

PlotData::PlotData(double t0, double t1, int columns) : t0_(t0), t1_(t1), columns_(std::max(columns, 1))
{
    for (auto& r : ranges_)
        r.resize(static_cast<std::size_t>(columns_));
    // One more than the columns, because marks sit on pixel edges: lround(f * columns_) reaches
    // columns_ itself when f is 1.
    marks_.resize(static_cast<std::size_t>(columns_) + 1);
}

void PlotData::add(const LogRow& row)
{
    ++rows_;
    last_time_ = row.time_s;
    const double f = time_fraction(row.time_s, t0_, t1_);
    // The last row has f = 1, which would index one past the end; the clamp puts it in the last
    // column.
    const int c = std::clamp(static_cast<int>(f * columns_), 0, columns_ - 1);
    for (int v = 0; v < log_value_count; ++v) {
        ColumnRange& r = ranges_[v][static_cast<std::size_t>(c)];
        double x = row.values[v];
        if (!r.used) {
            r = ColumnRange{true, x, x, x, x};
        } else {
            r.last = x;
            r.min = std::min(r.min, x);
            r.max = std::max(r.max, x);
        }
    }

    // The bytes before the first row count as zero, so a log that starts with a fault set gets a
    // mark at its first row.
    if (std::memcmp(row.errors, errors_before_, sizeof errors_before_) == 0)
        return;
    const ErrorBytes now{row.errors[0], row.errors[1], row.errors[2]};
    const ErrorBytes before{errors_before_[0], errors_before_[1], errors_before_[2]};
    // Saved before the early return below, so that the next row is compared with this one even
    // when no label is added.
    std::memcpy(errors_before_, row.errors, sizeof errors_before_);
    FaultMark& mark = marks_[static_cast<std::size_t>(std::lround(f * columns_))];
    // Full labels alone are not enough to stop: a later lamp coming on must still set came_on.
    if (mark.labels.size() >= plot_fault_label_rows && mark.came_on)
        return; // nothing more would show at this pixel
    std::string came_on;
    bool any_lit = false;
    for (int lamp = 0; lamp < fault_lamp_count; ++lamp) {
        const char* lit = lit_fault_lamp(lamp, now);
        const char* was = lit_fault_lamp(lamp, before);
        any_lit = any_lit || lit;
        // A lamp that stays lit but changes its text counts as coming on, so the new wording gets
        // a label.
        if (lit && (!was || std::strcmp(lit, was) != 0))
            came_on += (came_on.empty() ? "" : ", ") + std::string(lit);
    }
    mark.changed = true;
    mark.came_on = mark.came_on || !came_on.empty();
    if (mark.labels.size() < plot_fault_label_rows)
        mark.labels.push_back({!came_on.empty() ? came_on : any_lit ? "fewer lamps" : "all lamps out", !came_on.empty()});
}

Scale PlotData::scale(int value, double gauge_min, double gauge_max) const
{
    const ValueRange conv = conversion_range(value);
    // The gauge's ends are always allowed, even where no conversion reaches them.
    const double bottom = std::min(conv.min, gauge_min), top = std::max(conv.max, gauge_max);
    double lo = gauge_min, hi = gauge_max;
    bool clipped_low = false, clipped_high = false;
    for (const ColumnRange& r : ranges_[value])
        if (r.used) {
            clipped_low = clipped_low || r.min < bottom;
            clipped_high = clipped_high || r.max > top;
            // Clamped, so that one absurd value in an edited log cannot stretch the strip; the
            // flags above test the unclamped value and record that it happened.
            lo = std::min(lo, std::clamp(r.min, bottom, top));
            hi = std::max(hi, std::clamp(r.max, bottom, top));
        }
    Scale s = strip_scale(gauge_min, gauge_max, lo, hi);
    s.clipped_low = clipped_low;
    s.clipped_high = clipped_high;
    return s;
}
