// The menu's command ids and the port list's notification: the words the
// window procedure, the menu resource and the subsystems share.
#pragma once

#include <cstdint>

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
