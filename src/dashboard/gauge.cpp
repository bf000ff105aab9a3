/*
 * Paints a gauge in two ways: draw does the face, scale, pointer, name and value, while update
 * wipes and repaints the pointer and value text on a face already there. Both clamp the new
 * reading into value first, and the pointer, the text and percent work from that stored number.
 * The scale needs max above min, and draw needs positive steps no larger than the range, because
 * the code divides by the range and by the interval counts.
 */
#include "dashboard/gauge.h"

#include <cstdio>
#include <cstring>

#include "draw/palette.h"
#include "draw/surface.h"

// Starts value at min, so percent gives 0 before the first draw.
Gauge::Gauge(const char* name_text, const char* units_text, std::int32_t height_, std::int32_t x_,
             std::int32_t y_, std::int32_t min_, std::int32_t max_, std::int32_t major_step_,
             std::int32_t minor_step_, std::int32_t high_alarm_, std::int32_t high_warn_,
             std::int32_t low_warn_, std::int32_t low_alarm_, std::int32_t decimals_)
    : value(static_cast<float>(min_)), height(height_), x(x_), y(y_), min(min_), max(max_),
      major_step(major_step_), minor_step(minor_step_), high_alarm(high_alarm_), high_warn(high_warn_),
      low_warn(low_warn_), low_alarm(low_alarm_), decimals(decimals_)
{
    // At most 15 characters each: a longer text is cut, never overruns.
    std::snprintf(name, sizeof name, "%s", name_text);
    std::snprintf(units, sizeof units, "%s", units_text);
}

// value keeps its old number here; the next draw or update clamps it to the new limits. The labels
// on screen change once draw runs, as update leaves the scale alone.
void Gauge::set_scale(std::int32_t min_, std::int32_t max_, std::int32_t major_step_, std::int32_t minor_step_,
                      std::int32_t high_alarm_, std::int32_t high_warn_, std::int32_t low_warn_,
                      std::int32_t low_alarm_)
{
    min = min_;
    max = max_;
    major_step = major_step_;
    minor_step = minor_step_;
    high_alarm = high_alarm_;
    high_warn = high_warn_;
    low_warn = low_warn_;
    low_alarm = low_alarm_;
}

namespace {

// Written as "not greater" and "not less" so that a NaN lands on min.
float clamped(float v, std::int32_t min, std::int32_t max)
{
    if (!(v > static_cast<float>(min)))
        return static_cast<float>(min);
    if (!(v < static_cast<float>(max)))
        return static_cast<float>(max);
    return v;
}

void draw_pointer(const Gauge& g, Surface& surface)
{
    const float value = g.value;
    const int x = g.x;
    int span = g.height - 50;
    // The scale runs from 25 pixels below the top to 25 above the bottom, and y grows downwards.
    // With y 0, height 250 and a scale of 0 to 100, a value of 50 gives 225 - 100 = 125.
    int py = g.y + g.height - 25 - static_cast<int>((static_cast<double>(value) - g.min) * span / (g.max - g.min));

    // A value on a limit belongs to the band below it.
    BrushRef band;
    if (value > g.high_alarm)
        band = red_brush;
    else if (value > g.high_warn)
        band = yellow_brush;
    else if (value > g.low_warn)
        band = green_brush;
    else if (value > g.low_alarm)
        band = yellow_brush;
    else
        band = red_brush;

    BrushRef previous = surface.select_brush(band);
    const Point triangle[3] = {{x + 9, py - 10}, {x + 19, py}, {x + 9, py + 10}};
    surface.polygon(triangle, 3);
    surface.select_brush(previous);
}

// Room for 19 characters; a longer text is cut rather than overrun.
void draw_value_text(const Gauge& g, Surface& surface)
{
    char text[20];
    int length = std::snprintf(text, sizeof text, "%.*f %s", static_cast<int>(g.decimals),
                               static_cast<double>(g.value), g.units);
    if (length < 0)
        return;
    // snprintf returns the length the uncut text would have had, so after a cut it is brought back
    // to the 19 characters in the buffer.
    if (length >= static_cast<int>(sizeof text))
        length = static_cast<int>(sizeof text) - 1;
    surface.text_out(g.x + 50, g.y + g.height - 5, text, length);
}

} // namespace

void Gauge::draw(Surface& surface, float v)
{
    BrushRef previous = surface.select_brush(pink_brush);
    surface.round_rect(x + 1, y + 1, x + 99, y + height - 1, 30, 30);
    surface.rectangle(x + 20, y + 25, x + 25, y + height - 24);
    surface.select_brush(previous);

    // Stored before the pointer and text are drawn, as both read value from the gauge.
    value = clamped(v, min, max);

    int range = max - min;
    int span = height - 50;
    int bottom = y + height - 25;
    // A range of 70 with a step of 20 gives 3 intervals, labelled 0, 23, 46 and 70 when min is 0;
    // the label division truncates.
    int n_major = range / major_step;
    int n_minor = range / minor_step;

    // major_step only sets the number of intervals: a span that is not a
    // multiple of it gets evenly spaced, interpolated labels.
    for (int i = 0; i <= n_major; ++i) {
        int ty = bottom - (span * i) / n_major;
        surface.move_to(x + 25, ty);
        surface.line_to(x + 35, ty);
        // Room for the longest 32-bit number, 11 characters with its sign, and the terminator.
        char label[12];
        int length = std::snprintf(label, sizeof label, "%d", (range * i) / n_major + min);
        surface.set_bk_color(pink_colour);
        surface.set_text_align(AlignBaseline);
        surface.text_out(x + 38, ty + 5, label, length);
    }
    for (int j = 0; j <= n_minor; ++j) {
        int ty = bottom - (span * j) / n_minor;
        surface.move_to(x + 25, ty);
        surface.line_to(x + 30, ty);
    }

    draw_pointer(*this, surface);

    // draw_value_text relies on the centred alignment set here, since its x + 50 is the middle of
    // the face.
    surface.set_text_align(AlignBaseline | AlignCenter);
    surface.text_out(x + 50, y + 15, name, static_cast<int>(std::strlen(name)));
    draw_value_text(*this, surface);
}

void Gauge::update(Surface& surface, float v)
{
    BrushRef previous = surface.select_brush(pink_brush);
    // Without an outline pen the wipe leaves no border. The first patch takes in the pointer at
    // both ends of its travel, y + 15 to y + height - 15; the second covers the value text.
    surface.select_pen(PenRef::Null);
    surface.round_rect(x + 2, y + 10, x + 21, y + height - 10, 10, 10);
    surface.round_rect(x + 10, y + height - 20, x + 90, y + height - 1, 10, 10);
    surface.select_brush(previous);
    surface.select_pen(PenRef::Black);

    value = clamped(v, min, max);
    draw_pointer(*this, surface);

    surface.set_text_align(AlignBaseline | AlignCenter);
    surface.set_bk_mode(BkMode::Transparent);
    draw_value_text(*this, surface);
}

std::int32_t Gauge::percent() const
{
    // The fraction is dropped: 33.3 on a scale of 0 to 50 gives 66.
    return static_cast<std::int32_t>((static_cast<double>(value) - min) * 100 / (max - min));
}
