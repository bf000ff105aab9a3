// The port drop-down list: filled once at window creation, and every change
// of its selection reopens the line on the chosen port.
#pragma once

#include <cstdint>

// The rate every selected port is opened at; set at window creation.
extern std::int32_t open_baud;

// Lists the present ports into the port list and returns how many were
// listed. When the platform cannot list them, tells the user and ends the
// program, and returns -1.
int fill_port_list();

// Reopens the line on the port named by the selected entry. An entry that
// names no port leaves the open line as it is.
void select_port();

// Back to the program's start: no rate chosen yet.
void reset_port_selection();

// Room for the selected entry's text, terminator included.
constexpr int port_entry_capacity = 1024;
