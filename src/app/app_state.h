// The two globals of the ground floor, engine_variant and main_window.
#pragma once

// Back to the program's start: no engine, no window.
void reset_app_state();
