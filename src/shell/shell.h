// The application shell: the engine variant, the main window's handlers
// (what the window procedure of each front end calls), the command table.
#pragma once

#include <cstdint>

class Surface;
class WindowHost;

enum class EngineVariant : std::int32_t {
    None = 0,
    Na16V = 1,
    Turbo16V = 2,
    Na20V = 3,
    Turbo20V = 4,
};

extern EngineVariant engine_variant;

// The one main window, valid from the start of its creation.
extern WindowHost* main_window;

// The window class name and the title before an engine is chosen.
constexpr const char* window_class_name = "Dashvane V0.3";

const char* engine_title(EngineVariant variant);

void select_engine(EngineVariant variant);

// Command ids of the menu.
enum CommandId : unsigned {
    CmdExit = 40001,
    CmdNa16V = 40002,
    CmdTurbo16V = 40003,
    CmdNa20V = 40004,
    CmdTurbo20V = 40005,
    CmdRam = 40006,
    CmdEeprom = 40007,
    CmdClearErrors = 40008,
    CmdAbout = 40009,
    CmdHowDoI = 40010,
    CmdLoggingOn = 40012,
    CmdLoggingOff = 40013,
    CmdErrorAge = 40014,
    CmdImmobiliser = 40015,
    CmdFuelPump = 40016,
    CmdInjectorSequence = 40017,
    CmdPowerModule1 = 40019,
    CmdVae = 40020,
    CmdOverboost = 40021,
    CmdPowerModule2 = 40022,
    CmdRevCounter = 40023,
    CmdInjector1 = 40024,
    CmdInjector2 = 40025,
    CmdInjector3 = 40026,
    CmdInjector4 = 40027,
};

constexpr unsigned first_command = 40001;
constexpr unsigned command_count = 27;

// The port list control and its selection-change notification.
constexpr unsigned port_list_id = 30001;
constexpr unsigned cbn_selchange = 1;
constexpr std::uintptr_t port_selection_changed = (std::uintptr_t{cbn_selchange} << 16) | port_list_id;

// The command table: a handler per id from 40001, null where an id does
// nothing.
using CommandHandler = void (*)();
extern const CommandHandler command_table[command_count];

// The handlers of the window procedure. `window` is the host of the main
// window; the creation handler keeps it as main_window.
void on_create(WindowHost& window);
void on_paint(Surface& surface);
void on_timer();
void on_command(std::uintptr_t wparam);
void on_destroy();
