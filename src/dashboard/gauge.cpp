#include "dashboard/gauge.h"

#include <cstdio>

Gauge::Gauge(const char* name_text, const char* units_text, std::int32_t height_, std::int32_t x_,
             std::int32_t y_, std::int32_t min_, std::int32_t max_, std::int32_t major_step_,
             std::int32_t minor_step_, std::int32_t high_alarm_, std::int32_t high_warn_,
             std::int32_t low_warn_, std::int32_t low_alarm_, std::int32_t decimals_)
    : value(static_cast<float>(min_)), height(height_), x(x_), y(y_), min(min_), max(max_),
      major_step(major_step_), minor_step(minor_step_), high_alarm(high_alarm_), high_warn(high_warn_),
      low_warn(low_warn_), low_alarm(low_alarm_), decimals(decimals_)
{
    std::snprintf(name, sizeof name, "%s", name_text);
    std::snprintf(units, sizeof units, "%s", units_text);
}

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

void Gauge::draw(Surface&, float) {}

void Gauge::update(Surface&, float) {}

std::int32_t Gauge::percent() const
{
    return 0;
}
