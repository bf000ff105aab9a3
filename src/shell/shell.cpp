#include "shell/shell.h"

#include "app/window_host.h"
#include "blocklink/link_startup.h"
#include "dashboard/dashboard.h"
#include "datalog/csv_log.h"
#include "draw/palette.h"
#include "ecu16v/diagnostics.h"
#include "ecu16v/ecu_query.h"
#include "ecu16v/live_data.h"
#include "serial/port_selection.h"

const char* engine_title(EngineVariant variant)
{
    const Engine* engine = engine_by_variant(variant);
    return engine ? engine->title : window_class_name;
}

void select_engine(EngineVariant variant)
{
    engine_variant = variant;
    main_window->set_title(engine_title(variant));
    switch (variant) {
    case EngineVariant::Na16V:
        pressure_gauge.set_scale(0, 1250, 250, 50, 1500, 1200, 0, 0);
        main_window->repaint_now();
        break;
    case EngineVariant::Turbo16V:
        pressure_gauge.set_scale(0, 2500, 500, 100, 1500, 1200, 0, 0);
        main_window->repaint_now();
        break;
    case EngineVariant::Na20V:
        probe_20v_na();
        break;
    case EngineVariant::Turbo20V:
        start_block_link();
        break;
    case EngineVariant::None:
        break;
    }
}

namespace {

// Red, green, yellow and pink, in that order, first thing at creation.
void create_palette(WindowHost& window)
{
    red_brush = window.create_solid_brush(red_colour);
    green_brush = window.create_solid_brush(green_colour);
    yellow_brush = window.create_solid_brush(yellow_colour);
    pink_brush = window.create_solid_brush(pink_colour);
}

void exit_program() { main_window->send_destroy(); }
void choose_na16v() { select_engine(EngineVariant::Na16V); }
void choose_turbo16v() { select_engine(EngineVariant::Turbo16V); }
void choose_na20v() { select_engine(EngineVariant::Na20V); }
void choose_turbo20v() { select_engine(EngineVariant::Turbo20V); }

} // namespace

const CommandHandler command_table[command_count] = {
    exit_program,            // 40001 E&xit
    choose_na16v,            // 40002 16V NA
    choose_turbo16v,         // 40003 16V Turbo
    choose_na20v,            // 40004 20V NA
    choose_turbo20v,         // 40005 20V Turbo
    read_ram_errors,         // 40006 &Ram
    read_eeprom_errors,      // 40007 &Eeprom
    clear_error_codes,       // 40008 &Clear error codes
    nullptr,                 // 40009 &About
    nullptr,                 // 40010 &How do I...?
    nullptr,                 // 40011 no menu item
    start_logging,           // 40012 Logging on
    stop_logging,            // 40013 Logging off
    read_error_life_counts,  // 40014 Error &Age
    read_immobiliser_status, // 40015 &Immobiliser
    test_fuel_pump,          // 40016 Fuel pump
    test_injector_sequence,  // 40017 Injectors in sequence
    nullptr,                 // 40018 no menu item
    test_spark_coil,         // 40019 Power module 1
    test_vae,                // 40020 VAE (ICR)
    test_overboost,          // 40021 Overboost
    test_power_module_2,     // 40022 Power module 2
    run_rev_counter_test,    // 40023 Rev counter
    test_injector_1,         // 40024 Injector 1
    test_injector_2,         // 40025 Injector 2
    test_injector_3,         // 40026 Injector 3
    test_injector_4,         // 40027 Injector 4
};

void on_create(WindowHost& window)
{
    main_window = &window;
    create_palette(window);
    drawn_errors = ErrorBytes{};
    open_baud = dialogue_baud;
    window.create_port_list();
    int listed = fill_port_list();
    if (listed < 0)
        return; // the program is ending; the rest of the creation is skipped
    if (listed > 0) {
        window.port_list_select(0);
        window.send_command(port_selection_changed);
    } else {
        window.message_box(
            "I'm sorry - I can't find any serial or USB ports. Please attach one and restart the program.",
            "Dashvane - Port Error", BoxIconError, BoxOwner::None);
        window.send_destroy();
    }
    // Also on the no-port path: the quit already posted ends the loop.
    window.start_timer();
}

void on_paint(Surface& surface)
{
    paint_dashboard(surface);
}

void on_timer()
{
    const Engine* engine = engine_by_variant(engine_variant);
    if (!engine)
        return;
    if (engine->live_data)
        poll_live_data();
    refresh_gauges();
}

void on_command(std::uintptr_t wparam)
{
    if (((wparam >> 16) & 0xFFFF) == cbn_selchange && (wparam & 0xFFFF) == port_list_id)
        select_port();
    // Unsigned, so ids below the first command wrap far past the end.
    std::uintptr_t row = wparam - first_command;
    if (row < command_count && command_table[row])
        command_table[row]();
}

void on_destroy()
{
    main_window->stop_timer();
    close_log();
    main_window->post_quit(0);
}
