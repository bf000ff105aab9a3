#include "fakes/core_state.h"

#include <cstring>

#include "blocklink/block_exchange.h"
#include "blocklink/link_startup.h"
#include "dashboard/dashboard.h"
#include "datalog/csv_log.h"
#include "ecu16v/live_data.h"
#include "serial/port_selection.h"
#include "serial/serial_line.h"
#include "shell/shell.h"

void reset_core_state()
{
    engine_variant = EngineVariant::None;
    main_window = nullptr;
    serial_line.line_handle.reset();
    serial_line.state = LineState::NoLine;
    serial_line.device_path[0] = '\0';
    line_devices = nullptr;
    open_baud = 0;
    raw_live_bytes = RawLiveBytes{};
    error_bytes = ErrorBytes{};
    engine_readings = EngineReadings{};
    drawn_errors = ErrorBytes{};
    pressure_gauge.set_scale(0, 1250, 250, 50, 1200, 1200, 0, 0);
    for (Gauge* g : {&revs_gauge, &air_gauge, &pressure_gauge, &throttle_gauge, &volts_gauge, &injector_gauge,
                     &timing_gauge, &advance_gauge, &vae_gauge, &water_gauge})
        g->value = static_cast<float>(g->min);
    close_log();
    logging_on = false;
    log_file_name = default_log_file_name;
    log_rows_unsynced = 0;
    log_lead_column = nullptr;
    identification_record = IdentificationRecord{};
    std::memset(block_buffer, 0, sizeof block_buffer);
    block_counter = 0;
}
