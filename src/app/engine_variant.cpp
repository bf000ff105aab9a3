/*
 * Keeps one constant row per engine and looks rows up by variant, command or word, handing out
 * pointers into the table that stay valid for the whole run.
 */
#include "app/engine_variant.h"

#include "app/command_ids.h"

const Engine engines[4] = {
    {EngineVariant::Na16V, "16v-na", CmdNa16V, "16V NA", "Dashvane V0.3 - 16V NA", true, true, false},
    {EngineVariant::Turbo16V, "16v-turbo", CmdTurbo16V, "16V Turbo", "Dashvane V0.3 - 16V Turbo", true, true, false},
    {EngineVariant::Na20V, "20v-na", CmdNa20V, "20V NA", "Dashvane V0.3 - 20V NA", false, false, false},
    {EngineVariant::Turbo20V, "20v-turbo", CmdTurbo20V, "20V Turbo", "Dashvane V0.3 - 20V Turbo", false, false, true},
};

const Engine* engine_by_variant(EngineVariant variant)
{
    // EngineVariant::None has no row, so before an engine is chosen the caller gets null and must
    // check for it.
    for (const Engine& e : engines)
        if (e.variant == variant)
            return &e;
    return nullptr;
}

const Engine* engine_by_command(unsigned command)
{
    for (const Engine& e : engines)
        if (e.command == command)
            return &e;
    return nullptr;
}

const Engine* engine_by_name(const std::string& name)
{
    // The texts are compared exactly, case included: "16V-NA" finds nothing.
    for (const Engine& e : engines)
        if (name == e.name)
            return &e;
    return nullptr;
}

std::string engine_names()
{
    std::string names;
    // The separator goes before every word but the first, so none trails.
    for (const Engine& e : engines)
        names += (names.empty() ? "" : ", ") + std::string(e.name);
    return names;
}
