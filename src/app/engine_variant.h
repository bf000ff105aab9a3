// The engine the user chose, which every subsystem reads, and what each
// engine is: one row per variant that the shell, the features and the
// programs all read.
#pragma once

#include <cstdint>
#include <string>

enum class EngineVariant : std::int32_t {
    None = 0,
    Na16V = 1,
    Turbo16V = 2,
    Na20V = 3,
    Turbo20V = 4,
};

extern EngineVariant engine_variant;

struct Engine {
    EngineVariant variant;
    const char* name;    // the programs' --engine word
    unsigned command;    // its item of the Engine menu
    const char* caption; // that item's text
    const char* title;   // the window's title once it is chosen: "Dashvane V0.3 - " and the caption
    bool dialogue_16v;   // speaks the single-byte request/response dialogue
    bool live_data;      // polled every tick; a 20V engine's gauges keep their values
    bool block_link;     // woken at 5 baud into the block link (else a 20V engine is probed)
};

// In the order of the Engine menu.
extern const Engine engines[4];

// The row of a variant, a menu command or an --engine word; null for none.
const Engine* engine_by_variant(EngineVariant variant);
const Engine* engine_by_command(unsigned command);
const Engine* engine_by_name(const std::string& name);

// "16v-na, 16v-turbo, 20v-na, 20v-turbo": the words, for a message.
std::string engine_names();
