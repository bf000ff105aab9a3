#include "dashboard/dashboard.h"

#include "app/window_host.h"
#include "dashboard/fault_panel.h"
#include "datalog/csv_log.h"

namespace {

// The gauges as the program starts, and as the reset puts them back.
const Gauge revs_start("Revs", "rpm", 400, 10, 30, 0, 8000, 1000, 200, 6500, 6000, 1500, 1000, 0);
const Gauge air_start("Air", "C", 200, 110, 30, -55, 125, 30, 5, 105, 95, -60, -60, 0);
const Gauge pressure_start("Pressure", "mb", 200, 210, 30, 0, 1250, 250, 50, 1200, 1200, 0, 0, 0);
const Gauge throttle_start("Throttle", "deg", 200, 310, 30, 0, 90, 30, 10, 90, 90, 0, 0, 1);
const Gauge volts_start("Volts", "V", 200, 410, 30, 0, 15, 3, 1, 15, 14, 13, 12, 2);
const Gauge injector_start("Injector", "mS", 200, 110, 230, 0, 75, 15, 3, 75, 75, 0, 0, 3);
const Gauge timing_start("Inj. timing", "deg", 200, 210, 230, 0, 720, 180, 45, 720, 720, 0, 0, 0);
const Gauge advance_start("Advance", "deg", 200, 310, 230, 0, 75, 15, 3, 75, 75, 0, 0, 0);
const Gauge vae_start("VAE", "%", 200, 410, 230, 0, 100, 20, 5, 100, 100, 0, 0, 0);
const Gauge water_start("Water", "C", 400, 510, 30, -55, 125, 15, 5, 105, 95, -60, -60, 0);

} // namespace

Gauge revs_gauge = revs_start;
Gauge air_gauge = air_start;
Gauge pressure_gauge = pressure_start;
Gauge throttle_gauge = throttle_start;
Gauge volts_gauge = volts_start;
Gauge injector_gauge = injector_start;
Gauge timing_gauge = timing_start;
Gauge advance_gauge = advance_start;
Gauge vae_gauge = vae_start;
Gauge water_gauge = water_start;

ErrorBytes drawn_errors;

namespace {

struct GaugeReading {
    Gauge* gauge;
    float EngineReadings::*reading;
};

// The order in which paint and refresh go through the gauges.
const GaugeReading dashboard_order[10] = {
    {&revs_gauge, &EngineReadings::revs},
    {&air_gauge, &EngineReadings::air_temp},
    {&water_gauge, &EngineReadings::water_temp},
    {&injector_gauge, &EngineReadings::injector_period},
    {&timing_gauge, &EngineReadings::injector_timing},
    {&advance_gauge, &EngineReadings::advance},
    {&pressure_gauge, &EngineReadings::pressure},
    {&throttle_gauge, &EngineReadings::throttle},
    {&volts_gauge, &EngineReadings::volts},
    {&vae_gauge, &EngineReadings::vae},
};

// In the log's column order.
GaugePercents gauge_percents()
{
    return {revs_gauge.percent(),     water_gauge.percent(),  air_gauge.percent(),
            throttle_gauge.percent(), injector_gauge.percent(), timing_gauge.percent(),
            advance_gauge.percent(),  volts_gauge.percent(),  pressure_gauge.percent(),
            vae_gauge.percent()};
}

bool same_errors(const ErrorBytes& a, const ErrorBytes& b)
{
    return a.error1 == b.error1 && a.error2 == b.error2 && a.error3 == b.error3;
}

} // namespace

void paint_dashboard(Surface& surface)
{
    for (const GaugeReading& g : dashboard_order)
        g.gauge->draw(surface, engine_readings.*g.reading);
    draw_fault_panel(surface);
}

void refresh_gauges()
{
    Surface* surface = main_window->get_surface();
    for (const GaugeReading& g : dashboard_order)
        g.gauge->update(*surface, engine_readings.*g.reading);

    // The panel is drawn only by a paint: ask for one, now, while this
    // tick's surface is still held.
    if (!same_errors(error_bytes, drawn_errors)) {
        drawn_errors = error_bytes;
        main_window->repaint_now();
    }
    main_window->release_surface(surface);

    if (logging_on)
        write_log_row(engine_readings, error_bytes, gauge_percents());
}

void reset_dashboard()
{
    revs_gauge = revs_start;
    air_gauge = air_start;
    pressure_gauge = pressure_start;
    throttle_gauge = throttle_start;
    volts_gauge = volts_start;
    injector_gauge = injector_start;
    timing_gauge = timing_start;
    advance_gauge = advance_start;
    vae_gauge = vae_start;
    water_gauge = water_start;
    drawn_errors = ErrorBytes{};
}
