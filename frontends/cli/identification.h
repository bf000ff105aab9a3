// The 20V Turbo identification as the headless program shows it: the ID
// response's six bytes, and each block's data bytes as ASCII.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

// Lines of text, each ending with "\n": "ID response: 55 01 8a 20 00 10",
// then "block 1 (title f6): "DV-20VT-0417"" for each block with data,
// non-printing bytes as ".".
std::string identification_text();

// The same for --json: raw bytes as numbers, and the text.
nlohmann::ordered_json identification_json();

// Whether the start-up read the whole identification: all six bytes of
// the ID response, the blocks up to the count the start-up waits for, and
// each block to its end byte. False when the link ended before the last.
bool identification_complete();
