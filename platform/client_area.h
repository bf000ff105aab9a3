// The main window's client area, which the headless programs draw into
// and write as PNG: what a 630 x 585 window leaves below its menu bar,
// room for the whole dashboard, which ends at y 529.
#pragma once

constexpr int client_width = 630;
constexpr int client_height = 560;
