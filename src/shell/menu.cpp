#include "shell/menu.h"

#include "app/command_ids.h"
#include "app/engine_variant.h"

namespace {

// Keeps only pointers to the captions, so the strings in engines must outlive the menu.
std::vector<MenuItem> engine_items()
{
    std::vector<MenuItem> items;
    for (const Engine& e : engines)
        items.push_back({e.command, e.caption, false, false});
    return items;
}

} // namespace

const std::vector<MenuPopup>& main_menu()
{
    // Initialised once, so a later change to engines would not show.
    static const std::vector<MenuPopup> menu = {
        {"&File", false, {{0, nullptr, false, false}, {CmdExit, "E&xit", false, false}}},
        {"&Engine", false, engine_items()},
        {"&Logging", false, {{CmdLoggingOn, "Logging on", false, true}, {CmdLoggingOff, "Logging off", false, true}}},
        {"E&rror codes",
         true,
         {{CmdRam, "&Ram", false, false},
          {CmdEeprom, "&Eeprom", false, false},
          {CmdErrorAge, "Error &Age", false, false},
          {CmdImmobiliser, "&Immobiliser", false, false},
          {0, nullptr, false, false},
          {CmdClearErrors, "&Clear error codes", false, false}}},
        {"&Active testing",
         true,
         {{CmdFuelPump, "Fuel pump", false, false},
          {CmdInjectorSequence, "Injectors in sequence", false, false},
          {CmdPowerModule1, "Power module 1", false, false},
          {CmdVae, "VAE (ICR)", false, false},
          {CmdOverboost, "Overboost", false, false},
          {CmdPowerModule2, "Power module 2", false, false},
          {CmdRevCounter, "Rev counter", false, false},
          {CmdInjector1, "Injector 1", false, false},
          {CmdInjector2, "Injector 2", false, false},
          {CmdInjector3, "Injector 3", false, false},
          {CmdInjector4, "Injector 4", false, false}}},
        {"&Help", true, {{CmdAbout, "&About", true, false}, {CmdHowDoI, "&How do I...?", true, false}}},
    };
    return menu;
}
