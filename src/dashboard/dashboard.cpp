#include "dashboard/dashboard.h"

Gauge revs_gauge("Revs", "rpm", 400, 10, 30, 0, 8000, 1000, 200, 6500, 6000, 1500, 1000, 0);
Gauge air_gauge("Air", "C", 200, 110, 30, -55, 125, 30, 5, 105, 95, -60, -60, 0);
Gauge pressure_gauge("Pressure", "mb", 200, 210, 30, 0, 1250, 250, 50, 1200, 1200, 0, 0, 0);
Gauge throttle_gauge("Throttle", "deg", 200, 310, 30, 0, 90, 30, 10, 90, 90, 0, 0, 1);
Gauge volts_gauge("Volts", "V", 200, 410, 30, 0, 15, 3, 1, 15, 14, 13, 12, 2);
Gauge injector_gauge("Injector", "mS", 200, 110, 230, 0, 75, 15, 3, 75, 75, 0, 0, 3);
Gauge timing_gauge("Inj. timing", "deg", 200, 210, 230, 0, 720, 180, 45, 720, 720, 0, 0, 0);
Gauge advance_gauge("Advance", "deg", 200, 310, 230, 0, 75, 15, 3, 75, 75, 0, 0, 0);
Gauge vae_gauge("VAE", "%", 200, 410, 230, 0, 100, 20, 5, 100, 100, 0, 0, 0);
Gauge water_gauge("Water", "C", 400, 510, 30, -55, 125, 15, 5, 105, 95, -60, -60, 0);

ErrorBytes drawn_errors;

void paint_dashboard(Surface&)
{
}

void refresh_gauges()
{
}
