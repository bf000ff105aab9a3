// A readout's record in words, for what its box leaves out: the RAM
// faults by name, the stored faults and life counts in decimal too, the
// immobiliser bytes in hex and decimal. From the core's record of the
// readout's last run; nothing is sent or printed.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "ecu16v/readouts.h"

// Lines ending in '\n'.
std::string readout_words_text(ReadoutId id);

// [{"name": label, "code": request, "byte": reply or null, "replied"}]
nlohmann::ordered_json readout_values_json(ReadoutId id);

// Some request of the readout's last run got a reply.
bool readout_replied(ReadoutId id);
