// The application shell: the main window's handlers (what the window
// procedure of each front end calls), the engine choice and the command
// table. The top of the core.
#pragma once

#include <cstdint>

#include "app/command_ids.h"
#include "app/engine_variant.h"

class Surface;
class WindowHost;

const char* engine_title(EngineVariant variant);

void select_engine(EngineVariant variant);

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
