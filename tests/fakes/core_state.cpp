/*
 * Calls the core modules' own resets in turn, so a new module's globals need a call here.
 */
#include "fakes/core_state.h"

#include "app/app_state.h"
#include "blocklink/block_exchange.h"
#include "blocklink/link_startup.h"
#include "dashboard/dashboard.h"
#include "datalog/csv_log.h"
#include "draw/palette.h"
#include "ecu16v/diagnostics.h"
#include "ecu16v/live_data.h"
#include "serial/port_selection.h"
#include "serial/serial_line.h"

// ShellFixture runs this after a test too, as globals can point at its host and devices.
void reset_core_state()
{
    reset_app_state();
    reset_serial_line();
    reset_port_selection();
    reset_live_data();
    reset_palette();
    reset_dashboard();
    reset_csv_log();
    reset_block_link();
    reset_link_startup();
    reset_diagnostics();
}
