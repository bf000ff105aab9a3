// The 20V start-ups, run inside the engine command.
#pragma once

// 20V Turbo: 5 baud wake-up, ID response, identification blocks. Returns 1
// when the ID response came short, else the result of the last receive.
int start_block_link();

// 20V NA: one probe byte at 4800 baud.
void probe_20v_na();
