// Text the system or a device hands us (a process's name, a USB product
// string, a driver's friendly name) goes to a terminal: its control
// characters, which could clear the screen or move the cursor, are shown
// as \xHH instead.
#pragma once

#include <string>

// `text` with every C0 control, DEL and C1 control (as UTF-8, C2 80 to
// C2 9F) written as "\x1b"; everything else as it is.
std::string escaped_controls(const std::string& text);
