/*
 * Shows the engine readings on the gauges and keeps the fault panel in step with the error bytes.
 * A paint draws everything; a refresh updates the gauges on a borrowed surface, asks for a full
 * paint only when the error bytes have changed, and then logs a row if logging is on. The rows of
 * live_values tie it together: they give each gauge its settings, its reading and its place in the
 * drawing order.
 */
#include "dashboard/dashboard.h"

#include <array>
#include <cassert>
#include <cstddef>

#include "app/window_host.h"
#include "dashboard/fault_panel.h"
#include "datalog/csv_log.h"

// Row i here must match row i of live_values. Only addresses are stored, so the table is ready
// before the gauges below are constructed through it.
Gauge* const value_gauges[live_value_count] = {
    &revs_gauge,   &water_gauge,   &air_gauge,   &throttle_gauge, &injector_gauge,
    &timing_gauge, &advance_gauge, &volts_gauge, &pressure_gauge, &vae_gauge,
};

namespace {

std::size_t row_of(const Gauge* gauge)
{
    // Searches by address, so it works on a gauge that is not constructed yet.
    std::size_t row = 0;
    while (row < live_value_count && value_gauges[row] != gauge)
        ++row;
    assert(row < live_value_count && "a gauge that no row of live_values points at");
    return row;
}

// A gauge as the program starts, and as the reset puts it back: its row's.
Gauge start_gauge(const Gauge* gauge)
{
    const LiveValue& v = live_values[row_of(gauge)];
    const GaugeStart& g = v.gauge;
    return Gauge(g.name, v.unit, g.height, g.x, g.y, g.min, g.max, g.major_step, g.minor_step, g.high_alarm,
                 g.high_warn, g.low_warn, g.low_alarm, g.decimals);
}

} // namespace

Gauge revs_gauge = start_gauge(&revs_gauge);
Gauge air_gauge = start_gauge(&air_gauge);
Gauge pressure_gauge = start_gauge(&pressure_gauge);
Gauge throttle_gauge = start_gauge(&throttle_gauge);
Gauge volts_gauge = start_gauge(&volts_gauge);
Gauge injector_gauge = start_gauge(&injector_gauge);
Gauge timing_gauge = start_gauge(&timing_gauge);
Gauge advance_gauge = start_gauge(&advance_gauge);
Gauge vae_gauge = start_gauge(&vae_gauge);
Gauge water_gauge = start_gauge(&water_gauge);

ErrorBytes drawn_errors;

namespace {

// The rows of live_values in the order paint and refresh go through the
// gauges.
std::array<std::size_t, live_value_count> paint_order()
{
    std::array<std::size_t, live_value_count> order{};
    // Turns row-to-position into position-to-row: if row 3 has paint_position 0, order[0] becomes
    // 3. Positions must be distinct and below live_value_count; a repeated one would leave another
    // slot at row 0.
    for (std::size_t i = 0; i < live_value_count; ++i)
        order[static_cast<std::size_t>(live_values[i].paint_position)] = i;
    return order;
}

const std::array<std::size_t, live_value_count> dashboard_order = paint_order();

// In the log's column order.
GaugePercents gauge_percents()
{
    GaugePercents percents{};
    for (std::size_t i = 0; i < live_value_count; ++i)
        percents[i] = value_gauges[i]->percent();
    return percents;
}

bool same_errors(const ErrorBytes& a, const ErrorBytes& b)
{
    return a.error1 == b.error1 && a.error2 == b.error2 && a.error3 == b.error3;
}

} // namespace

void paint_dashboard(Surface& surface)
{
    for (std::size_t i : dashboard_order)
        value_gauges[i]->draw(surface, engine_readings.*live_values[i].reading);
    draw_fault_panel(surface);
}

void refresh_gauges()
{
    Surface* surface = main_window->get_surface();
    for (std::size_t i : dashboard_order)
        value_gauges[i]->update(*surface, engine_readings.*live_values[i].reading);

    // The panel is drawn only by a paint: ask for one, now, while this
    // tick's surface is still held.
    if (!same_errors(error_bytes, drawn_errors)) {
        // Recorded before repaint_now, which runs the paint handler before it returns, so a
        // refresh entered from there would not ask for another paint over the same errors.
        drawn_errors = error_bytes;
        main_window->repaint_now();
    }
    main_window->release_surface(surface);

    if (logging_on)
        write_log_row(engine_readings, error_bytes, gauge_percents());
}

void reset_dashboard()
{
    // Assigned in place, so the pointers in value_gauges stay valid.
    for (Gauge* gauge : value_gauges)
        *gauge = start_gauge(gauge);
    drawn_errors = ErrorBytes{};
}
