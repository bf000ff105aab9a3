// The ten gauges, the paint handler and the per-tick refresh.
#pragma once

#include "dashboard/gauge.h"
#include "ecu16v/live_data.h"
#include "ecu16v/live_values.h"

class Surface;

extern Gauge revs_gauge;
extern Gauge air_gauge;
extern Gauge pressure_gauge;
extern Gauge throttle_gauge;
extern Gauge volts_gauge;
extern Gauge injector_gauge;
extern Gauge timing_gauge;
extern Gauge advance_gauge;
extern Gauge vae_gauge;
extern Gauge water_gauge;

// Each row's gauge of live_values (ecu16v/live_values.h), in its order:
// where the table points at the ten gauges, which start as their rows say.
extern Gauge* const value_gauges[live_value_count];

// The error bytes as last drawn by a repaint that a tick caused.
extern ErrorBytes drawn_errors;

// The paint handler: every gauge whole, then the fault panel.
void paint_dashboard(Surface& surface);

// After the poll: update the gauges in place, repaint when the error bytes
// changed, then the log row while logging.
void refresh_gauges();

// Back to the program's start: every gauge with its start scale and value,
// nothing drawn yet.
void reset_dashboard();
