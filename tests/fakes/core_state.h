// Puts every global of the core back to its state at program start, so
// each test begins as a fresh run would.
#pragma once

void reset_core_state();
